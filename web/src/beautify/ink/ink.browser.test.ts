// @vitest-environment node
// The drawing tools of the built beautify page in real Chromium against the
// real core: the toolbar from the configuration, each kind of item drawn with
// the mouse and what the core is sent for it, the picture the core renders
// afterwards, text fields, undo and badges, moving, recolouring and deleting,
// and ink sends under load and failure. Stand-in answers only where the core
// cannot be made to fail or stall that way.
import { beforeEach, describe, expect, it } from 'vitest';
import { overlapping, skipPageTests, type HarnessPage } from '../../../tests/harness';
import { VIEW, pageTests } from '../../../tests/beautify/browser-support';
import type { Config, InkItem, Placement } from '../../shared/contract.gen';
import { itemBounds } from './geometry';
/** Every key the editor shows, so that every tool has its button. */
const FULL_BAR = [
  'move',
  'close_sel',
  '|',
  'pen',
  'marker',
  'line',
  'arrow',
  'arrow_straight',
  'rect',
  'ellipse',
  'text',
  'step',
  'blur',
  'pixelate',
  '|',
  'stroke',
  'color',
  'picker',
  '|',
  'clear',
];

/** The configuration's default colour, which the editor starts with. */
const CORE_COLOUR = [255, 59, 48];

type Pt = [number, number];
interface Geometry {
  left: number;
  top: number;
  width: number;
  natural: number;
  placement: Placement;
}
interface Change {
  count: number;
  box: [number, number, number, number];
}

