// @vitest-environment node
// The page test harness itself: the batch child pairs every answer with its
// request, the page server gives out nothing but the built pages, and the
// bridge in Chromium behaves like the desktop shell's.
import { existsSync, readFileSync } from 'node:fs';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Settings } from '../../src/shared/contract.gen';
import {
  CoreChild,
  EXECUTABLE,
  Harness,
  contentSecurityPolicy,
  overlapping,
  skipCoreTests,
  skipPageTests,
  type CallRecord,
  type CoreAnswer,
  type HarnessPage,
} from './index';
import { encodePng, framedPixel } from './png';
import { servePages } from './server';

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

describe('content policy', () => {
  const header = resolve(EXECUTABLE, '../generated/web_csp.h');

  it.skipIf(!existsSync(header))('is the text the desktop shell was built with', () => {
    const built = /MORVANE_CONTENT_SECURITY_POLICY "(.*)"/.exec(readFileSync(header, 'utf8'))?.[1];
    expect(built).toBe(contentSecurityPolicy());
  });

  it('joins one directive a line, skipping blank lines', async () => {
    const dir = await mkdtemp(join(tmpdir(), 'morvane-csp-'));
    const file = join(dir, 'csp.txt');
    await writeFile(file, "default-src 'self'\n\n  img-src 'self' data:  \r\nobject-src 'none'\n");
    expect(contentSecurityPolicy(file)).toBe("default-src 'self'; img-src 'self' data:; object-src 'none'");
    await rm(dir, { recursive: true });
  });
});

describe('overlapping', () => {
  const rec = (name: string, start: number, end?: number): CallRecord => ({ name, args: {}, by: 'core', start, end });

  it.each([
    ['one after the other', [rec('a', 0, 5), rec('b', 5, 9), rec('c', 10, 12)], []],
    ['the second asked while the first runs', [rec('a', 0, 5), rec('b', 4, 9)], [['a', 'b']]],
    ['one inside another', [rec('a', 0, 10), rec('b', 2, 3), rec('c', 11, 12)], [['a', 'b']]],
    ['recorded out of order', [rec('b', 4, 9), rec('a', 0, 5)], [['a', 'b']]],
    [
      'one still running',
      [rec('a', 0), rec('b', 50, 60), rec('c', 70, 80)],
      [
        ['a', 'b'],
        ['a', 'c'],
      ],
    ],
  ])('%s', (_case, calls, pairs) => {
    expect(overlapping(calls).map(([a, b]) => [a.name, b.name])).toEqual(pairs);
  });
});

describe('page server', () => {
  let root: string;
  let origin: string;
  let close: () => Promise<void>;
  const asked: string[] = [];

  beforeAll(async () => {
    root = await mkdtemp(join(tmpdir(), 'morvane-dist-'));
    await mkdir(join(root, 'dist/assets'), { recursive: true });
    await writeFile(join(root, 'dist/index.html'), '<!doctype html><title>i</title>');
    await writeFile(join(root, 'dist/assets/app-1.js'), 'export {};');
    await writeFile(join(root, 'secret.txt'), 'outside');
    const server = await servePages({
      dist: join(root, 'dist'),
      csp: "default-src 'self'",
      preview: async (gen) => {
        asked.push(gen);
        return { status: 200, headers: { 'Content-Type': 'image/png', 'X-Gen': gen }, body: PNG_SIGNATURE };
      },
    });
    origin = server.origin;
    close = server.close;
  });

  afterAll(async () => {
    await close?.();
    await rm(root, { recursive: true, force: true });
  });

  it.each([
    ['/', 200, 'text/html; charset=utf-8'],
    ['/index.html', 200, 'text/html; charset=utf-8'],
    ['/assets/app-1.js', 200, 'text/javascript; charset=utf-8'],
    ['/assets/', 404, null],
    ['/missing.html', 404, null],
    ['/..%2fsecret.txt', 404, null],
    ['/assets/..%2f..%2fsecret.txt', 404, null],
    ['/%E0%A4%A', 404, null],
  ])('GET %s answers %i', async (path, status, type) => {
    const res = await fetch(origin + path);
    expect(res.status).toBe(status);
    expect(res.headers.get('content-type')).toBe(type);
    expect(res.headers.get('content-security-policy')).toBe(status === 200 ? "default-src 'self'" : null);
  });

  it('hands previews to the core with their number and serves its headers', async () => {
    const res = await fetch(`${origin}/__preview/41`);
    expect(res.status).toBe(200);
    expect(res.headers.get('x-gen')).toBe('41');
    expect(Buffer.from(await res.arrayBuffer())).toEqual(PNG_SIGNATURE);
    expect(asked).toEqual(['41']);
  });

  it('refuses anything but reading', async () => {
    expect((await fetch(`${origin}/index.html`, { method: 'POST' })).status).toBe(405);
  });
});

