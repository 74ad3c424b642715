// @vitest-environment node
// The built onboarding page in real Chromium, served with the app's content
// policy and a stand-in command channel: it must run without inline scripts,
// fit the fixed 620 × 620 window and react to the channel's answers.
import { existsSync, readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { chromium, type Browser, type Page } from 'playwright-core';
import { TEXT } from './flow';

const CHROMIUM = '/usr/bin/chromium';
const DIST = resolve(import.meta.dirname, '../../dist');
const SHOTS = process.env.MORVANE_PAGE_SHOTS; // folder for screenshots, when set
const ready = existsSync(CHROMIUM) && existsSync(join(DIST, 'onboarding.html'));

const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' data: blob: preview: http://preview.localhost; font-src 'self' data:; " +
  "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'";
const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
};

function serve(): Promise<Server> {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname));
    const file = join(DIST, path);
    if (!file.startsWith(DIST) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'content-security-policy': CSP });
    res.end(readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

// The stand-in channel: answers from window.__answers, records calls in window.__calls.
function stub(answers: Record<string, unknown>): void {
  const w = window as unknown as Record<string, unknown>;
  w.__answers = answers;
  w.__calls = [];
  w.__morvane = {
    isMac: false,
    invoke(name: string) {
      (w.__calls as string[]).push(name);
      const a = (w.__answers as Record<string, unknown>)[name];
      if (a && typeof a === 'object' && 'err' in a) return Promise.reject(new Error(String(a.err)));
      return Promise.resolve(a ?? null);
    },
  };
}

describe.skipIf(!ready)('onboarding page in Chromium', { timeout: 60_000 }, () => {
  let server: Server;
  let browser: Browser;
  let base: string;

  beforeAll(async () => {
    server = await serve();
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    });
  }, 60_000);

  afterAll(async () => {
    await browser?.close();
    await new Promise((ok) => server?.close(ok));
  });

  async function open(answers: Record<string, unknown>): Promise<{ page: Page; problems: string[] }> {
    const page = await browser.newPage({ viewport: { width: 620, height: 620 } });
    const problems: string[] = [];
    page.on('pageerror', (e) => problems.push(e.message));
    page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
    page.on('requestfailed', (r) => problems.push(`failed: ${r.url()}`));
    await page.addInitScript(stub, answers);
    await page.goto(`${base}/onboarding.html`);
    await page.waitForFunction(() => !(document.getElementById('main') as HTMLButtonElement).disabled);
    return { page, problems };
  }

  it.each([
    ['granted', true],
    ['denied', false],
  ])('shows the %s state, fits the window and loads only its own files', async (name, granted) => {
    const { page, problems } = await open({ screen_recording_status: granted });
    expect(await page.textContent('#status')).toBe(granted ? TEXT.granted : TEXT.denied);
    expect(await page.isVisible('#check')).toBe(!granted);
    const fit = await page.evaluate(() => ({
      height: document.documentElement.scrollHeight,
      width: document.documentElement.scrollWidth,
      icon: (document.querySelector('.head img') as HTMLImageElement).naturalWidth,
      iconSrc: (document.querySelector('.head img') as HTMLImageElement).getAttribute('src'),
      font: getComputedStyle(document.querySelector('h1')!).fontSize,
      main: getComputedStyle(document.getElementById('main')!).backgroundColor,
    }));
    expect(fit.height).toBeLessThanOrEqual(620);
    expect(fit.width).toBeLessThanOrEqual(620);
    expect(fit.icon).toBe(64);
    expect(fit.iconSrc).toMatch(/^\/assets\/morvane-64-[\w-]+\.png$/);
    expect(fit.font).toBe('26px');
    expect(fit.main).toBe('rgb(0, 107, 214)');
    if (SHOTS) await page.screenshot({ path: join(SHOTS, `onboarding-${name}.png`) });
    expect(problems).toEqual([]);
    await page.close();
  });

  it('asks for access, opens the settings and shows a failure in the error line', async () => {
    const { page, problems } = await open({
      screen_recording_status: false,
      request_screen_recording: false,
      open_screen_recording_settings: { err: 'Откройте настройки вручную.' },
    });
    await page.click('#main');
    await page.waitForSelector('#error:not([hidden])');
    expect(await page.textContent('#error')).toBe('Откройте настройки вручную.');
    expect(await page.evaluate(() => (window as unknown as { __calls: string[] }).__calls)).toEqual([
      'screen_recording_status',
      'request_screen_recording',
      'open_screen_recording_settings',
    ]);
    expect(await page.isEnabled('#main')).toBe(true);
    if (SHOTS) await page.screenshot({ path: join(SHOTS, 'onboarding-error.png') });
    expect(problems.filter((p) => !p.includes('Откройте'))).toEqual([]);
    await page.close();
  });
});
