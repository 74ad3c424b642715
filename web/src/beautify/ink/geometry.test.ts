import { describe, expect, it } from 'vitest';
import type { InkItem, Placement } from '../../shared/contract.gen';
import {
  arrowBend,
  arrowControl,
  arrowShape,
  hitTest,
  itemBounds,
  movedItem,
  renderScale,
  screenPoint,
  shotPoint,
  textSize,
  zoom,
  type CanvasBox,
} from './geometry';

// A measure that is easy to reason about: every character half the size wide.
const measure = (text: string, size: number) => text.length * size * 0.5;

const place = (dest: Placement['dest'], src: Placement['src']): Placement => ({ dest, src });

describe('pointer to shot and back', () => {
  // Canvas at (100, 50) on the screen. The picture is N preview pixels wide
  // and shown C screen pixels wide; the shot lands at dest within it.
  const cases: {
    name: string;
    canvas: CanvasBox;
    natural: number;
    placement: Placement;
    pointer: [number, number];
    shot: [number, number];
  }[] = [
    {
      name: 'shot shown 1:1 inside a 40 px margin',
      canvas: { left: 100, top: 50, width: 600 },
      natural: 600,
      placement: place([40, 40, 520, 300], [0, 0, 520, 300]),
      pointer: [100 + 40 + 10, 50 + 40 + 20],
      shot: [10, 20],
    },
    {
      name: 'preview at half the shot size',
      canvas: { left: 100, top: 50, width: 600 },
      natural: 600,
      placement: place([50, 30, 500, 250], [0, 0, 1000, 500]),
      // preview (150, 130) -> shot ((150 - 50) * 2, (130 - 30) * 2)
      pointer: [250, 180],
      shot: [200, 200],
    },
    {
      name: 'picture shown at half its pixels (C / N = 0.5)',
      canvas: { left: 100, top: 50, width: 400 },
      natural: 800,
      placement: place([0, 0, 800, 400], [0, 0, 800, 400]),
      pointer: [100 + 30, 50 + 60],
      shot: [60, 120],
    },
    {
      name: 'cropped shot: src starts inside the picture',
      canvas: { left: 0, top: 0, width: 500 },
      natural: 500,
      placement: place([20, 20, 460, 230], [300, 100, 460, 230]),
      pointer: [20, 20],
      shot: [300, 100],
    },
    {
      name: 'outside the shot still maps (items may lie off the picture)',
      canvas: { left: 0, top: 0, width: 500 },
      natural: 500,
      placement: place([50, 50, 400, 200], [0, 0, 400, 200]),
      pointer: [10, 5],
      shot: [-40, -45],
    },
  ];
  it.each(cases)('$name', ({ canvas, natural, placement, pointer, shot }) => {
    const p = shotPoint(pointer[0], pointer[1], canvas, natural, placement)!;
    expect(p[0]).toBeCloseTo(shot[0], 9);
    expect(p[1]).toBeCloseTo(shot[1], 9);
    // And back to where the pointer was, relative to the canvas.
    const s = screenPoint(p, placement, canvas.width, natural);
    expect(s[0]).toBeCloseTo(pointer[0] - canvas.left, 9);
    expect(s[1]).toBeCloseTo(pointer[1] - canvas.top, 9);
  });

  const good = place([0, 0, 100, 100], [0, 0, 100, 100]);
  const box = { left: 0, top: 0, width: 100 };
  it.each([
    ['no placement yet', box, 100, null],
    ['no picture loaded', box, 0, good],
    ['a canvas of no width', { ...box, width: 0 }, 100, good],
    ['dest narrower than a pixel', box, 100, place([0, 0, 0.5, 100], [0, 0, 100, 100])],
    ['dest lower than a pixel', box, 100, place([0, 0, 100, 0.9], [0, 0, 100, 100])],
  ] as const)('no shot point with %s', (_, canvas, natural, placement) => {
    expect(shotPoint(10, 10, canvas, natural, placement)).toBeNull();
  });

  it.each([
    [place([0, 0, 500, 250], [0, 0, 1000, 500]), 400, 500, 0.5, 0.4],
    [place([0, 0, 500, 250], [0, 0, 250, 125]), 500, 500, 2, 2],
    // A shot of no width scales by 1.
    [place([0, 0, 500, 250], [0, 0, 0, 0]), 250, 500, 1, 0.5],
  ])('render scale and zoom of %j at C=%d, N=%d', (placement, c, n, scale, z) => {
    expect(renderScale(placement)).toBe(scale);
    expect(zoom(placement, c, n)).toBeCloseTo(z, 12);
  });
});

