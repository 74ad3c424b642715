// @vitest-environment node
// The built beautify page in real Chromium against the real core (a batch
// child on a fresh data folder for every test): start-up to a shown preview,
// the preview loop under slider drags and bursts, presets, styles, the three
// panes, export and the keyboard, files dropped in and the drag out. Stand-in
// answers are used only where a headless core cannot answer as a desktop
// does: a file dialog's choice, a clipboard that works, a failing preview.
import { writeFile } from 'node:fs/promises';
import { performance } from 'node:perf_hooks';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { Harness, overlapping, skipPageTests, type CallRecord, type HarnessPage } from '../../tests/harness';
import type { Settings } from '../shared/contract.gen';
import type { StyleThumb } from '../shared/commands';
import { STYLE_FIELDS, TEXT } from './state';

const VIEW = { width: 1280, height: 800 };

describe.skipIf(skipPageTests())('beautify page in Chromium', { timeout: 60_000 }, () => {
  let h: Harness;

  beforeAll(async () => {
    h = await Harness.start();
  }, 60_000);
  afterAll(() => h?.close());
  beforeEach(async () => {
    // Presets and remembered settings live in the core's configuration: back to its defaults.
    await h.core.call('reset_config');
    // Small, so that the core's pictures cost little; tests that need more make their own.
    await h.makeShot({ width: 480, height: 300 });
  });

  const previews = (p: HarnessPage) => p.callsOf('beautify_preview');
  const sent = (c: CallRecord) => c.args.settings as Settings;
  const lastPreview = (p: HarnessPage) => sent(previews(p).at(-1)!);

  /** Waits until every call has its answer and none came for longer than the page's own short waits. */
  async function settled(p: HarnessPage): Promise<void> {
    let count = -1;
    let since = performance.now();
    for (;;) {
      await p.page.waitForTimeout(40);
      const busy = p.calls.some((c) => c.end === undefined);
      if (busy || p.calls.length !== count) {
        count = p.calls.length;
        since = performance.now();
        continue;
      }
      // Longer than the 150 ms a resize waits, the longest pause before a call but remembering.
      if (performance.now() - since >= 200) return;
    }
  }

  async function open(viewport = VIEW, setup?: (p: HarnessPage) => void | Promise<void>): Promise<HarnessPage> {
    const p = await h.page({ viewport });
    await setup?.(p);
    await p.goto('/beautify.html');
    await p.waitForCall('beautify_preview');
    await p.page.waitForFunction(() => (document.getElementById('preview') as HTMLImageElement).naturalWidth > 0);
    await settled(p);
    return p;
  }

  const status = (p: HarnessPage) =>
    p.page.evaluate(() => {
      const el = document.getElementById('status')!;
      return el.hidden ? null : el.textContent;
    });
  const visible = (p: HarnessPage, selector: string) => p.page.isVisible(selector);
  const tab = (p: HarnessPage, pane: 'bg' | 'layout' | 'export') => p.page.click(`#ptabs [data-pane="${pane}"]`);
  const pickEntry = async (p: HarnessPage, dd: string, label: string) => {
    await p.page.click(`#${dd} .dd-btn`);
    await p.page
      .locator(`#${dd} .dd-item`, { has: p.page.locator('.dd-item-label', { hasText: new RegExp(`^${label}$`) }) })
      .click();
  };
  /** One more preview after `before` previews, and the page at rest again. */
  async function nextPreview(p: HarnessPage, before: number): Promise<Settings> {
    await p.waitForCall('beautify_preview', before + 1);
    await settled(p);
    return lastPreview(p);
  }

  it('starts with a preview of the shot, fills the window and loads only its own files', async () => {
    // Larger than the canvas area, so that the preview is as large as the area asks.
    await h.makeShot({ width: 900, height: 560 });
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
          shown.left >= area.left + 27 && shown.right <= area.right - 27 && shown.top >= area.top + 27 && shown.bottom <= area.bottom - 27,
        inkOverPicture: [ink.left - shown.left, ink.top - shown.top, ink.width - shown.width, ink.height - shown.height],
        panel: document.querySelector('.panel')!.getBoundingClientRect().width,
        scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
        stage: css('.stage', 'background-color'),
        panelColour: css('.panel', 'background-color'),
        save: css('#save', 'background-color'),
        font: [css('body', 'font-size'), css('body', 'line-height')],
        tabs: Array.from(document.querySelectorAll('#ptabs button')).map((b) => [b.textContent, b.classList.contains('on')]),
        panes: ['bg', 'layout', 'export'].map((n) => !document.getElementById(`pane-${n}`)!.hidden),
        styles: document.querySelectorAll('#styles .style').length,
        hidden: ['status', 'spinner', 'drop', 'preset-name-row'].map((id) => document.getElementById(id)!.hidden),
        tools: document.getElementById('tools')!.getBoundingClientRect().height,
      };
    });
    const gen = (previews(p)[0].answer as { ok: { gen: number } }).ok.gen;
    expect(page.title).toBe('Оформление');
    expect(page.lang).toBe('ru');
    expect(page.src).toBe(`${h.origin}/__preview/${gen}`);
    expect(page.natural[0]).toBeGreaterThan(0);
    // maxSide: the canvas area's longer side in device pixels (1 here).
    expect(previews(p)[0].args.maxSide).toBe(Math.round(Math.max(...page.area, 320)));
    expect(Math.max(...page.natural)).toBe(Math.round(Math.max(...page.area)));
    expect(page.inside).toBe(true);
    expect(page.inkOverPicture.every((d) => Math.abs(d) < 1)).toBe(true);
    expect(page.panel).toBe(312);
    expect(page.scroll).toEqual([VIEW.width, VIEW.height]);
    expect([page.stage, page.panelColour, page.save]).toEqual(['rgb(24, 24, 27)', 'rgb(35, 35, 38)', 'rgb(13, 153, 255)']);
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
    const before = previews(p).length;
    const box = (await p.page.locator('#sh-alpha').boundingBox())!;
    const at = (v: number) => box.x + 7 + ((box.width - 14) * v) / 255;
    const value = () => p.page.$eval('#sh-alpha', (el) => Number((el as HTMLInputElement).value));
    const y = box.y + box.height / 2;

    // The first movement asks a moment later; that preview is held open.
    const first = p.hold('beautify_preview');
    await p.page.mouse.move(at(90), y);
    await p.page.mouse.down();
    await p.page.mouse.move(at(120), y, { steps: 2 });
    const held = await first.arrived;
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
    for (const name of ['Ocean', 'Slate', 'Phone', 'Paper']) await h.core.call('beautify_delete_preset', { name });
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

  it('without a background hides its rows and the wheel leaves the scale alone', async () => {
    const p = await open();
    await tab(p, 'layout');
    const wheel = async (dy: number) => {
      await p.page.mouse.move(400, 400);
      await p.page.mouse.wheel(0, dy);
      await settled(p);
    };
    // With a background the wheel is the scale: +2 up, -2 down.
    const size = () => p.page.$eval('#size', (el) => Number((el as HTMLInputElement).value));
    const start = await size();
    await wheel(-100);
    expect(await size()).toBe(start + 2);
    expect(lastPreview(p).padding).toBeCloseTo((100 - (start + 2)) / 200, 6);
    expect(await p.page.textContent('#size-out')).toBe(`${start + 2}%`);
    await wheel(100);
    await wheel(100);
    expect(await size()).toBe(start - 2);

    await p.page.click('#bare');
    await settled(p);
    expect(lastPreview(p).bare).toBe(true);
    const rows = ['#canvas-dd', '#size', '#sh-alpha', '#sh-blur'];
    for (const r of rows) expect(await visible(p, r), r).toBe(false);
    const count = previews(p).length;
    const padding = lastPreview(p).padding;
    await wheel(-100);
    await wheel(100);
    expect(previews(p)).toHaveLength(count);
    expect(await size()).toBe(start - 2);
    await tab(p, 'bg');
    expect(await visible(p, '.bg-group')).toBe(false);
    expect(await p.page.textContent('#pane-bg .note')).toBe(TEXT.bareNote);
    await p.page.click('#copy');
    await p.waitForCall('beautify_export');
    expect(sent(p.callsOf('beautify_export')[0]).padding).toBe(padding);
    await p.close();
  });

  it('remembers the gradient kind and the wallpaper across background sources', async () => {
    const p = await open();
    const source = (label: string) => p.page.click(`#bg-source button:text-is("${label}")`);
    let n = previews(p).length;
    await p.page.click('#bg-kind button[title="Радиальный градиент"]');
    expect((await nextPreview(p, n)).bg_kind).toBe('radial');
    n = previews(p).length;
    await source('Обои');
    let s = await nextPreview(p, n);
    expect([s.bg_kind, s.bg_image]).toEqual(['image', 'wallpaper:sonoma']);
    expect(await visible(p, '#wallpapers')).toBe(true);
    expect(await visible(p, '#bg-presets')).toBe(false);
    expect(await p.page.$$eval('#wallpapers .thumb', (t) => t.length)).toBe(12);
    n = previews(p).length;
    await p.page.click('#wallpapers .thumb[title="Лес"]');
    expect((await nextPreview(p, n)).bg_image).toBe('wallpaper:forest');
    expect(await p.page.getAttribute('#wallpapers .thumb.on', 'title')).toBe('Лес');
    expect(await visible(p, '#bg-blur')).toBe(true);
    n = previews(p).length;
    await source('Градиент');
    expect((await nextPreview(p, n)).bg_kind).toBe('radial');
    n = previews(p).length;
    await source('Обои');
    s = await nextPreview(p, n);
    expect([s.bg_kind, s.bg_image]).toEqual(['image', 'wallpaper:forest']);
    await p.close();
  });

  it('a first picture background asks for a file; cancelling fills with colour and says so', async () => {
    const p = await open();
    p.desktop('pick_file', { ok: null });
    const n = previews(p).length;
    await p.page.click('#bg-source button:text-is("Картинка")');
    await p.waitForCall('pick_file');
    const s = await nextPreview(p, n);
    expect(p.callsOf('pick_file')[0].args).toEqual({
      title: 'Картинка для фона',
      filters: [{ name: 'Изображение', extensions: ['png', 'jpg', 'jpeg', 'webp', 'bmp'] }],
    });
    expect([s.bg_kind, s.bg_image]).toEqual(['image', '']);
    expect(await status(p)).toBe(TEXT.noPicture);
    expect(await p.page.textContent('#bg-pick')).toBe('Выбрать файл…');
    // A chosen file: its name on the button, the path as its title, a clear mark.
    const picture = await h.writePicture({ name: 'фон.png', width: 60, height: 40 });
    p.desktop('pick_file', { ok: picture.path });
    const m = previews(p).length;
    await p.page.click('#bg-pick');
    expect((await nextPreview(p, m)).bg_image).toBe(picture.path);
    expect(await p.page.textContent('#bg-pick')).toBe('фон.png');
    expect(await p.page.getAttribute('#bg-pick', 'title')).toBe(picture.path);
    expect(await visible(p, '#bg-clear')).toBe(true);
    await p.page.click('#bg-clear');
    await settled(p);
    expect(lastPreview(p).bg_image).toBe('');
    expect(await visible(p, '#bg-clear')).toBe(false);
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it('keeps two to five colour stops and adds the mean of the last two', async () => {
    const p = await open();
    const stops = () => p.page.$$eval('#bg-stops input[type="color"]', (els) => els.map((e) => (e as HTMLInputElement).value));
    const removers = () => p.page.$$eval('#bg-stops .stop-remove', (els) => els.length);
    await p.page.fill('#bg-stops .stop:nth-child(1) input', '#000000');
    await p.page.fill('#bg-stops .stop:nth-child(2) input', '#ffffff');
    await settled(p);
    expect(await removers()).toBe(0);
    let n = previews(p).length;
    await p.page.click('#bg-stop-add');
    expect((await nextPreview(p, n)).bg_stops).toEqual([
      [0, 0, 0],
      [128, 128, 128],
      [255, 255, 255],
    ]);
    expect(await removers()).toBe(3);
    await p.page.click('#bg-stop-add');
    await p.page.click('#bg-stop-add');
    await settled(p);
    expect(await stops()).toEqual(['#000000', '#808080', '#c0c0c0', '#e0e0e0', '#ffffff']);
    expect(await p.page.isDisabled('#bg-stop-add')).toBe(true);
    expect(await p.page.getAttribute('#bg-stops .stop:nth-child(2) input', 'title')).toBe('Цвет 2');
    n = previews(p).length;
    await p.page.click('#bg-stops .stop:nth-child(2) .stop-remove');
    expect((await nextPreview(p, n)).bg_stops).toHaveLength(4);
    expect(await p.page.isDisabled('#bg-stop-add')).toBe(false);
    // A solid fill shows its one colour.
    await p.page.click('#bg-kind button[title="Сплошной цвет"]');
    await settled(p);
    expect(await stops()).toEqual(['#000000']);
    expect(await p.page.getAttribute('#bg-stops input', 'title')).toBe('Цвет');
    expect(await visible(p, '#bg-stop-add')).toBe(false);
    await p.close();
  });

  it('a crop ratio turns trimming and centring off, asks the core and fetches new styles', async () => {
    const p = await open();
    await tab(p, 'layout');
    const row = (id: string) =>
      p.page.$eval(`#${id}`, (el) => {
        const r = el.closest('.row') as HTMLElement;
        return [(el as HTMLInputElement).disabled, r.title, r.classList.contains('disabled')];
      });
    // The framed shot has even plain margins: trimming helps, centring does nothing.
    expect(await row('auto-trim')).toEqual([false, TEXT.trimTitle, false]);
    expect(await row('center')).toEqual([true, TEXT.cannotCenter, true]);
    const n = previews(p).length;
    await pickEntry(p, 'crop-dd', '1:1');
    await nextPreview(p, n);
    expect(p.callsOf('beautify_set_ratio').map((c) => c.args)).toEqual([{ ratio: 1 }]);
    expect(p.callsOf('beautify_styles')).toHaveLength(2);
    // The preview after the crop was asked only once the core had it.
    expect(previews(p).at(-1)!.start).toBeGreaterThan(p.callsOf('beautify_set_ratio')[0].end!);
    // The largest centred square of the 480 × 300 shot.
    expect((previews(p).at(-1)!.answer as { ok: { placement: { src: number[] } } }).ok.placement.src).toEqual([
      90, 0, 300, 300,
    ]);
    expect(await row('auto-trim')).toEqual([true, TEXT.cropConflict, true]);
    expect(await row('center')).toEqual([true, TEXT.cropConflict, true]);
    expect(await p.page.textContent('#crop-dd .dd-label')).toBe('1:1');
    await pickEntry(p, 'crop-dd', 'Без обрезки');
    await settled(p);
    expect(p.callsOf('beautify_set_ratio').at(-1)!.args).toEqual({ ratio: null });
    expect(await row('auto-trim')).toEqual([false, TEXT.trimTitle, false]);
    await p.close();
  });

  it('"Instagram" sets the exact canvas size and says so', async () => {
    const p = await open();
    await tab(p, 'layout');
    const n = previews(p).length;
    await pickEntry(p, 'canvas-dd', 'Instagram');
    const s = await nextPreview(p, n);
    expect([s.canvas_size, s.aspect, s.square]).toEqual([[1080, 1080], 1, true]);
    expect(await p.page.textContent('#canvas-dd .dd-label')).toBe('Instagram');
    expect(await p.page.textContent('#canvas-dd .dd-btn .dd-sub')).toBe('1080×1080');
    await tab(p, 'export');
    expect(await p.page.textContent('#scale-hint')).toBe('Сохраняется размером ровно 1080×1080 px.');
    // The preview has the canvas's shape.
    const img = await p.page.$eval('#preview', (i) => [(i as HTMLImageElement).naturalWidth, (i as HTMLImageElement).naturalHeight]);
    expect(img[0]).toBe(img[1]);
    await tab(p, 'layout');
    await pickEntry(p, 'canvas-dd', 'По снимку');
    await settled(p);
    expect([lastPreview(p).canvas_size, lastPreview(p).aspect, lastPreview(p).square]).toEqual([null, null, false]);
    await p.close();
  });

  it('a logo file turns the watermark on; the mark takes it away', async () => {
    const p = await open();
    await tab(p, 'export');
    expect(await visible(p, '#wm-pick')).toBe(false);
    expect(await p.page.textContent('#watermark .hint')).toBe('Подпись или логотип поверх изображения.');
    const logo = await h.writePicture({ name: 'logo.png', width: 40, height: 20 });
    await p.page.click('#wm-enabled');
    // The watermark is switched off while the dialog is open; the chosen logo switches it on.
    const dialog = p.hold('pick_file');
    p.desktop('pick_file', { ok: logo.path });
    await p.page.click('#wm-pick');
    await dialog.arrived;
    const n0 = previews(p).length;
    await p.page.click('#wm-enabled');
    await p.waitForCall('beautify_preview', n0 + 1);
    expect(lastPreview(p).wm_enabled).toBe(false);
    dialog.release();
    await p.waitForCall('pick_file');
    await settled(p);
    expect(p.callsOf('pick_file')[0].args).toEqual({
      title: 'Логотип',
      filters: [{ name: 'Изображение', extensions: ['png', 'jpg', 'jpeg'] }],
    });
    expect([lastPreview(p).wm_enabled, lastPreview(p).wm_image]).toEqual([true, logo.path]);
    expect(await p.page.textContent('#wm-pick')).toBe('logo.png');
    expect(await visible(p, '#wm-grid')).toBe(true);
    await p.page.click('#wm-grid .cell[title="Слева сверху"]');
    await settled(p);
    expect(lastPreview(p).wm_position).toBe('top_left');
    expect(await p.page.getAttribute('#wm-grid .cell.on', 'title')).toBe('Слева сверху');
    await p.page.click('#wm-clear');
    await settled(p);
    expect(lastPreview(p).wm_image).toBe('');
    expect(await p.page.textContent('#wm-pick')).toBe('Выбрать PNG…');
    // JPEG shows its quality; the format asks for no picture, only remembering.
    const n = previews(p).length;
    const remembered = p.callsOf('beautify_remember').length;
    await p.page.click('#format button:text-is("JPEG")');
    await p.waitForCall('beautify_remember', remembered + 1);
    expect(previews(p)).toHaveLength(n);
    expect(p.callsOf('beautify_remember').at(-1)!.args.settings).toMatchObject({ format: 'jpeg' });
    expect(await visible(p, '#quality')).toBe(true);
    await p.close();
  });

  it('a phone lying down, or on auto with a wide shot, has no status-bar group', async () => {
    const AUTO = 'Авто: набок, если снимок широкий';
    const shots: [string, { width: number; height: number }, [string, boolean][]][] = [
      ['a wide shot', { width: 480, height: 300 }, [['Стоя', true], ['Набок', false], [AUTO, false]]],
      ['a tall shot', { width: 300, height: 480 }, [[AUTO, true], ['Набок', false]]],
    ];
    for (const [shot, size, orientations] of shots) {
      await h.core.call('reset_config');
      await h.makeShot(size);
      const p = await open();
      await tab(p, 'layout');
      expect(await visible(p, '#phone-orient')).toBe(false);
      await p.page.click('#frames button[title="iPhone"]');
      expect(await visible(p, '#phone-orient'), shot).toBe(true);
      for (const [orientation, shown] of orientations) {
        await p.page.click(`#phone-orient button[title="${orientation}"]`);
        expect(await visible(p, '#status-bar'), `${shot}, ${orientation}`).toBe(shown);
      }
      await settled(p);
      await p.close();
    }
    // The group's switch hides its rows.
    await h.core.call('reset_config');
    const p = await open();
    await tab(p, 'layout');
    await p.page.click('#frames button[title="iPhone"]');
    await p.page.click('#phone-orient button[title="Стоя"]');
    expect(await visible(p, '#sb-time')).toBe(true);
    await p.page.click('#sb-on');
    expect(await visible(p, '#sb-time')).toBe(false);
    await settled(p);
    expect(lastPreview(p).status_bar).toBe(false);
    await p.close();
  });

  it('a dropped text file is refused with a message; a mix opens the picture', async () => {
    const p = await open();
    const hint = () => visible(p, '#drop');
    const notes = { path: `${h.work}/notes.txt` };
    await writeFile(notes.path, 'a list of things\n');
    await p.fileDrag('enter', [notes.path]);
    expect(await hint()).toBe(false);
    await p.fileDrag('drop', [notes.path]);
    expect(await status(p)).toBe(TEXT.notAPicture);
    expect(p.callsOf('beautify_load_file')).toEqual([]);

    // A real JPEG, made by the browser.
    const jpeg = await p.page.evaluate(() => {
      const c = document.createElement('canvas');
      c.width = 320;
      c.height = 200;
      const g = c.getContext('2d')!;
      g.fillStyle = '#2a7';
      g.fillRect(0, 0, 320, 200);
      return c.toDataURL('image/jpeg').split(',')[1];
    });
    const photo = `${h.work}/Фото.JPG`;
    await writeFile(photo, Buffer.from(jpeg, 'base64'));

    await p.fileDrag('enter', [notes.path, photo]);
    expect(await hint()).toBe(true);
    expect(await p.page.textContent('#drop')).toBe(TEXT.dropHint);
    await p.fileDrag('leave', []);
    expect(await hint()).toBe(false);
    await p.fileDrag('enter', [notes.path, photo]);
    const reloaded = p.page.waitForEvent('load');
    await p.fileDrag('drop', [notes.path, photo]);
    await reloaded;
    await p.waitForCall('beautify_open', 2);
    expect(p.callsOf('beautify_load_file').map((c) => c.args)).toEqual([{ path: photo }]);
    // Remembered before the reload, so the new shot opens with the same look.
    const load = p.callsOf('beautify_load_file')[0];
    expect(p.callsOf('beautify_remember').some((c) => c.start > load.end!)).toBe(true);
    const opened = p.callsOf('beautify_open')[1].answer as { ok: { width: number; height: number } };
    expect([opened.ok.width, opened.ok.height]).toEqual([320, 200]);
    await p.close();
  });

  it('refuses a picture too large to open and stays usable', async () => {
    const p = await open();
    const huge = await h.writePicture({ name: 'panorama.png', width: 16001, height: 1 });
    p.desktop('pick_file', { ok: huge.path });
    await p.page.click('#open-file');
    await p.waitForCall('beautify_load_file');
    await settled(p);
    expect(p.callsOf('pick_file')[0].args).toEqual({
      title: 'Открыть картинку',
      filters: [{ name: 'Изображение', extensions: ['png', 'jpg', 'jpeg', 'webp', 'bmp'] }],
    });
    expect(await status(p)).toBe('«panorama.png»: неподходящий размер 16001×1');
    expect(p.callsOf('beautify_open')).toHaveLength(1);
    // A cancelled dialog does nothing.
    p.desktop('pick_file', { ok: null });
    await p.page.click('#open-file');
    await p.waitForCall('pick_file', 2);
    expect(p.callsOf('beautify_load_file')).toHaveLength(1);
    const n = previews(p).length;
    await p.page.click('#bg-presets .swatch[title="Небо"]');
    await nextPreview(p, n);
    expect(await status(p)).toBeNull();
    await p.close();
  });

  it('prepares the drag-out file ahead, again only for a changed look, and ignores it dropped back', async () => {
    const p = await open();
    const prepared = () => p.callsOf('beautify_drag_prepare');
    expect(prepared().map((c) => c.args.settings)).toEqual([lastPreview(p)]);
    const file = (prepared()[0].answer as { ok: string }).ok;
    // Entering the canvas with the same look reuses the file.
    const box = (await p.page.locator('#ink').boundingBox())!;
    await p.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await settled(p);
    expect(prepared()).toHaveLength(1);
    // Its own file dragged over the window is no picture to open.
    await p.fileDrag('enter', [file]);
    expect(await visible(p, '#drop')).toBe(false);
    await p.fileDrag('drop', [file]);
    expect(p.callsOf('beautify_load_file')).toEqual([]);
    // A new look: a new file when the pointer comes back.
    await p.page.mouse.move(5, 5);
    await p.page.click('#bg-presets .swatch[title="Мохито"]');
    await settled(p);
    await p.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await p.waitForCall('beautify_drag_prepare', 2);
    expect(prepared()[1].args.settings).toEqual(lastPreview(p));
    // A press starts the drag; headless, the shell has no desktop to drag onto.
    await p.page.mouse.down();
    await p.page.mouse.up();
    await p.waitForCall('beautify_drag_start');
    await settled(p);
    expect(prepared()).toHaveLength(2);
    expect(await status(p)).toBe('unsupported');
    expect(p.problems).toEqual([]);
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
    for (const width of [1200, 1100, 1000]) await p.page.setViewportSize({ width, height: 700 });
    await settled(p);
    expect(previews(p)).toHaveLength(n + 1);
    const area = await p.page.$eval('#canvas-area', (a) => a.getBoundingClientRect().width);
    expect(previews(p).at(-1)!.args.maxSide).toBe(Math.round(area));
    await p.close();
  });

  it('shows a failing command in the status line, even while a preview is on its way, and stays usable', async () => {
    const p = await h.page({ viewport: VIEW });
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
    await h.resetCore();
    const p = await h.page({ viewport: VIEW });
    await p.goto('/beautify.html');
    await p.waitForCall('beautify_open');
    await settled(p);
    expect(await status(p)).toBe('нет изображения для оформления');
    expect(p.calls.map((c) => c.name)).toEqual(['beautify_open']);
    await p.close();
  });
});
