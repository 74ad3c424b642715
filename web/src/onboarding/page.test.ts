import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { InvokeFn } from '../shared/invoke';
import { mountOnboarding, type Onboarding } from './page';
import { TEXT } from './state';

const PAGE = readFileSync(resolve(import.meta.dirname, '../../onboarding.html'), 'utf8');

function loadPage(): void {
  const body = /<body>([\s\S]*)<\/body>/.exec(PAGE)?.[1] ?? '';
  document.body.innerHTML = body.replace(/<script[\s\S]*?<\/script>/g, '');
}

interface Pending {
  name: string;
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
}

// A command channel whose calls stay open until the test answers them.
function fakeChannel() {
  const calls: string[] = [];
  const open: Pending[] = [];
  const invoke = ((name: string, _args?: Record<string, unknown>) => {
    calls.push(name);
    return new Promise<unknown>((resolve, reject) => open.push({ name, resolve, reject }));
  }) as InvokeFn;
  async function answer(name: string, outcome: { ok: unknown } | { err: string }): Promise<void> {
    const i = open.findIndex((p) => p.name === name);
    if (i < 0) throw new Error(`no open call of ${name}; calls: ${calls.join(', ')}`);
    const [p] = open.splice(i, 1);
    if ('ok' in outcome) p.resolve(outcome.ok);
    else p.reject(outcome.err);
    await flush();
  }
  return { invoke, calls, open, answer };
}