describe('text size of a new text', () => {
  it.each([
    [1, 12],
    [2, 12],
    [3, 15],
    [4, 20],
    [10, 50],
    [19.2, 96],
    // 5 x 24 = 120, capped.
    [24, 96],
  ])('width %d gives size %d', (width, size) => {
    expect(textSize(width)).toBeCloseTo(size, 9);
  });
});

describe('arrows', () => {
  it.each([
    ['to the right', [0, 0], [100, 10], false, -0.22],
    ['straight down counts as right', [5, 0], [5, 100], false, -0.22],
    ['to the left', [100, 0], [0, 30], false, 0.22],
    ['with Shift', [0, 0], [100, 10], true, 0],
    ['to the left with Shift', [100, 0], [0, 30], true, 0],
  ] as const)('bend %s', (_, a, b, straight, bend) => {
    expect(arrowBend(a, b, straight)).toBe(bend);
  });

  it('bends its shaft through the control point the core uses', () => {
    expect(arrowControl([0, 0], [100, 0], 0.22)).toEqual([50, 22]);
    expect(arrowControl([0, 0], [0, 100], 0.22)).toEqual([-22, 50]);
    expect(arrowControl([10, 20], [30, 40], 0)).toEqual([20, 30]);
  });

  // Head length d = min(min(3.2 u + 8, 80) x C/N, 0.6 x length).
  it.each([
    ['width 4 at full size', [0, 0], [200, 0], 4, 1, 3.2 * 4 + 8],
    ['a short arrow: 0.6 of its length', [0, 0], [20, 0], 4, 1, 12],
    ['the cap of 80', [0, 0], [1000, 0], 30, 1, 80],
    ['shown at half size', [0, 0], [200, 0], 4, 0.5, (3.2 * 4 + 8) / 2],
    ['width below 1 counts as 1', [0, 0], [200, 0], 0.2, 1, 3.2 + 8],
  ] as const)('head length: %s', (_, a, b, unit, k, d) => {
    const s = arrowShape(a, b, 0, unit, k)!;
    expect(s.control).toBeNull();
    const [tip, left, right] = s.head;
    expect(tip).toEqual([b[0], b[1]]);
    // The back corners sit d before the tip, 0.55 d either side.
    expect(left[0]).toBeCloseTo(b[0] - d, 9);
    expect(right[0]).toBeCloseTo(b[0] - d, 9);
    expect(Math.abs(left[1] - right[1])).toBeCloseTo(1.1 * d, 9);
    expect(s.shaftEnd[0]).toBeCloseTo(b[0] - 0.7 * d, 9);
  });

  it('a curved arrow points its head from the control point', () => {
    const s = arrowShape([0, 0], [100, 0], -0.22, 4, 1)!;
    expect(s.control).toEqual([50, -22]);
    // The head runs along control -> tip, so its back lies above the axis.
    const back = [(s.head[1][0] + s.head[2][0]) / 2, (s.head[1][1] + s.head[2][1]) / 2];
    expect(back[1]).toBeLessThan(0);
  });

  it('draws nothing when the tip sits on the point the head turns from', () => {
    expect(arrowShape([5, 5], [5, 5], 0, 4, 1)).toBeNull();
    expect(arrowShape([5, 5], [5.005, 5], 0, 4, 1)).toBeNull();
  });
});