describe.skipIf(skipPageTests())('drawing tools in Chromium', { timeout: 90_000 }, () => {
  const t = pageTests();
  const { settled, status } = t;

  async function fullBar(overlay: Partial<Config['overlay']> = {}): Promise<void> {
    const cfg = await t.h.core.call('get_config');
    Object.assign(cfg.overlay, { tool_bar: FULL_BAR, default_tool: 'pen' }, overlay);
    await t.h.core.call('set_config', { cfg });
  }
  // After the shared reset to the default configuration: every tool on the bar.
  beforeEach(() => fullBar());

  async function open(setup?: (p: HarnessPage) => void, deviceScaleFactor?: number): Promise<HarnessPage> {
    if (deviceScaleFactor === undefined) return t.open(VIEW, setup);
    const p = await t.h.page({ viewport: VIEW, deviceScaleFactor });
    setup?.(p);
    await p.goto('/beautify.html');
    await p.waitForCall('beautify_preview');
    await settled(p);
    return p;
  }

  const inks = (p: HarnessPage) => p.callsOf('beautify_set_ink').map((c) => c.args.items as InkItem[]);
  const lastInk = (p: HarnessPage) => inks(p).at(-1) ?? [];
  const tool = (p: HarnessPage, key: string) => p.page.click(`#tools [data-key="${key}"]`);

  /** One more ink send than `before`, and the picture after it shown. */
  async function committed(p: HarnessPage, before: number): Promise<InkItem[]> {
    await p.waitForCall('beautify_set_ink', before + 1);
    await settled(p);
    return lastInk(p);
  }

  async function geometry(p: HarnessPage): Promise<Geometry> {
    const placement = (p.callsOf('beautify_preview').at(-1)!.answer as { ok: { placement: Placement } }).ok.placement;
    const g = await p.page.evaluate(() => {
      const r = document.getElementById('ink')!.getBoundingClientRect();
      return {
        left: r.left,
        top: r.top,
        width: r.width,
        natural: (document.getElementById('preview') as HTMLImageElement).naturalWidth,
      };
    });
    return { ...g, placement };
  }

  /** Where a shot pixel is on the screen, written out here apart from the editor's own mapping. */
  function onScreen(g: Geometry, x: number, y: number): Pt {
    const [dx, dy, dw, dh] = g.placement.dest;
    const [sx, sy, sw, sh] = g.placement.src;
    const k = g.width / g.natural;
    return [g.left + (dx + ((x - sx) * dw) / sw) * k, g.top + (dy + ((y - sy) * dh) / sh) * k];
  }
  /** A shot point in preview pixels. */
  function inPreview(g: Geometry, x: number, y: number): Pt {
    const [dx, dy, dw, dh] = g.placement.dest;
    const [sx, sy, sw, sh] = g.placement.src;
    return [dx + ((x - sx) * dw) / sw, dy + ((y - sy) * dh) / sh];
  }
  /** How far a pointer on whole screen pixels may land from a shot point. */
  const slack = (g: Geometry) => (g.natural / g.width) * (g.placement.src[2] / g.placement.dest[2]) + 0.01;

  async function drag(p: HarnessPage, g: Geometry, path: Pt[], o: { steps?: number } = {}): Promise<void> {
    const [first, ...rest] = path.map(([x, y]) => onScreen(g, x, y));
    await p.page.mouse.move(...first);
    await p.page.mouse.down();
    for (const pt of rest) await p.page.mouse.move(...pt, { steps: o.steps ?? 6 });
    await p.page.mouse.up();
  }
  const click = async (p: HarnessPage, g: Geometry, x: number, y: number) => p.page.mouse.click(...onScreen(g, x, y));

  // The shown picture's pixels, kept in the page to compare the next one with.
  const snapshot = (p: HarnessPage) =>
    p.page.evaluate(() => {
      const img = document.getElementById('preview') as HTMLImageElement;
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const ctx = c.getContext('2d', { willReadFrequently: true })!;
      ctx.drawImage(img, 0, 0);
      (window as unknown as { __snap: ImageData }).__snap = ctx.getImageData(0, 0, c.width, c.height);
    });
  const changed = (p: HarnessPage): Promise<Change> =>
    p.page.evaluate(() => {
      const img = document.getElementById('preview') as HTMLImageElement;
      const before = (window as unknown as { __snap: ImageData }).__snap;
      if (img.naturalWidth !== before.width || img.naturalHeight !== before.height)
        throw new Error('the picture changed size');
      const c = document.createElement('canvas');
      c.width = before.width;
      c.height = before.height;
      const ctx = c.getContext('2d', { willReadFrequently: true })!;
      ctx.drawImage(img, 0, 0);
      const now = ctx.getImageData(0, 0, c.width, c.height).data;
      let count = 0;
      const box: [number, number, number, number] = [Infinity, Infinity, -Infinity, -Infinity];
      for (let y = 0; y < c.height; y++)
        for (let x = 0; x < c.width; x++) {
          const o = (y * c.width + x) * 4;
          const was = before.data;
          if (now[o] === was[o] && now[o + 1] === was[o + 1] && now[o + 2] === was[o + 2]) continue;
          count++;
          box[0] = Math.min(box[0], x);
          box[1] = Math.min(box[1], y);
          box[2] = Math.max(box[2], x);
          box[3] = Math.max(box[3], y);
        }
      return { count, box };
    });

  /** The item's box (its hit-test bounds, wide enough for any font) in preview pixels. */
  function region(g: Geometry, item: InkItem): [number, number, number, number] {
    const b = itemBounds(item, (text, size) => text.length * size * 0.75);
    const [x0, y0] = inPreview(g, b.x0, b.y0);
    const [x1, y1] = inPreview(g, b.x1, b.y1);
    return [x0 - 4, y0 - 4, x1 + 4, y1 + 4];
  }

  it('draws every kind: the core gets it in shot pixels and only its region of the picture changes', async () => {
    const p = await open();
    const g = await geometry(p);
    const near = (got: readonly number[], want: readonly number[]) => {
      expect(Math.abs(got[0] - want[0])).toBeLessThanOrEqual(slack(g));
      expect(Math.abs(got[1] - want[1])).toBeLessThanOrEqual(slack(g));
    };
    type Case = { key: string; act(): Promise<void>; check(item: InkItem): void; ends?: Pt[] };
    const cases: Case[] = [
      {
        key: 'pen',
        act: () =>
          drag(p, g, [
            [40, 40],
            [70, 60],
            [100, 45],
            [120, 80],
          ]),
        check: (item) => {
          expect(item).toMatchObject({ tool: 'pen', color: CORE_COLOUR, width: 4 });
          if (!('pts' in item)) throw new Error('no points');
          near(item.pts[0], [40, 40]);
          near(item.pts.at(-1)!, [120, 80]);
          expect(item.pts.length).toBeGreaterThanOrEqual(4);
        },
        ends: [
          [40, 40],
          [120, 80],
        ],
      },
      {
        key: 'marker',
        act: () =>
          drag(p, g, [
            [150, 40],
            [260, 50],
          ]),
        check: (item) => expect(item).toMatchObject({ tool: 'marker', width: 4 }),
        ends: [
          [150, 45],
          [260, 45],
        ],
      },
      ...(['line', 'rect', 'ellipse', 'blur', 'pixelate', 'arrow', 'arrow_straight'] as const).map((key, i): Case => {
        const a: Pt = [30 + (i % 4) * 110, 110 + Math.floor(i / 4) * 90];
        const b: Pt = [a[0] + 80, a[1] + 60];
        return {
          key,
          act: () => drag(p, g, [a, b]),
          check: (item) => {
            expect(item.tool).toBe(key === 'arrow_straight' ? 'arrow' : key);
            if (!('a' in item)) throw new Error('no corners');
            near(item.a, a);
            near(item.b, b);
            if (item.tool === 'arrow') expect(item.bend).toBe(key === 'arrow' ? -0.22 : 0);
          },
          ends: [a, b],
        };
      }),
      {
        key: 'step',
        act: () => click(p, g, 420, 60),
        check: (item) => {
          expect(item).toMatchObject({ tool: 'step', number: 1, color: CORE_COLOUR, width: 4 });
          if ('center' in item) near(item.center, [420, 60]);
        },
      },
      {
        key: 'text',
        act: async () => {
          await click(p, g, 330, 250);
          await p.page.waitForSelector('.ink-text');
          await p.page.keyboard.type('Шаг один');
          await p.page.keyboard.press('Enter');
        },
        check: (item) => {
          expect(item).toMatchObject({ tool: 'text', content: 'Шаг один', size: 20, width: 4 });
          if ('pos' in item) near(item.pos, [330, 250]);
        },
      },
    ];
    for (const c of cases) {
      await tool(p, c.key);
      await snapshot(p);
      const before = inks(p).length;
      const had = lastInk(p).length;
      await c.act();
      const list = await committed(p, before);
      expect(list, c.key).toHaveLength(had + 1);
      const item = list.at(-1)!;
      c.check(item);
      const change = await changed(p);
      expect(change.count, `${c.key} changed the picture`).toBeGreaterThan(0);
      const r = region(g, item);
      expect(change.box[0], `${c.key} left`).toBeGreaterThanOrEqual(r[0]);
      expect(change.box[1], `${c.key} top`).toBeGreaterThanOrEqual(r[1]);
      expect(change.box[2], `${c.key} right`).toBeLessThanOrEqual(r[2]);
      expect(change.box[3], `${c.key} bottom`).toBeLessThanOrEqual(r[3]);
      // And the change reaches both ends of what was drawn.
      for (const [x, y] of c.ends ?? []) {
        const [px, py] = inPreview(g, x, y);
        expect(px).toBeGreaterThanOrEqual(change.box[0] - 12);
        expect(px).toBeLessThanOrEqual(change.box[2] + 12);
        expect(py).toBeGreaterThanOrEqual(change.box[1] - 12);
        expect(py).toBeLessThanOrEqual(change.box[3] + 12);
      }
    }
    // What the core was sent last is the whole list, in drawing order.
    expect(lastInk(p).map((i) => i.tool)).toEqual([
      'pen',
      'marker',
      'line',
      'rect',
      'ellipse',
      'blur',
      'pixelate',
      'arrow',
      'arrow',
      'step',
      'text',
    ]);
    await tool(p, 'move');
    await click(p, g, 420, 60);
    await settled(p);
    await p.page.mouse.move(5, 5);
    await p.shot('ink-every-kind');
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it('a click with a shape tool and a pen press without moving add nothing', async () => {
    const p = await open();
    const g = await geometry(p);
    for (const key of ['rect', 'ellipse', 'arrow', 'blur']) {
      await tool(p, key);
      await click(p, g, 100, 100);
      // Less than 3 shot pixels on both axes is still a click.
      await drag(p, g, [
        [200, 100],
        [202, 102],
      ]);
    }
    await tool(p, 'pen');
    await click(p, g, 150, 150);
    await settled(p);
    expect(inks(p)).toEqual([]);
    // What the canvas drew while the mouse was down is gone.
    const blank = await p.page.evaluate(() => {
      const c = document.getElementById('ink') as HTMLCanvasElement;
      const d = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
      return d.every((v) => v === 0);
    });
    expect(blank).toBe(true);
    await p.close();
  });

  it('bends arrows away from their direction, and straight with Shift held or let go during the drag', async () => {
    const p = await open();
    const g = await geometry(p);
    const arrow = async (key: string, a: Pt, b: Pt, shift: 'none' | 'held' | 'pressed and let go' | 'pressed late') => {
      await tool(p, key);
      const before = inks(p).length;
      const mid: Pt = [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
      const [s0, s1, s2] = [a, mid, b].map(([x, y]) => onScreen(g, x, y));
      if (shift === 'held') await p.page.keyboard.down('Shift');
      await p.page.mouse.move(...s0);
      await p.page.mouse.down();
      await p.page.mouse.move(...s1, { steps: 4 });
      if (shift === 'pressed and let go' || shift === 'pressed late') await p.page.keyboard.down('Shift');
      if (shift === 'pressed and let go') {
        await p.page.mouse.move(s1[0] + 3, s1[1], { steps: 2 });
        await p.page.keyboard.up('Shift');
      }
      await p.page.mouse.move(...s2, { steps: 4 });
      await p.page.mouse.up();
      if (shift === 'held' || shift === 'pressed late') await p.page.keyboard.up('Shift');
      const item = (await committed(p, before)).at(-1)!;
      return 'bend' in item ? [item.tool, item.bend] : [item.tool, null];
    };
    expect(await arrow('arrow', [50, 50], [200, 80], 'none')).toEqual(['arrow', -0.22]);
    expect(await arrow('arrow', [200, 150], [50, 120], 'none')).toEqual(['arrow', 0.22]);
    expect(await arrow('arrow', [50, 200], [200, 260], 'held')).toEqual(['arrow', 0]);
    expect(await arrow('arrow', [300, 50], [450, 100], 'pressed late')).toEqual(['arrow', 0]);
    expect(await arrow('arrow', [300, 150], [450, 200], 'pressed and let go')).toEqual(['arrow', -0.22]);
    expect(await arrow('arrow_straight', [450, 250], [300, 280], 'none')).toEqual(['arrow', 0]);
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it('numbers badges; undo gives the last number back, clear starts again at 1', async () => {
    const p = await open();
    const g = await geometry(p);
    await tool(p, 'step');
    for (let i = 0; i < 5; i++) {
      const before = inks(p).length;
      await click(p, g, 40 + i * 60, 60);
      await committed(p, before);
    }
    const numbers = () => lastInk(p).map((i) => ('number' in i ? i.number : null));
    expect(numbers()).toEqual([1, 2, 3, 4, 5]);
    let before = inks(p).length;
    await p.page.keyboard.press('Control+z');
    await committed(p, before);
    expect(numbers()).toEqual([1, 2, 3, 4]);
    before = inks(p).length;
    await click(p, g, 200, 200);
    await committed(p, before);
    expect(numbers()).toEqual([1, 2, 3, 4, 5]);
    expect(await p.page.isDisabled('#tools [data-key="clear"]')).toBe(false);
    before = inks(p).length;
    await tool(p, 'clear');
    expect(await committed(p, before)).toEqual([]);
    expect(await p.page.isDisabled('#tools [data-key="clear"]')).toBe(true);
    // Undo with nothing left sends nothing.
    before = inks(p).length;
    await p.page.keyboard.press('Control+z');
    await settled(p);
    expect(inks(p)).toHaveLength(before);
    await click(p, g, 100, 100);
    await committed(p, before);
    expect(numbers()).toEqual([1]);
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it('text: Escape keeps nothing, Enter keeps it, emptied it goes; width 24 starts at size 96', async () => {
    const p = await open();
    const g = await geometry(p);
    await tool(p, 'text');
    const field = () =>
      p.page.evaluate(() => {
        const f = document.querySelector<HTMLInputElement>('.ink-text');
        return f
          ? {
              focused: document.activeElement === f,
              value: f.value,
              selected: [f.selectionStart, f.selectionEnd],
              font: parseFloat(f.style.fontSize),
              left: f.getBoundingClientRect().left,
            }
          : null;
      });
    const zoom = (g.width / g.natural) * (g.placement.dest[2] / g.placement.src[2]);

    // A new text: the field sits at the point, at the item's size on screen, and has the focus.
    await click(p, g, 100, 100);
    await p.page.waitForFunction(() => document.activeElement?.classList.contains('ink-text'));
    const opened = (await field())!;
    expect(opened.font).toBeCloseTo(20 * zoom, 3);
    expect(Math.abs(opened.left - onScreen(g, 100, 100)[0])).toBeLessThan(1);
    await p.page.keyboard.type('прочь');
    await p.page.keyboard.press('Escape');
    expect(await field()).toBeNull();
    await settled(p);
    expect(inks(p)).toEqual([]);

    // Typed and kept with Enter.
    let before = inks(p).length;
    await click(p, g, 100, 100);
    await p.page.waitForFunction(() => document.activeElement?.classList.contains('ink-text'));
    await p.page.keyboard.type('  Заметка  ');
    await p.page.keyboard.press('Enter');
    let list = await committed(p, before);
    // Closed once: one send.
    expect(inks(p)).toHaveLength(before + 1);
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ tool: 'text', content: 'Заметка', size: 20, color: CORE_COLOUR, width: 4 });
    expect(Object.keys(list[0])).toEqual(['tool', 'pos', 'content', 'size', 'color', 'width']);

    // The focus leaving with the window (to another program) leaves the field open.
    await click(p, g, 300, 40);
    await p.page.waitForFunction(() => document.activeElement?.classList.contains('ink-text'));
    await p.page.keyboard.type('позже');
    await p.page.evaluate(() => {
      document.hasFocus = () => false;
      document.getElementById('copy')!.focus();
    });
    expect((await field())?.value).toBe('позже');
    await p.page.evaluate(() => {
      delete (document as { hasFocus?: unknown }).hasFocus;
      document.querySelector<HTMLInputElement>('.ink-text')!.focus();
    });
    await p.page.keyboard.press('Escape');
    expect(await field()).toBeNull();
    await settled(p);
    expect(inks(p)).toHaveLength(before + 1);

    // A press on it opens it again, all of it selected, and lifts it out of the picture meanwhile.
    before = inks(p).length;
    await click(p, g, 110, 108);
    await p.page.waitForFunction(() => document.activeElement?.classList.contains('ink-text'));
    expect(await field()).toMatchObject({ value: 'Заметка', selected: [0, 7], focused: true });
    expect(await committed(p, before)).toEqual([]);
    // A second press of a double press leaves it open; a single press elsewhere keeps the change.
    await p.page.keyboard.type('Другая');
    await click(p, g, 300, 200);
    expect(await field()).toBeNull();
    list = await committed(p, before + 1);
    expect(list.map((i) => 'content' in i && i.content)).toEqual(['Другая']);

    // Emptied and Enter: the item goes.
    before = inks(p).length;
    await click(p, g, 110, 108);
    await p.page.waitForFunction(() => document.activeElement?.classList.contains('ink-text'));
    await p.page.keyboard.press('Backspace');
    await p.page.keyboard.press('Enter');
    await p.waitForCall('beautify_set_ink', before + 2);
    await settled(p);
    expect(lastInk(p)).toEqual([]);

    // Width 24 through the stroke popup: a new text of size 96.
    await p.page.click('#tools [data-key="stroke"]');
    await p.page.fill('#ink-width', '24');
    expect(await p.page.textContent('#ink-width-out')).toBe('24 px');
    before = inks(p).length;
    await click(p, g, 40, 40);
    await p.page.waitForFunction(() => document.activeElement?.classList.contains('ink-text'));
    expect((await field())!.font).toBeCloseTo(96 * zoom, 3);
    await p.page.keyboard.type('Крупно');
    // Choosing a tool finishes the field, saving it.
    await tool(p, 'rect');
    list = await committed(p, before);
    expect(list.at(-1)).toMatchObject({ tool: 'text', content: 'Крупно', size: 96, width: 24 });

    // A double press with the move tool edits a text too.
    await tool(p, 'move');
    await p.page.mouse.dblclick(...onScreen(g, 60, 60));
    await p.page.waitForFunction(() => document.activeElement?.classList.contains('ink-text'));
    expect((await field())!.value).toBe('Крупно');
    await p.page.keyboard.press('Escape');
    // Still selected: Enter opens it again.
    await p.page.keyboard.press('Enter');
    await p.page.waitForFunction(() => document.activeElement?.classList.contains('ink-text'));
    expect((await field())!.value).toBe('Крупно');
    await p.page.keyboard.press('Escape');
    await settled(p);
    expect(lastInk(p).map((i) => 'content' in i && i.content)).toEqual(['Крупно']);
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it("moves, recolours and deletes the selected item; Delete in the watermark field is the field's", async () => {
    const p = await open();
    const g = await geometry(p);
    await tool(p, 'rect');
    let before = inks(p).length;
    await drag(p, g, [
      [100, 100],
      [200, 160],
    ]);
    await committed(p, before);
    const closeSel = '#tools [data-key="close_sel"]';
    expect(await p.page.isDisabled(closeSel)).toBe(true);
    expect(await p.page.getAttribute(closeSel, 'title')).toBe(
      'Удалить выбранный элемент: сначала выберите его инструментом «Двигать»',
    );

    // Pressed with move: selected and lifted out of the picture; let go: back, moved by the drag.
    await tool(p, 'move');
    before = inks(p).length;
    await p.page.mouse.move(...onScreen(g, 100, 130));
    await p.page.mouse.down();
    expect(await committed(p, before)).toEqual([]);
    await p.page.mouse.move(...onScreen(g, 140, 110), { steps: 5 });
    await p.page.mouse.up();
    const moved = (await committed(p, before + 1))[0];
    if (!('a' in moved)) throw new Error('not a rect');
    // Moved by the drag (40, -20), both corners alike.
    expect(Math.abs(moved.a[0] - 140)).toBeLessThanOrEqual(2 * slack(g));
    expect(Math.abs(moved.a[1] - 80)).toBeLessThanOrEqual(2 * slack(g));
    expect(moved.b[0] - moved.a[0]).toBeCloseTo(100, 6);
    expect(moved.b[1] - moved.a[1]).toBeCloseTo(60, 6);
    expect(await p.page.isDisabled(closeSel)).toBe(false);
    expect(await p.page.getAttribute(closeSel, 'title')).toBe('Удалить выбранный элемент (Delete)');

    // A swatch recolours it.
    await p.page.click('#tools [data-key="color"]');
    before = inks(p).length;
    await p.page.click('.ink-swatch[title="#34c759"]');
    expect(await p.page.isVisible('.ink-pop')).toBe(false);
    expect((await committed(p, before))[0].color).toEqual([52, 199, 89]);

    // Delete typed into the watermark field deletes text there, not the item.
    await p.page.click('#ptabs [data-pane="export"]');
    await p.page.click('#wm-enabled');
    await p.page.click('#wm-text');
    await p.page.keyboard.type('abc');
    before = inks(p).length;
    await p.page.keyboard.press('Home');
    await p.page.keyboard.press('Delete');
    expect(await p.page.inputValue('#wm-text')).toBe('bc');
    await p.page.keyboard.press('Backspace');
    await p.page.keyboard.press('Control+z');
    await settled(p);
    expect(inks(p)).toHaveLength(before);

    // On the picture again, Delete removes it.
    await p.page.locator('#wm-text').blur();
    await p.page.keyboard.press('Delete');
    expect(await committed(p, before)).toEqual([]);
    expect(await p.page.isDisabled(closeSel)).toBe(true);
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it('the toolbar follows the configuration; the popups open one at a time; the picker takes a colour', async () => {
    await fullBar({
      default_tool: 'move',
      default_color: [10, 102, 255],
      default_stroke: 9,
      palette: [
        [1, 2, 3],
        [250, 250, 250],
      ],
    });
    const p = await open();
    const g = await geometry(p);
    const bar = await p.page.$$eval('#tools > *', (els) =>
      els.map((e) => {
        const b = e.matches('button') ? e : e.querySelector('button');
        return b ? [(b as HTMLElement).dataset.key, (b as HTMLElement).title, b.classList.contains('on')] : '|';
      }),
    );
    expect(bar[0]).toEqual(['move', 'Двигать элементы', true]);
    expect(bar.filter((e) => e === '|')).toHaveLength(3);
    expect(bar).toContainEqual(['arrow_straight', 'Стрелка', false]);
    expect(await p.page.evaluate(() => getComputedStyle(document.getElementById('ink')!).cursor)).toBe('grab');

    await p.page.click('#tools [data-key="color"]');
    const swatches = await p.page.$$eval('.ink-swatch', (s) =>
      s.map((e) => [e.getAttribute('title'), e.classList.contains('on')]),
    );
    expect(swatches).toEqual([
      ['#010203', false],
      ['#fafafa', false],
    ]);
    expect(await p.page.textContent('.ink-custom')).toBe('Свой цвет');
    await p.shot('ink-toolbar-colour');
    await p.page.click('#tools [data-key="stroke"]');
    expect(await p.page.locator('.ink-pop').count()).toBe(1);
    expect(await p.page.textContent('#ink-width-out')).toBe('9 px');
    await p.shot('ink-toolbar-stroke');
    // A press anywhere else closes it.
    await p.page.mouse.click(10, 22);
    expect(await p.page.locator('.ink-pop').count()).toBe(0);

    // The picker reads the picture under the pointer; the next item takes that colour.
    await p.page.click('#tools [data-key="picker"]');
    const at = onScreen(g, 200, 150);
    const want = await p.page.evaluate(([x, y]) => {
      const img = document.getElementById('preview') as HTMLImageElement;
      const r = img.getBoundingClientRect();
      const c = document.createElement('canvas');
      c.width = c.height = 1;
      const ctx = c.getContext('2d')!;
      const k = img.naturalWidth / r.width;
      ctx.drawImage(img, Math.round((x - r.left) * k), Math.round((y - r.top) * k), 1, 1, 0, 0, 1, 1);
      return Array.from(ctx.getImageData(0, 0, 1, 1).data.slice(0, 3));
    }, at);
    await p.page.mouse.click(...at);
    await tool(p, 'line');
    const before = inks(p).length;
    await drag(p, g, [
      [20, 20],
      [90, 40],
    ]);
    const line = (await committed(p, before))[0];
    expect(line).toMatchObject({ tool: 'line', color: want, width: 9 });
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it('copies only once the core has the stroke just drawn', async () => {
    const p = await open((page) => page.override('beautify_export', { ok: null }));
    const g = await geometry(p);
    const held = p.hold('beautify_set_ink');
    await drag(p, g, [
      [40, 40],
      [200, 120],
    ]);
    const send = await held.arrived;
    await p.page.keyboard.press('Control+c');
    // Given the chance, a copy would go now, without the stroke.
    await p.page.waitForTimeout(300);
    expect(p.callsOf('beautify_export')).toEqual([]);
    held.release();
    const copy = await p.waitForCall('beautify_export');
    expect(copy.start).toBeGreaterThanOrEqual(send.end!);
    await settled(p);
    expect(await status(p)).toBe('Скопировано — вставьте Ctrl+V куда угодно');
    await p.close();
  });

  it('at two device pixels per pixel the canvas has twice the pixels and draws under the pointer', async () => {
    const p = await open(undefined, 2);
    const g = await geometry(p);
    const canvas = () =>
      p.page.evaluate(() => {
        const c = document.getElementById('ink') as HTMLCanvasElement;
        const r = c.getBoundingClientRect();
        return { backing: [c.width, c.height], box: [r.width, r.height] };
      });
    const { backing, box } = await canvas();
    expect(backing).toEqual(box.map((v) => Math.round(v * 2)));
    await tool(p, 'rect');
    const [ax, ay] = onScreen(g, 100, 80);
    const [bx, by] = onScreen(g, 220, 180);
    await p.page.mouse.move(ax, ay);
    await p.page.mouse.down();
    await p.page.mouse.move(bx, by, { steps: 5 });
    // While the mouse is down the outline is on the canvas, on its device pixels.
    const alpha = (x: number, y: number) =>
      p.page.evaluate(
        ([x, y]) => {
          const c = document.getElementById('ink') as HTMLCanvasElement;
          const r = c.getBoundingClientRect();
          const k = c.width / r.width;
          const px = c.getContext('2d')!.getImageData(Math.round((x - r.left) * k), Math.round((y - r.top) * k), 1, 1);
          return px.data[3];
        },
        [x, y],
      );
    expect(await alpha((ax + bx) / 2, ay)).toBeGreaterThan(0);
    expect(await alpha(bx, (ay + by) / 2)).toBeGreaterThan(0);
    expect(await alpha((ax + bx) / 2, (ay + by) / 2)).toBe(0);
    await p.page.mouse.up();
    const item = (await committed(p, 0))[0];
    if (!('a' in item)) throw new Error('not a rect');
    expect(Math.abs(item.a[0] - 100) + Math.abs(item.a[1] - 80)).toBeLessThanOrEqual(2 * slack(g));
    expect(Math.abs(item.b[0] - 220) + Math.abs(item.b[1] - 180)).toBeLessThanOrEqual(2 * slack(g));
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it('without its tables the editor shows no toolbar and draws with its own defaults', async () => {
    const p = await open((page) => page.override('get_config', { err: 'config unreadable' }));
    const g = await geometry(p);
    expect(await p.page.$$eval('#tools > *', (e) => e.length)).toBe(0);
    await drag(p, g, [
      [50, 50],
      [150, 90],
    ]);
    const list = await committed(p, 0);
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ tool: 'pen', color: [244, 63, 94], width: 4 });
    expect(await status(p)).toBeNull();
    await p.close();
  });

  it('sends one list at a time under fast strokes; a refused send shows why, the next sends it all', async () => {
    const p = await open((page) =>
      // A core that takes its time, so that sends would overlap if they were not chained.
      page.override('beautify_set_ink', async (args, core) => {
        await new Promise((r) => setTimeout(r, 60));
        return core.send('beautify_set_ink', args);
      }),
    );
    const g = await geometry(p);
    for (let i = 0; i < 10; i++) {
      const y = 30 + i * 25;
      await drag(
        p,
        g,
        [
          [30, y],
          [200, y + 10],
        ],
        { steps: 2 },
      );
    }
    await p.waitForCall('beautify_set_ink', 10);
    await settled(p);
    const sends = p.callsOf('beautify_set_ink');
    expect(sends).toHaveLength(10);
    expect(overlapping(sends)).toEqual([]);
    expect(sends.map((c) => (c.args.items as InkItem[]).length)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    // The core ends with the latest list; previews never overlapped either.
    expect(overlapping(p.callsOf('beautify_preview'))).toEqual([]);

    p.override('beautify_set_ink', { err: 'ink refused' });
    await drag(p, g, [
      [250, 30],
      [400, 60],
    ]);
    await p.waitForCall('beautify_set_ink', 11);
    await settled(p);
    expect(await status(p)).toBe('ink refused');
    p.clearOverride('beautify_set_ink');
    await drag(p, g, [
      [250, 100],
      [400, 130],
    ]);
    const list = await committed(p, 11);
    expect(list).toHaveLength(12);
    expect(await status(p)).toBeNull();
    // The picture now holds both strokes drawn since the refusal.
    await snapshot(p);
    const before = inks(p).length;
    await p.page.keyboard.press('Control+z');
    await committed(p, before);
    const change = await changed(p);
    const [x0, y0] = inPreview(g, 250, 100);
    expect(change.count).toBeGreaterThan(0);
    expect(change.box[1]).toBeGreaterThanOrEqual(y0 - 10);
    expect(change.box[0]).toBeGreaterThanOrEqual(x0 - 10);
    expect(p.problems).toEqual([]);
    await p.close();
  });
});