async function flush(): Promise<void> {
  for (let i = 0; i < 5; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
}

const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const btn = (id: string) => $<HTMLButtonElement>(id);
const guardedDisabled = () => ['main', 'check', 'restart'].map((id) => btn(id).disabled);

describe('onboarding page', () => {
  let ch: ReturnType<typeof fakeChannel>;
  let close: ReturnType<typeof vi.fn>;
  let focus: EventTarget;
  let page: Onboarding;

  beforeEach(() => {
    loadPage();
    ch = fakeChannel();
    close = vi.fn();
    focus = new EventTarget();
  });

  const mount = () => {
    page = mountOnboarding(document, { invoke: ch.invoke, closeWindow: close, focusTarget: focus });
    return page;
  };

  it('starts with the checking text and both buttons disabled until the first check ends', async () => {
    expect($('status').textContent).toBe(TEXT.checking);
    expect($('error').hidden).toBe(true);
    expect([btn('main').disabled, btn('check').disabled]).toEqual([true, true]);
    mount();
    expect(ch.calls).toEqual(['screen_recording_status']);
    expect(guardedDisabled()).toEqual([true, true, true]);
    await ch.answer('screen_recording_status', { ok: false });
    expect(guardedDisabled()).toEqual([false, false, false]);
  });

  it.each([
    [true, TEXT.granted, TEXT.first, true],
    [false, TEXT.denied, TEXT.allow, false],
    // Anything but a JSON true counts as not granted.
    ['yes', TEXT.denied, TEXT.allow, false],
  ])('shows state %j', async (reply, status, mainText, granted) => {
    mount();
    await ch.answer('screen_recording_status', { ok: reply });
    expect($('status').textContent).toBe(status);
    expect($('status').classList.contains('ok')).toBe(granted);
    expect(btn('main').textContent).toBe(mainText);
    expect(btn('check').hidden).toBe(granted);
    expect(btn('restart').hidden).toBe(granted);
    expect(btn('later').hidden).toBe(false);
    expect(page.granted).toBe(granted);
  });

  it('ignores clicks and focus checks while an action runs', async () => {
    mount();
    btn('main').disabled = false; // a click reaching the handler despite the disabled look
    btn('main').click();
    btn('check').click();
    btn('restart').click();
    btn('later').click();
    focus.dispatchEvent(new Event('focus'));
    await flush();
    expect(ch.calls).toEqual(['screen_recording_status']);
    expect(close).not.toHaveBeenCalled();
    await ch.answer('screen_recording_status', { ok: false });
    expect(page.running).toBe(false);
    focus.dispatchEvent(new Event('focus'));
    expect(ch.calls).toEqual(['screen_recording_status', 'screen_recording_status']);
  });

  it('shows a failure in the error line and hides it again when the next action starts', async () => {
    mount();
    await ch.answer('screen_recording_status', { err: 'capture: no display' });
    expect($('error').hidden).toBe(false);
    expect($('error').textContent).toBe('capture: no display');
    expect(guardedDisabled()).toEqual([false, false, false]);
    btn('check').click();
    expect($('error').hidden).toBe(true);
    expect(guardedDisabled()).toEqual([true, true, true]);
    await ch.answer('screen_recording_status', { ok: true });
    expect($('error').hidden).toBe(true);
    expect($('status').textContent).toBe(TEXT.granted);
  });

  it('finishes when access is granted, and keeps the page usable when that fails', async () => {
    mount();
    await ch.answer('screen_recording_status', { ok: true });
    btn('main').click();
    expect(ch.calls.at(-1)).toBe('finish_onboarding');
    expect(guardedDisabled()).toEqual([true, true, true]);
    const text = 'Доступ к экрану пока выключен. Разрешите его и перезапустите Morvane.';
    await ch.answer('finish_onboarding', { err: text });
    expect($('error').textContent).toBe(text);
    expect(guardedDisabled()).toEqual([false, false, false]);
    expect(ch.calls).toEqual(['screen_recording_status', 'finish_onboarding']);
  });

  it('asks for access and opens the settings only when it is still missing', async () => {
    mount();
    await ch.answer('screen_recording_status', { ok: false });
    btn('main').click();
    await ch.answer('request_screen_recording', { ok: false });
    expect($('status').textContent).toBe(TEXT.denied);
    expect(ch.calls.at(-1)).toBe('open_screen_recording_settings');
    expect(page.running).toBe(true);
    await ch.answer('open_screen_recording_settings', { ok: null });
    expect(page.running).toBe(false);

    btn('main').click();
    await ch.answer('request_screen_recording', { ok: true });
    expect($('status').textContent).toBe(TEXT.granted);
    expect(btn('main').textContent).toBe(TEXT.first);
    expect(ch.calls).toEqual([
      'screen_recording_status',
      'request_screen_recording',
      'open_screen_recording_settings',
      'request_screen_recording',
    ]);
    // The next click finishes instead of asking again.
    btn('main').click();
    expect(ch.calls.at(-1)).toBe('finish_onboarding');
  });

  it('reports a settings opener failure after showing the state', async () => {
    mount();
    await ch.answer('screen_recording_status', { ok: false });
    btn('main').click();
    await ch.answer('request_screen_recording', { ok: false });
    await ch.answer('open_screen_recording_settings', { err: 'Не удалось открыть настройки' });
    expect($('error').textContent).toBe('Не удалось открыть настройки');
    expect($('error').hidden).toBe(false);
    expect($('status').textContent).toBe(TEXT.denied);
  });

  it('restarts through the core and closes the window for "later"', async () => {
    mount();
    await ch.answer('screen_recording_status', { ok: false });
    btn('restart').click();
    expect(ch.calls.at(-1)).toBe('restart_after_permission');
    await ch.answer('restart_after_permission', { ok: null });
    btn('later').click();
    await flush();
    expect(close).toHaveBeenCalledTimes(1);
    expect(ch.calls).toEqual(['screen_recording_status', 'restart_after_permission']);
  });

  it('re-checks whenever the window gains the focus', async () => {
    mount();
    await ch.answer('screen_recording_status', { ok: false });
    focus.dispatchEvent(new Event('focus'));
    await ch.answer('screen_recording_status', { ok: true });
    expect($('status').textContent).toBe(TEXT.granted);
  });
});

describe('onboarding markup', () => {
  it('carries the fixed texts, the live status and the hidden alert', () => {
    loadPage();
    expect(PAGE).toContain('<html lang="ru">');
    expect(PAGE).toContain('<title>Настройка Morvane</title>');
    expect($('status').getAttribute('role')).toBe('status');
    expect($('status').getAttribute('aria-live')).toBe('polite');
    expect($('error').getAttribute('role')).toBe('alert');
    expect(document.querySelector('h1')?.textContent).toBe('Разрешите снимки экрана');
    expect(document.querySelectorAll('.steps li').length).toBe(3);
    expect(btn('main').textContent).toBe(TEXT.allow);
    expect(btn('check').textContent).toBe('Проверить доступ');
    expect(btn('later').textContent).toBe('Настроить позже');
    expect(btn('restart').textContent).toBe('Перезапустить приложение');
    const icon = document.querySelector<HTMLImageElement>('.head img');
    expect([icon?.getAttribute('width'), icon?.getAttribute('height')]).toEqual(['64', '64']);
  });
});