describe('item bounds and hit testing', () => {
  const red = [255, 0, 0] as [number, number, number];
  // Margin t = width / 2 + 8.
  // prettier-ignore
  const cases: { name: string; item: InkItem; bounds: [number, number, number, number] }[] = [
    {
      name: 'pen: its points ± t',
      item: { tool: 'pen', pts: [[10, 20], [30, 5], [25, 40]], color: red, width: 4 },
      bounds: [0, -5, 40, 50],
    },
    {
      name: 'marker likewise',
      item: { tool: 'marker', pts: [[0, 0], [10, 0]], color: red, width: 2 },
      bounds: [-9, -9, 19, 9],
    },
    {
      name: 'rect: both corners ± t, in any order',
      item: { tool: 'rect', a: [50, 60], b: [10, 20], color: red, width: 6 },
      bounds: [-1, 9, 61, 71],
    },
    {
      name: 'text: from pos to its measured width and 1.2 lines',
      item: { tool: 'text', pos: [100, 100], content: 'abcd', size: 20, color: red, width: 4 },
      // width 4 x 20 x 0.5 = 40; height 24.
      bounds: [90, 90, 150, 134],
    },
    {
      name: 'badge: centre ± (max(width, 18) + 4)',
      item: { tool: 'step', center: [50, 50], number: 1, color: red, width: 4 },
      bounds: [28, 28, 72, 72],
    },
    {
      name: 'arrow: with its curve midpoint',
      // Control (50, 22); midpoint 0.25 a + 0.5 c + 0.25 b = (50, 11).
      item: { tool: 'arrow', a: [0, 0], b: [100, 0], bend: 0.22, color: red, width: 4 },
      bounds: [-10, -10, 110, 21],
    },
    {
      name: 'arrow without bend: straight',
      item: { tool: 'arrow', a: [0, 0], b: [100, 0], color: red, width: 4 },
      bounds: [-10, -10, 110, 10],
    },
  ];
  it.each(cases)('$name', ({ item, bounds }) => {
    const b = itemBounds(item, measure);
    expect([b.x0, b.y0, b.x1, b.y1].map((v) => Math.round(v * 1e9) / 1e9)).toEqual(bounds);
  });

  const items: InkItem[] = [
    { tool: 'rect', a: [0, 0], b: [100, 100], color: red, width: 4 },
    { tool: 'step', center: [50, 50], number: 1, color: red, width: 4 },
    { tool: 'line', a: [200, 0], b: [300, 0], color: red, width: 4 },
  ];
  it.each([
    ['the topmost of two', [50, 50], 1],
    ['the lower one where only it is', [5, 95], 0],
    ['on the edge of the margin', [310, 10], 2],
    ['just past it', [310.01, 10], null],
    ['nothing there', [150, 150], null],
  ] as const)('hit: %s', (_, p, index) => {
    expect(hitTest(items, p, measure)).toBe(index);
  });
  it('hits nothing in an empty list', () => {
    expect(hitTest([], [0, 0], measure)).toBeNull();
  });
});

describe('moving an item', () => {
  const c = [1, 2, 3] as [number, number, number];
  // prettier-ignore
  it.each<[string, InkItem, InkItem]>([
    [
      'pen',
      { tool: 'pen', pts: [[0, 0], [1, 1]], color: c, width: 2 },
      { tool: 'pen', pts: [[10, -5], [11, -4]], color: c, width: 2 },
    ],
    [
      'arrow',
      { tool: 'arrow', a: [0, 0], b: [5, 5], bend: 0.22, color: c, width: 2 },
      { tool: 'arrow', a: [10, -5], b: [15, 0], bend: 0.22, color: c, width: 2 },
    ],
    [
      'text',
      { tool: 'text', pos: [3, 3], content: 'x', size: 12, color: c, width: 2 },
      { tool: 'text', pos: [13, -2], content: 'x', size: 12, color: c, width: 2 },
    ],
    [
      'badge',
      { tool: 'step', center: [0, 0], number: 3, color: c, width: 2 },
      { tool: 'step', center: [10, -5], number: 3, color: c, width: 2 },
    ],
  ])('%s: every point, and the original stays', (_, item, want) => {
    const before = structuredClone(item);
    expect(movedItem(item, 10, -5)).toEqual(want);
    expect(item).toEqual(before);
  });
});