describe.skipIf(skipCoreTests())('core child', { timeout: 60_000 }, () => {
  let core: CoreChild;

  beforeAll(async () => {
    core = await CoreChild.start(EXECUTABLE);
  });
  afterAll(() => core?.close());

  it('pairs every answer with its own request when many are in flight', async () => {
    const requests: [string, unknown][] = [
      ['screen_recording_status', {}],
      ['no_such_command', {}],
      ['beautify_presets', {}],
      ['history_thumb', { path: '/nonexistent.png', max_side: 10 }],
      ['get_toolbar_items', {}],
      ['history_search', { query: '' }],
      ['beautify_open', {}],
    ];
    const one_by_one: CoreAnswer[] = [];
    for (const [name, args] of requests) one_by_one.push(await core.send(name, args));
    const all_at_once = await Promise.all([...requests, ...requests].map(([name, args]) => core.send(name, args)));
    expect(all_at_once).toEqual([...one_by_one, ...one_by_one]);
    // The answers differ from each other, so a shifted pairing could not pass.
    expect(new Set(one_by_one.map((a) => JSON.stringify(a))).size).toBe(requests.length);
    expect(one_by_one[1]).toEqual({ err: 'command no_such_command not found' });
  });

  it('runs headless on a data folder of its own', async () => {
    expect(core.dataDir.startsWith(core.root)).toBe(true);
    // Nothing reaches a display, so no capture tool counts as usable.
    expect(await core.call('screen_recording_status')).toBe(false);
    expect((await core.call('get_config')).version).toBe(2);
    const cfg = await core.call('reset_config');
    expect(cfg.history.max_items).toBe(50);
    expect(existsSync(join(core.dataDir, 'config.json'))).toBe(true);
  });

  it('rejects with the core text on a failed call and serves the preview scheme to a file', async () => {
    await expect(core.call('beautify_open')).rejects.toThrow('beautify_open: ');
    const dir = await mkdtemp(join(tmpdir(), 'morvane-shot-'));
    const path = join(dir, 'shot.png');
    await writeFile(path, encodePng(64, 40, framedPixel(64, 40, 4)));
    await core.call('beautify_load_file', { path });
    const opened = await core.call('beautify_open');
    expect([opened.width, opened.height, opened.can_trim]).toEqual([64, 40, true]);
    const { gen } = await core.call('beautify_preview', { settings: opened.settings, maxSide: 200 });
    const out = join(dir, 'preview.png');
    const served = await core.fetchUri(`preview://localhost/${gen}`, out);
    expect(served.status).toBe(200);
    expect(served.headers['Content-Type']).toBe('image/png');
    expect(readFileSync(out).subarray(0, 8)).toEqual(PNG_SIGNATURE);
    expect(readFileSync(out).length).toBe(served.bytes);
    await rm(dir, { recursive: true });
  });

  it('removes its folder when closed, after which calls fail', async () => {
    const other = await CoreChild.start(EXECUTABLE);
    await other.call('reset_config');
    await other.close();
    expect(existsSync(other.root)).toBe(false);
    await expect(other.send('get_config')).rejects.toThrow('morvane call --batch ended');
  });
});

