// @vitest-environment node
// The built onboarding page in real Chromium against the real core: served
// with the app's content policy, it must run without inline scripts, fit the
// fixed 620 × 620 window and show what the core answers. Headless, the core
// finds no capture tool, so "not granted" and the refusal to finish are its
// own answers; only the granted state and a failing settings opener (which
// nothing on Linux produces) are stood in for.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Harness, skipPageTests, type HarnessPage } from '../../tests/harness';
import { TEXT } from './state';

const OPENER_FAILED = 'Не удалось открыть системные настройки: нет программы xdg-open';

describe.skipIf(skipPageTests())('onboarding page in Chromium', { timeout: 60_000 }, () => {
  let h: Harness;

  beforeAll(async () => {
    h = await Harness.start();
  }, 60_000);
  afterAll(() => h?.close());

  async function open(granted = false): Promise<HarnessPage> {
    const p = await h.page({ viewport: { width: 620, height: 620 } });
    // The core cannot report a usable capture tool without a desktop.
    if (granted) p.override('screen_recording_status', { ok: true });
    await p.goto('/onboarding.html');
    await p.page.waitForSelector('#main:not([disabled])');
    return p;
  }

  const names = (p: HarnessPage) => p.calls.map((c) => c.name);

  it.each([
    ['granted', true, 'override'],
    ['denied', false, 'core'],
  ] as const)('shows the %s state, fits the window and loads only its own files', async (name, granted, by) => {
    const p = await open(granted);
    expect(p.calls.map((c) => [c.name, c.by, c.answer])).toEqual([['screen_recording_status', by, { ok: granted }]]);
    expect(await p.page.textContent('#status')).toBe(granted ? TEXT.granted : TEXT.denied);
    expect(await p.page.textContent('#main')).toBe(granted ? TEXT.first : TEXT.allow);
    expect(await p.page.isVisible('#check')).toBe(!granted);
    expect(await p.page.isVisible('#restart')).toBe(!granted);
    const fit = await p.page.evaluate(() => ({
      height: document.documentElement.scrollHeight,
      width: document.documentElement.scrollWidth,
      icon: (document.querySelector('.head img') as HTMLImageElement).naturalWidth,
      iconSrc: (document.querySelector('.head img') as HTMLImageElement).getAttribute('src'),
      status: getComputedStyle(document.getElementById('status')!).color,
    }));
    expect(fit.height).toBeLessThanOrEqual(620);
    expect(fit.width).toBeLessThanOrEqual(620);
    expect(fit.icon).toBe(64);
    expect(fit.iconSrc).toMatch(/^\/assets\/morvane-64-[\w-]+\.png$/);
    expect(fit.status).toBe(granted ? 'rgb(23, 97, 60)' : 'rgb(24, 44, 64)');
    await p.shot(`onboarding-${name}`);
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it('asks for access, opens the settings and shows a failure in the error line', async () => {
    const p = await open();
    p.override('open_screen_recording_settings', { err: OPENER_FAILED });
    await p.page.click('#main');
    await p.page.waitForSelector('#error:not([hidden])');
    expect(await p.page.textContent('#error')).toBe(OPENER_FAILED);
    expect(await p.page.textContent('#status')).toBe(TEXT.denied);
    expect(p.calls.map((c) => [c.name, c.by])).toEqual([
      ['screen_recording_status', 'core'],
      ['request_screen_recording', 'core'],
      ['open_screen_recording_settings', 'override'],
    ]);
    expect(p.calls[1].answer).toEqual({ ok: false });
    expect(await p.page.isEnabled('#main')).toBe(true);
    await p.shot('onboarding-error');
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it('asking again with no capture tool shows what the core found and what to install', async () => {
    const p = await open();
    await p.page.click('#main');
    await p.page.waitForSelector('#error:not([hidden])');
    await p.page.waitForSelector('#main:not([disabled])');
    const hint = p.callsOf('open_screen_recording_settings')[0].answer as { err: string };
    expect(hint).toEqual({ err: expect.stringMatching(/ни X11, ни Wayland|Установите/) });
    expect(await p.page.textContent('#error')).toBe(hint.err);
    expect(await p.page.textContent('#status')).toBe(TEXT.denied);
    expect(p.calls.map((c) => [c.name, c.by])).toEqual([
      ['screen_recording_status', 'core'],
      ['request_screen_recording', 'core'],
      ['open_screen_recording_settings', 'core'],
    ]);
    expect(p.calls[1].answer).toEqual({ ok: false });
    const height = await p.page.evaluate(() => document.documentElement.scrollHeight);
    expect(height).toBeLessThanOrEqual(620);
    await p.shot('onboarding-hint');
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it('shows the core refusing the first shot while no capture tool is usable', async () => {
    const p = await open(true);
    await p.page.click('#main');
    await p.page.waitForSelector('#error:not([hidden])');
    const refusal = p.callsOf('finish_onboarding')[0].answer;
    expect(refusal).toEqual({ err: expect.stringMatching(/^Доступ к экрану пока выключен\. /) });
    expect(await p.page.textContent('#error')).toBe((refusal as { err: string }).err);
    expect(names(p)).toEqual(['screen_recording_status', 'finish_onboarding']);
    expect(await p.page.isEnabled('#main')).toBe(true);
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it('checks again on the button and on focus, restarts through the core and closes for "later"', async () => {
    const p = await open();
    await p.page.click('#check');
    await p.waitForCall('screen_recording_status', 2);
    await p.page.waitForSelector('#main:not([disabled])');
    await p.page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await p.waitForCall('screen_recording_status', 3);
    await p.page.waitForSelector('#main:not([disabled])');
    await p.page.click('#restart');
    await p.waitForCall('restart_after_permission');
    await p.page.waitForSelector('#main:not([disabled])');
    expect(await p.page.isHidden('#error')).toBe(true);
    expect(p.calls.map((c) => [c.name, c.by])).toEqual([
      ['screen_recording_status', 'core'],
      ['screen_recording_status', 'core'],
      ['screen_recording_status', 'core'],
      ['restart_after_permission', 'core'],
    ]);
    const closed = p.page.waitForEvent('close');
    await p.page.click('#later');
    await closed;
    expect(p.closedByPage).toBe(true);
    expect(p.calls).toHaveLength(4);
    expect(p.problems).toEqual([]);
    await p.close();
  });
});
