// @vitest-environment node
// The built beautify page in real Chromium against the real core (a batch
// child whose configuration every test starts from its defaults): start-up
// to a shown preview, the preview loop under slider drags and bursts,
// presets, styles, export and the keyboard, failures and the pane kept.
// Stand-in answers are used only where a headless core cannot answer as a
// desktop does: a clipboard that works, a failing preview or list.
import { describe, expect, it } from 'vitest';
import { overlapping, skipPageTests } from '../../tests/harness';
import { VIEW, pageTests } from '../../tests/beautify/browser-support';
import type { StyleThumb } from '../shared/commands';
import type { Settings } from '../shared/contract.gen';
import { RESIZE_MS } from './loop';
import { STYLE_FIELDS, TEXT } from './state';

describe.skipIf(skipPageTests())('beautify page in Chromium', { timeout: 60_000 }, () => {
  const t = pageTests();
  const { previews, sent, lastPreview, settled, open, status, visible, tab, nextPreview } = t;
  it('starts with a preview of the shot, fills the window and loads only its own files', async () => {
    // Larger than the canvas area, so that the preview is as large as the area asks.
    await t.h.makeShot({ width: 900, height: 560 });
    const p = await open();
    await p.waitForCall('beautify_remember');
    const names = p.calls.map((c) => c.name);
    expect(names[0]).toBe('beautify_open');
    expect(new Set(names)).toEqual(
      new Set([
        'beautify_open',
        'beautify_presets',
        'beautify_wallpapers',
        'beautify_auto_colors',
        'beautify_styles',
        'beautify_drag_prepare',
        'beautify_preview',
        'beautify_remember',
        'get_toolbar_items',
        'get_config',
      ]),
    );
    // One preview, for the settings the core opened with, at the canvas area's size.
    const opened = p.callsOf('beautify_open')[0].answer as { ok: { settings: Settings } };
    expect(previews(p)).toHaveLength(1);
    expect(lastPreview(p)).toEqual(opened.ok.settings);
    const page = await p.page.evaluate(() => {
      const img = document.getElementById('preview') as HTMLImageElement;
      const area = document.getElementById('canvas-area')!.getBoundingClientRect();
      const shown = img.getBoundingClientRect();
      const ink = document.getElementById('ink')!.getBoundingClientRect();
      const css = (id: string, prop: string) => getComputedStyle(document.querySelector(id)!).getPropertyValue(prop);
      return {
        title: document.title,
        lang: document.documentElement.lang,
        src: img.src,
        natural: [img.naturalWidth, img.naturalHeight],
        area: [area.width, area.height],
        inside:
          shown.left >= area.left + 27 &&
          shown.right <= area.right - 27 &&
          shown.top >= area.top + 27 &&
          shown.bottom <= area.bottom - 27,
        inkOverPicture: [
          ink.left - shown.left,
          ink.top - shown.top,
          ink.width - shown.width,
          ink.height - shown.height,
        ],
        panel: document.querySelector('.panel')!.getBoundingClientRect().width,
        scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
        stage: css('.stage', 'background-color'),
        panelColour: css('.panel', 'background-color'),
        save: css('#save', 'background-color'),
        font: [css('body', 'font-size'), css('body', 'line-height')],
        tabs: Array.from(document.querySelectorAll('#ptabs button')).map((b) => [
          b.textContent,
          b.classList.contains('on'),
        ]),
        panes: ['bg', 'layout', 'export'].map((n) => !document.getElementById(`pane-${n}`)!.hidden),
        styles: document.querySelectorAll('#styles .style').length,
        hidden: ['status', 'spinner', 'drop', 'preset-name-row'].map((id) => document.getElementById(id)!.hidden),
        tools: document.getElementById('tools')!.getBoundingClientRect().height,
      };
    });
    const gen = (previews(p)[0].answer as { ok: { gen: number } }).ok.gen;
    expect(page.title).toBe('Оформление');
    expect(page.lang).toBe('ru');
    expect(page.src).toBe(`${t.h.origin}/__preview/${gen}`);
    expect(page.natural[0]).toBeGreaterThan(0);
    // maxSide: the canvas area's longer side in device pixels (1 here).
    expect(previews(p)[0].args.maxSide).toBe(Math.round(Math.max(...page.area, 320)));
    expect(Math.max(...page.natural)).toBe(Math.round(Math.max(...page.area)));
    expect(page.inside).toBe(true);
    expect(page.inkOverPicture.every((d) => Math.abs(d) < 1)).toBe(true);
    expect(page.panel).toBe(312);
    expect(page.scroll).toEqual([VIEW.width, VIEW.height]);
    expect([page.stage, page.panelColour, page.save]).toEqual([
      'rgb(24, 24, 27)',
      'rgb(35, 35, 38)',
      'rgb(13, 153, 255)',
    ]);
    expect(page.font).toEqual(['12px', '16.8px']);
    expect(page.tabs).toEqual([
      ['Фон', true],
      ['Макет', false],
      ['Экспорт', false],
    ]);
    expect(page.panes).toEqual([true, false, false]);
    expect(page.styles).toBe(6);
    expect(page.hidden).toEqual([true, true, true, true]);
    expect(page.tools).toBeGreaterThanOrEqual(44);
    // 700 ms after the preview the settings are remembered.
    expect(p.callsOf('beautify_remember').map((c) => c.args.settings)).toEqual([opened.ok.settings]);
    expect(await p.page.textContent('#preset-current')).toBe('Sunset');

    await p.shot('beautify-bg');
    await tab(p, 'layout');
    await p.shot('beautify-layout');
    await tab(p, 'export');
    await p.shot('beautify-export');
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it('asks for previews while a slider moves, once more on release, never two at once', async () => {
    const p = await open();
    await tab(p, 'layout');
    const box = (await p.page.locator('#sh-alpha').boundingBox())!;
    const at = (v: number) => box.x + 7 + ((box.width - 14) * v) / 255;
    const value = () => p.page.$eval('#sh-alpha', (el) => Number((el as HTMLInputElement).value));
    const y = box.y + box.height / 2;
    // The press lands near the default 90 and may nudge it by one: let that settle first.
    await p.page.mouse.move(at(90), y);
    await p.page.mouse.down();
    await settled(p);
    const before = previews(p).length;

    // The first movement asks a moment later; that preview is held open. One
    // step only, so that the value asked for is known however late the wait runs out.
    const first = p.hold('beautify_preview');
    await p.page.mouse.move(at(120), y);
    const held = await first.arrived;
    expect(await value()).toBeGreaterThan(110);
    expect(sent(held).shadow_alpha).toBe(await value());
    // Moving on while it runs asks for one more, however long it runs.
    for (const v of [140, 160, 180, 200]) {
      await p.page.mouse.move(at(v), y, { steps: 3 });
      await p.page.waitForTimeout(80);
    }
    expect(previews(p)).toHaveLength(before + 1);
    const queued = p.hold('beautify_preview');
    first.release();
    // The queued one takes the settings as they are when it starts.
    const second = await queued.arrived;
    expect(sent(second).shadow_alpha).toBe(await value());
    queued.release();
    await p.waitForCall('beautify_preview', before + 2);
    // Released: at once, with the final value.
    await p.page.mouse.move(at(230), y, { steps: 2 });
    await p.page.mouse.up();
    await settled(p);
    const final = await value();
    expect(lastPreview(p).shadow_alpha).toBe(final);
    expect(final).toBeGreaterThan(200);
    expect(await p.page.textContent('#sh-alpha-out')).toBe(`${Math.round((final / 255) * 100)}%`);
    expect(overlapping(previews(p))).toEqual([]);
    expect(previews(p).length).toBeLessThan(before + 8);
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it('ten quick changes while a preview runs lead to exactly one more, with the last of them', async () => {
    const p = await open();
    const before = previews(p).length;
    const running = p.hold('beautify_preview');
    await p.page.click('#bg-presets .swatch[title="Роза"]');
    await running.arrived;
    const names = ['Небо', 'Закат', 'Инста', 'Мечта', 'Океан', 'Север', 'Мохито', 'Цитрус', 'Леденец', 'Персик'];
    for (const name of names) await p.page.click(`#bg-presets .swatch[title="${name}"]`);
    expect(previews(p)).toHaveLength(before + 1);
    running.release();
    await p.waitForCall('beautify_preview', before + 2);
    // Remembering comes 700 ms after the last preview: nothing else was asked for by then.
    await p.waitForCall('beautify_remember', 2);
    expect(previews(p)).toHaveLength(before + 2);
    expect(lastPreview(p).bg_stops).toEqual([
      [255, 236, 210],
      [252, 182, 159],
      [255, 154, 158],
    ]);
    expect(lastPreview(p).bg_angle).toBe(160);
    expect(overlapping(previews(p))).toEqual([]);
    // The swatch of the look shown is marked, and only that one.
    expect(await p.page.$$eval('#bg-presets .swatch.on', (els) => els.map((e) => (e as HTMLElement).title))).toEqual([
      'Персик',
    ]);
    await p.close();
  });

  it('chooses, overwrites, adds and deletes presets; the active one chosen again does nothing', async () => {
    const p = await open();
    await p.page.click('#preset-btn');
    const menu = () =>
      p.page.$$eval('#preset-menu .dd-item', (items) =>
        items.map((i) => [i.querySelector('.dd-item-label')!.textContent, i.querySelector('.dd-check svg') !== null]),
      );
    expect(await menu()).toEqual([
      ['Sunset', true],
      ['Ocean', false],
      ['Slate', false],
      ['Phone', false],
      ['Paper', false],
    ]);
    let count = previews(p).length;
    await p.page.locator('#preset-menu .dd-item', { hasText: 'Ocean' }).click();
    const ocean = await nextPreview(p, count);
    const use = p.callsOf('beautify_use_preset')[0];
    expect(use.args.name).toBe('Ocean');
    expect(ocean).toEqual((use.answer as { ok: Settings }).ok);
    expect(ocean.bg_stops).toEqual([
      [102, 166, 255],
      [137, 247, 254],
    ]);
    expect(await p.page.textContent('#preset-current')).toBe('Ocean');
    expect(await p.page.getAttribute('#preset-update', 'title')).toBe(TEXT.presetUpdateNamed('Ocean'));

    // The active one again: the menu closes, nothing is asked.
    await p.page.click('#preset-btn');
    await p.page.locator('#preset-menu .dd-item', { hasText: 'Ocean' }).click();
    await settled(p);
    expect(p.callsOf('beautify_use_preset')).toHaveLength(1);
    expect(await visible(p, '#preset-menu .dd-menu')).toBe(false);
    // Clicking elsewhere and Escape close the menu too.
    await p.page.click('#preset-btn');
    await p.page.click('#canvas-area', { position: { x: 5, y: 5 } });
    expect(await visible(p, '#preset-menu .dd-menu')).toBe(false);
    await p.page.click('#preset-btn');
    await p.page.keyboard.press('Escape');
    expect(await visible(p, '#preset-menu .dd-menu')).toBe(false);

    // Overwrite the active preset with the current look.
    await tab(p, 'layout');
    await p.page.focus('#radius');
    await p.page.keyboard.press('ArrowRight');
    await settled(p);
    await p.page.click('#preset-update');
    await p.waitForCall('beautify_save_defaults');
    await settled(p);
    expect(p.callsOf('beautify_save_defaults')[0].args.settings).toEqual(lastPreview(p));
    expect(await status(p)).toBe('Пресет «Ocean» обновлён');

    // Add: the name row, an empty name only refocuses, Escape hides it.
    await p.page.click('#preset-add');
    expect(await visible(p, '#preset-name-row')).toBe(true);
    expect(await p.page.evaluate(() => document.activeElement?.id)).toBe('preset-name');
    await p.page.keyboard.press('Escape');
    expect(await visible(p, '#preset-name-row')).toBe(false);
    await p.page.click('#preset-add');
    await p.page.fill('#preset-name', '   ');
    await p.page.click('#preset-ok');
    expect(await p.page.evaluate(() => document.activeElement?.id)).toBe('preset-name');
    expect(p.callsOf('beautify_add_preset')).toHaveLength(0);
    await p.page.fill('#preset-name', '  Мой  ');
    await p.page.keyboard.press('Enter');
    await p.waitForCall('beautify_presets', 2);
    await settled(p);
    expect(p.callsOf('beautify_add_preset')[0].args).toEqual({ name: 'Мой', settings: lastPreview(p) });
    expect(await visible(p, '#preset-name-row')).toBe(false);
    expect(await status(p)).toBe('Пресет «Мой» сохранён');
    expect(await p.page.textContent('#preset-current')).toBe('Мой');

    // Delete asks first; declined, nothing happens.
    p.answerDialog(false);
    await p.page.click('#preset-del');
    expect(p.dialogs.at(-1)).toMatchObject({ type: 'confirm', message: 'Удалить пресет «Мой»?' });
    expect(p.callsOf('beautify_delete_preset')).toHaveLength(0);
    p.answerDialog(true);
    count = previews(p).length;
    await p.page.click('#preset-del');
    const after = await nextPreview(p, count);
    expect(p.callsOf('beautify_delete_preset')[0].args).toEqual({ name: 'Мой' });
    // The first remaining preset is applied as if chosen.
    expect(p.callsOf('beautify_use_preset').at(-1)!.args.name).toBe('Sunset');
    expect(after.bg_stops).toEqual([
      [255, 154, 158],
      [250, 208, 196],
    ]);
    expect(await p.page.textContent('#preset-current')).toBe('Sunset');
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it('cannot delete the last preset', async () => {
    for (const name of ['Ocean', 'Slate', 'Phone', 'Paper']) await t.h.core.call('beautify_delete_preset', { name });
    const p = await open();
    expect(await p.page.isDisabled('#preset-del')).toBe(true);
    await p.close();
  });

  it('a style sets exactly its own fields and leaves the watermark and the rest', async () => {
    const p = await open();
    await tab(p, 'export');
    await p.page.click('#wm-enabled');
    await p.page.fill('#wm-text', '@morvane');
    await tab(p, 'layout');
    await p.page.click('#frames button[title="Окно Windows 11"]');
    await p.page.fill('#frame-title', 'Заметки');
    await settled(p);
    const before = lastPreview(p);
    const styles = (p.callsOf('beautify_styles')[0].answer as { ok: StyleThumb[] }).ok;
    expect(await p.page.getAttribute('#styles .style:nth-child(3)', 'title')).toBe(TEXT.styleTitle(styles[2].name));
    const count = previews(p).length;
    await p.page.click('#styles .style:nth-child(3)');
    const after = await nextPreview(p, count);
    const want = { ...before } as Record<string, unknown>;
    for (const key of STYLE_FIELDS) want[key] = styles[2].settings[key];
    expect(after).toEqual(want);
    expect(after.wm_text).toBe('@morvane');
    expect(after.frame_title).toBe('Заметки');
    // The panes show the style: its wallpaper, and the pane on the wallpapers.
    await tab(p, 'bg');
    expect(await p.page.getAttribute('#bg-source .on', 'aria-pressed')).toBe('true');
    expect(await p.page.textContent('#bg-source .on')).toBe('Обои');
    await p.close();
  });

  it('copies and saves through the core, by button and by key, and shows what came back', async () => {
    const p = await open();
    const exports = () => p.callsOf('beautify_export').map((c) => [c.args.action, c.by]);
    // Headless there is no clipboard: the core's own text, unchanged.
    const copying = p.hold('beautify_export');
    await p.page.click('#copy');
    await copying.arrived;
    expect(await status(p)).toBe('…');
    copying.release();
    await p.waitForCall('beautify_export');
    await settled(p);
    expect(await status(p)).toBe('clipboard: no display in the headless shell');
    expect(p.callsOf('beautify_export')[0].args.settings).toEqual(lastPreview(p));
    // A desktop's clipboard takes it.
    p.override('beautify_export', { ok: null });
    await p.page.keyboard.press('Control+C');
    await p.waitForCall('beautify_export', 2);
    await settled(p);
    expect(await status(p)).toBe(TEXT.copied);
    p.clearOverride('beautify_export');
    // Saving: the dialog is the desktop's (cancelled headless), the line clears.
    await p.page.click('#save');
    await p.waitForCall('beautify_export', 3);
    await settled(p);
    expect(await status(p)).toBeNull();
    await p.page.keyboard.press('Control+S');
    await p.waitForCall('beautify_export', 4);
    expect(exports()).toEqual([
      ['copy', 'core'],
      ['copy', 'override'],
      ['save', 'core'],
      ['save', 'core'],
    ]);
    // F12 asks for the inspector.
    await p.page.keyboard.press('F12');
    await p.waitForCall('open_devtools');
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it('leaves Ctrl+C and Ctrl+S to the text fields', async () => {
    const p = await open();
    await p.page.evaluate(() => {
      const w = window as unknown as { copied: string[] };
      w.copied = [];
      document.addEventListener('copy', () => {
        const field = document.activeElement as HTMLInputElement;
        w.copied.push(field.value.slice(field.selectionStart ?? 0, field.selectionEnd ?? 0));
      });
    });
    await tab(p, 'export');
    await p.page.click('#wm-enabled');
    await p.page.click('#wm-text');
    await p.page.keyboard.type('@me');
    await p.page.keyboard.press('Control+A');
    await p.page.keyboard.press('Control+C');
    await p.page.keyboard.press('Control+S');
    await p.page.click('#preset-add');
    await p.page.keyboard.type('Имя');
    await p.page.keyboard.press('Control+A');
    await p.page.keyboard.press('Control+C');
    await settled(p);
    expect(p.callsOf('beautify_export')).toEqual([]);
    // The browser copied the typed text itself.
    expect(await p.page.evaluate(() => (window as unknown as { copied: string[] }).copied)).toEqual(['@me', 'Имя']);
    await p.close();
  });

  it('a failed preview keeps the old picture and says why', async () => {
    const p = await open();
    const src = await p.page.getAttribute('#preview', 'src');
    p.override('beautify_preview', { err: 'render failed' });
    await p.page.click('#bg-presets .swatch[title="Ночь"]');
    await p.waitForCall('beautify_preview', 2);
    await settled(p);
    expect(await status(p)).toBe('render failed');
    expect(await p.page.getAttribute('#preview', 'src')).toBe(src);
    expect(await p.page.$eval('#preview', (i) => (i as HTMLImageElement).naturalWidth)).toBeGreaterThan(0);
    expect(await visible(p, '#spinner')).toBe(false);
    p.clearOverride('beautify_preview');
    await p.page.click('#bg-presets .swatch[title="Лёд"]');
    await p.waitForCall('beautify_preview', 3);
    await settled(p);
    expect(await status(p)).toBeNull();
    expect(await p.page.getAttribute('#preview', 'src')).not.toBe(src);
    await p.close();
  });

  it('shows the spinner while a preview takes long', async () => {
    const p = await open();
    const slow = p.hold('beautify_preview');
    await p.page.click('#bg-presets .swatch[title="Сирень"]');
    await slow.arrived;
    await p.page.waitForSelector('#spinner:not([hidden])');
    slow.release();
    await p.page.waitForSelector('#spinner', { state: 'hidden' });
    await p.close();
  });

  it('keeps the pane it was left on, and starts on "Фон" without storage', async () => {
    const p = await open();
    await tab(p, 'export');
    expect(await p.page.evaluate(() => localStorage.getItem('beautify.pane'))).toBe('export');
    await p.page.reload();
    await p.page.waitForFunction(() => (document.getElementById('preview') as HTMLImageElement).naturalWidth > 0);
    expect(await visible(p, '#pane-export')).toBe(true);
    expect(await p.page.getAttribute('#ptabs .on', 'data-pane')).toBe('export');
    await p.close();

    const q = await open(VIEW, async (page) => {
      await page.context.addInitScript(() =>
        Object.defineProperty(window, 'localStorage', {
          get() {
            throw new DOMException('storage is off', 'SecurityError');
          },
        }),
      );
    });
    expect(await visible(q, '#pane-bg')).toBe(true);
    await q.page.click('#ptabs [data-pane="layout"]');
    expect(await visible(q, '#pane-layout')).toBe(true);
    expect(q.problems).toEqual([]);
    await q.close();
  });

  it('asks for a preview of the new size once the window stops changing', async () => {
    const p = await open();
    const n = previews(p).length;
    // The page's own clock stands still while the window changes, so that
    // "stops changing" does not depend on how busy the machine is.
    await p.page.clock.install();
    await p.page.clock.pauseAt(Date.now() + 1000);
    await settled(p);
    await p.page.evaluate(() => {
      addEventListener('resize', () => document.body.setAttribute('data-seen-width', String(innerWidth)));
    });
    for (const width of [1200, 1100, 1000]) await p.page.setViewportSize({ width, height: 700 });
    // The browser tells the page at its next frame, not when the size is set.
    await expect.poll(() => p.page.getAttribute('body', 'data-seen-width')).toBe('1000');
    await p.page.clock.runFor(RESIZE_MS - 1);
    await settled(p);
    expect(previews(p)).toHaveLength(n);
    await p.page.clock.runFor(1);
    await p.waitForCall('beautify_preview', n + 1);
    await settled(p);
    expect(previews(p)).toHaveLength(n + 1);
    const area = await p.page.$eval('#canvas-area', (a) => a.getBoundingClientRect().width);
    expect(previews(p).at(-1)!.args.maxSide).toBe(Math.round(area));
    await p.close();
  });

  it('shows a failing command in the status line, even while a preview is on its way, and stays usable', async () => {
    const p = await t.h.page({ viewport: VIEW });
    p.override('beautify_wallpapers', { err: 'png: out of memory' });
    const first = p.hold('beautify_preview');
    await p.goto('/beautify.html');
    await first.arrived;
    await p.waitForCall('beautify_wallpapers');
    first.release();
    await p.waitForCall('beautify_preview');
    await settled(p);
    expect(await status(p)).toBe('png: out of memory');
    // What the next picture replaces goes with it.
    const n = previews(p).length;
    await p.page.click('#bg-presets .swatch[title="Небо"]');
    await nextPreview(p, n);
    expect(await status(p)).toBeNull();
    await p.close();
  });

  it('without a shot shows the core saying so and asks for nothing more', async () => {
    await t.h.resetCore();
    const p = await t.h.page({ viewport: VIEW });
    await p.goto('/beautify.html');
    await p.waitForCall('beautify_open');
    await settled(p);
    expect(await status(p)).toBe('нет изображения для оформления');
    expect(p.calls.map((c) => c.name)).toEqual(['beautify_open']);
    await p.close();
  });
});