describe.skipIf(skipPageTests())('bridge in Chromium', { timeout: 60_000 }, () => {
  let h: Harness;
  let dist: string;

  // A page of its own, which runs nothing and asks for nothing, so that
  // every call and every problem seen comes from the test.
  beforeAll(async () => {
    dist = await mkdtemp(join(tmpdir(), 'morvane-blank-'));
    await writeFile(
      join(dist, 'index.html'),
      '<!doctype html><html lang="ru"><head><meta charset="utf-8"><link rel="icon" href="data:,"></head><body></body></html>',
    );
    h = await Harness.start({ dist });
  }, 60_000);
  afterAll(async () => {
    await h?.close();
    await rm(dist, { recursive: true, force: true });
  });

  async function open(): Promise<HarnessPage> {
    const page = await h.page({ viewport: { width: 640, height: 480 } });
    await page.goto('/index.html');
    return page;
  }

  // Runs a bridge call in the page; a rejection comes back as { rejected: value, type }.
  const call = (page: HarnessPage, name: string, args?: unknown) =>
    page.page.evaluate(
      ([n, a]) =>
        window.__morvane!.invoke!(n, a as Record<string, unknown>).then(
          (ok) => ({ ok }),
          (e: unknown) => ({ rejected: e, type: typeof e }),
        ),
      [name, args] as const,
    );

  it('defines a frozen bridge before the page runs, answered by the real core', async () => {
    const page = await open();
    const shape = await page.page.evaluate(() => {
      const b = window.__morvane!;
      const before = b.isMac;
      try {
        (b as { isMac: boolean }).isMac = true;
      } catch {
        // frozen: strict code throws, which is the point
      }
      return {
        frozen: Object.isFrozen(b),
        writable: Object.getOwnPropertyDescriptor(window, '__morvane')?.writable,
        isMac: [before, b.isMac],
        members: Object.keys(b).sort(),
      };
    });
    expect(shape).toEqual({
      frozen: true,
      writable: false,
      isMac: [false, false],
      members: ['invoke', 'isMac', 'onFileDrag', 'previewUrl'],
    });
    const cfg = (await call(page, 'get_config')) as { ok: { version: number } };
    expect(cfg.ok.version).toBe(2);
    expect(await call(page, 'no_such_command', {})).toEqual({
      rejected: 'command no_such_command not found',
      type: 'string',
    });
    expect(page.calls.map((c) => [c.name, c.by, c.answer])).toEqual([
      ['get_config', 'core', { ok: cfg.ok }],
      ['no_such_command', 'core', { err: 'command no_such_command not found' }],
    ]);
    for (const c of page.calls) expect(c.end).toBeGreaterThanOrEqual(c.start);
    expect(page.problems).toEqual([]);
    await page.close();
  });

  it('sends arguments as JSON text, the way the shell does', async () => {
    const page = await open();
    // A NaN becomes null and an undefined key disappears on the way, as through JSON.stringify.
    await call(page, 'beautify_set_ratio', { ratio: Number.NaN, extra: undefined });
    await call(page, 'get_hotkey_errors');
    expect(page.calls.map((c) => c.args)).toEqual([{ ratio: null }, {}]);
    await page.close();
  });

  it('answers from overrides and from the desktop queue before the core', async () => {
    const page = await open();
    page.override('get_config', { err: 'write config.json: disk full' });
    page.desktop('pick_file', { ok: '/tmp/a.png' }, { ok: null });
    page.override('history_search', async (args, core) => {
      const real = await core.send('history_search', args);
      return { ok: { real, query: args.query } };
    });
    expect(await call(page, 'get_config')).toEqual({ rejected: 'write config.json: disk full', type: 'string' });
    expect(await call(page, 'pick_file')).toEqual({ ok: '/tmp/a.png' });
    expect(await call(page, 'pick_file')).toEqual({ ok: null });
    // The queue used up, the core answers: here, that the call lacks its arguments.
    expect(await call(page, 'pick_file')).toEqual({
      rejected: 'invalid args `title` for command `pick_file`: command pick_file missing required key title',
      type: 'string',
    });
    expect(await call(page, 'history_search', { query: 'x' })).toEqual({ ok: { real: { ok: [] }, query: 'x' } });
    page.clearOverride('get_config');
    expect(await call(page, 'get_config')).toHaveProperty('ok.version', 2);
    expect(page.calls.map((c) => c.by)).toEqual(['override', 'desktop', 'desktop', 'core', 'override', 'core']);
    await page.close();
  });

  it('holds a call until the test releases it, and tells calls in flight together apart', async () => {
    const page = await open();
    const hold = page.hold('beautify_presets');
    // One call held while a second and a third run: the second starts while the first is open.
    const first = call(page, 'beautify_presets');
    const held = await hold.arrived;
    expect(held.end).toBeUndefined();
    await call(page, 'get_hotkey_errors');
    const pairs = () => overlapping(page.calls).map(([a, b]) => [a.name, b.name]);
    expect(pairs()).toEqual([['beautify_presets', 'get_hotkey_errors']]);
    hold.release();
    expect(await first).toHaveProperty('ok.active', 'Sunset');
    expect(held.end).toBeGreaterThan(held.start);
    await call(page, 'list_ocr_languages');
    expect(pairs()).toEqual([['beautify_presets', 'get_hotkey_errors']]);
    await page.close();
  });

  it('shows previews of the real core at the address previewUrl gives, under the content policy', async () => {
    const page = await open();
    await h.makeShot({ width: 300, height: 200 });
    const previewsBefore = h.previews.length;
    const shown = await page.page.evaluate(async () => {
      const b = window.__morvane!;
      const opened = (await b.invoke!('beautify_open', {})) as { settings: Settings };
      const answer = (await b.invoke!('beautify_preview', { settings: opened.settings, maxSide: 400 })) as {
        gen: number;
      };
      const img = document.createElement('img');
      img.src = b.previewUrl!(answer.gen);
      document.body.append(img);
      await img.decode();
      let refused = '';
      try {
        b.previewUrl!(1.5);
      } catch (e) {
        refused = (e as Error).message;
      }
      return { gen: answer.gen, src: img.src, width: img.naturalWidth, height: img.naturalHeight, refused };
    });
    expect(shown.src).toBe(`${h.origin}/__preview/${shown.gen}`);
    expect(shown.width).toBeGreaterThan(0);
    expect(Math.max(shown.width, shown.height)).toBeLessThanOrEqual(400);
    expect(shown.refused).toBe('not a preview number: 1.5');
    expect(h.previews.slice(previewsBefore).map((f) => [f.gen, f.status])).toEqual([[String(shown.gen), 200]]);
    await page.shot('harness-preview');
    expect(page.problems).toEqual([]);
    await page.close();
  });

  it("closes the page's window when its script asks, as the shell does", async () => {
    const page = await open();
    const closed = page.page.waitForEvent('close');
    await page.page.evaluate(() => setTimeout(() => window.close()));
    await closed;
    expect(page.closedByPage).toBe(true);
    await page.close();
  });

  it('hands file drags to the listeners the page registered', async () => {
    const page = await open();
    await expect(page.fileDrag('enter', ['/tmp/a.png'])).rejects.toThrow('no file-drag listener');
    await page.page.evaluate(() => {
      const heard: unknown[] = [];
      (window as unknown as { heard: unknown[] }).heard = heard;
      window.__morvane!.onFileDrag!((phase, paths) => heard.push([phase, paths]));
    });
    await page.fileDrag('enter', ['/tmp/a.png', '/tmp/b.txt']);
    await h.fileDrag(page.page, 'drop', ['/tmp/a.png']);
    expect(await page.page.evaluate(() => (window as unknown as { heard: unknown[] }).heard)).toEqual([
      ['enter', ['/tmp/a.png', '/tmp/b.txt']],
      ['drop', ['/tmp/a.png']],
    ]);
    await page.close();
  });

  it('answers dialogs from the queue and counts the unexpected ones, refusals and missing files as problems', async () => {
    const page = await open();
    page.answerDialog(true);
    page.answerDialog('Мой пресет');
    const answers = await page.page.evaluate(() => [confirm('Удалить пресет?'), prompt('Имя?'), confirm('Ещё?')]);
    expect(answers).toEqual([true, 'Мой пресет', false]);
    expect(page.dialogs.map((d) => [d.type, d.message, d.answer])).toEqual([
      ['confirm', 'Удалить пресет?', true],
      ['prompt', 'Имя?', 'Мой пресет'],
      ['confirm', 'Ещё?', null],
    ]);
    await page.page.evaluate(async () => {
      const s = document.createElement('script');
      s.textContent = 'window.inline = 1';
      document.body.append(s); // refused by script-src 'self'
      await fetch('/missing.js').catch(() => undefined);
    });
    expect(page.problems).toHaveLength(4);
    expect(page.problems).toEqual(
      expect.arrayContaining([
        'unexpected confirm: Ещё?',
        expect.stringContaining("violates the following Content Security Policy directive 'script-src 'self''"),
        expect.stringMatching(/^console: Failed to load resource.*404/),
        expect.stringMatching(/^HTTP 404: .*\/missing\.js$/),
      ]),
    );
    await page.close();
  });

  it('gives a fresh data folder when the core is reset', async () => {
    // Absent keys of a style take their defaults.
    await h.core.call('beautify_add_preset', { name: 'Мой', settings: {} as Settings });
    expect((await h.core.call('beautify_presets')).names).toContain('Мой');
    const oldRoot = h.core.root;
    await h.resetCore();
    expect(existsSync(oldRoot)).toBe(false);
    expect((await h.core.call('beautify_presets')).names).not.toContain('Мой');
    const page = await open();
    expect(await call(page, 'beautify_presets')).toEqual({
      ok: { names: ['Sunset', 'Ocean', 'Slate', 'Phone', 'Paper'], active: 'Sunset' },
    });
    await page.close();
  });
});
