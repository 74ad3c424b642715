import { describe, expect, it } from 'vitest';
import type { InkItem } from '../../shared/contract.gen';
import type { Pt } from './geometry';
import {
  addBadge,
  clearAll,
  deleteSelected,
  dragItem,
  newInkState,
  setColour,
  shownItems,
  startDrag,
  textAt,
  undo,
  type Drag,
} from './model';
import type { Rgb } from './tools';

const measure = (text: string, size: number) => text.length * size * 0.5;
const colour: Rgb = [10, 20, 30];

function drag(from: Pt, to: Pt, o: { points?: Pt[]; straight?: boolean } = {}): Drag {
  const d = startDrag(from, o.straight ?? false);
  d.to = to;
  if (o.points) d.points = o.points;
  return d;
}

describe('what a finished drag adds', () => {
  // prettier-ignore
  const cases: [name: string, tool: string, drag: Drag, want: Partial<InkItem> | null][] = [
    ['a rect click adds nothing', 'rect', drag([10, 10], [10, 10]), null],
    ['a rect under 3 px on both axes adds nothing', 'rect', drag([10, 10], [12.9, 7.1]), null],
    ['a rect 3 px wide is a rect', 'rect', drag([10, 10], [13, 10]), { tool: 'rect', a: [10, 10], b: [13, 10] }],
    ['a tall thin ellipse', 'ellipse', drag([0, 0], [1, -40]), { tool: 'ellipse', a: [0, 0], b: [1, -40] }],
    ['a line', 'line', drag([0, 0], [50, 50]), { tool: 'line', a: [0, 0], b: [50, 50] }],
    ['a blur box', 'blur', drag([5, 5], [60, 40]), { tool: 'blur', a: [5, 5], b: [60, 40] }],
    ['a pixelate box', 'pixelate', drag([5, 5], [60, 40]), { tool: 'pixelate' }],
    ['an arrow to the right bends -0.22', 'arrow', drag([0, 0], [80, 20]), { tool: 'arrow', b: [80, 20], bend: -0.22 }],
    ['an arrow to the left bends 0.22', 'arrow', drag([80, 0], [0, 20]), { tool: 'arrow', bend: 0.22 }],
    ['an arrow with Shift: straight', 'arrow', drag([0, 0], [80, 20], { straight: true }), { tool: 'arrow', bend: 0 }],
    ['the straight arrow tool', 'arrow_straight', drag([80, 0], [0, 20]), { tool: 'arrow', bend: 0 }],
    ['a short arrow adds nothing', 'arrow', drag([0, 0], [2, 2]), null],
    ['a pen press without moving adds nothing', 'pen', drag([5, 5], [5, 5]), null],
    [
      'a pen stroke of two points',
      'pen',
      drag([5, 5], [6, 5], { points: [[5, 5], [6, 5]] }),
      { tool: 'pen', pts: [[5, 5], [6, 5]] },
    ],
    [
      'a short marker stroke still counts: points, not distance',
      'marker',
      drag([5, 5], [5.5, 5], { points: [[5, 5], [5.5, 5]] }),
      { tool: 'marker', pts: [[5, 5], [5.5, 5]] },
    ],
    ['a badge is not dragged', 'step', drag([0, 0], [50, 50]), null],
    ['nor is the move tool', 'move', drag([0, 0], [50, 50]), null],
  ];
  it.each(cases)('%s', (_, tool, d, want) => {
    const item = dragItem(tool, d, colour, 6);
    if (want === null) {
      expect(item).toBeNull();
      return;
    }
    expect(item).toMatchObject({ ...want, color: colour, width: 6 });
    // The item has its own colour, not the editor's array.
    expect(item!.color).not.toBe(colour);
  });

  it('sends the keys of each kind and no others', () => {
    const keys = (tool: string, d: Drag) => Object.keys(dragItem(tool, d, colour, 4)!);
    expect(keys('arrow', drag([0, 0], [9, 9]))).toEqual(['tool', 'a', 'b', 'bend', 'color', 'width']);
    expect(keys('rect', drag([0, 0], [9, 9]))).toEqual(['tool', 'a', 'b', 'color', 'width']);
    expect(
      keys(
        'pen',
        drag([0, 0], [9, 9], {
          points: [
            [0, 0],
            [9, 9],
          ],
        }),
      ),
    ).toEqual(['tool', 'pts', 'color', 'width']);
  });
});

describe('badges, undo and clear', () => {
  it('numbers badges from the counter; undo of badge 5 makes the next badge 5', () => {
    const s = newInkState();
    for (let i = 0; i < 5; i++) addBadge(s, [i, i]);
    expect(s.items.map((b) => ('number' in b ? b.number : null))).toEqual([1, 2, 3, 4, 5]);
    expect(s.step).toBe(6);
    expect(undo(s)).toBe(true);
    expect(s.step).toBe(5);
    addBadge(s, [9, 9]);
    expect(s.items.at(-1)).toMatchObject({ tool: 'step', number: 5, center: [9, 9] });
  });

  const badge = (n: number): InkItem => ({ tool: 'step', center: [0, 0], number: n, color: colour, width: 4 });
  const line: InkItem = { tool: 'line', a: [0, 0], b: [5, 5], color: colour, width: 4 };
  it.each([
    ['a badge numbered 5 at step 9', [badge(5)], 9, 5],
    ['a badge numbered 0 (from elsewhere) gives 1', [badge(0)], 4, 1],
    ['a badge under a line: the line goes, the counter stays', [badge(3), line], 7, 7],
    ['an old badge numbered 12 at step 2', [badge(12)], 2, 12],
  ] as const)('undo of %s', (_, items, step, after) => {
    const s = newInkState();
    s.items = structuredClone(items) as unknown as InkItem[];
    s.step = step;
    s.selected = 0;
    expect(undo(s)).toBe(true);
    expect(s.step).toBe(after);
    expect(s.items).toHaveLength(items.length - 1);
    expect(s.selected).toBeNull();
  });

  it('undo with an empty list does nothing', () => {
    const s = newInkState();
    s.step = 4;
    expect(undo(s)).toBe(false);
    expect(s.step).toBe(4);
  });

  it('clear empties the list and starts badges at 1; an empty list is left alone', () => {
    const s = newInkState();
    addBadge(s, [0, 0]);
    addBadge(s, [1, 1]);
    s.selected = 1;
    expect(clearAll(s)).toBe(true);
    expect([s.items, s.step, s.selected]).toEqual([[], 1, null]);
    s.step = 3;
    expect(clearAll(s)).toBe(false);
    expect(s.step).toBe(3);
  });
});

describe('the selection', () => {
  const items = (): InkItem[] => [
    { tool: 'text', pos: [0, 0], content: 'hello', size: 20, color: colour, width: 4 },
    { tool: 'rect', a: [100, 100], b: [200, 200], color: colour, width: 4 },
  ];

  it('delete removes the selected item only', () => {
    const s = newInkState();
    s.items = items();
    expect(deleteSelected(s)).toBe(false);
    s.selected = 0;
    expect(deleteSelected(s)).toBe(true);
    expect(s.items.map((i) => i.tool)).toEqual(['rect']);
    expect(s.selected).toBeNull();
  });

  it.each([
    ['move with a selection recolours it', 'move', 1, true],
    ['move without one only sets the colour', 'move', null, false],
    ['another tool never recolours', 'pen', 1, false],
  ] as const)('colour: %s', (_, tool, selected, recoloured) => {
    const s = newInkState();
    s.items = items();
    s.tool = tool;
    s.selected = selected;
    expect(setColour(s, [1, 2, 3])).toBe(recoloured);
    expect(s.colour).toEqual([1, 2, 3]);
    expect(s.items[1].color).toEqual(recoloured ? [1, 2, 3] : colour);
  });

  it('finds a text only when it is the topmost item there', () => {
    const s = newInkState();
    s.items = items();
    expect(textAt(s, [10, 10], measure)).toBe(0);
    expect(textAt(s, [150, 150], measure)).toBeNull();
    s.items.push({ tool: 'rect', a: [0, 0], b: [30, 30], color: colour, width: 4 });
    expect(textAt(s, [10, 10], measure)).toBeNull();
  });

  it('the core is sent the list without the lifted item', () => {
    const s = newInkState();
    s.items = items();
    expect(shownItems(s)).toEqual(items());
    s.lifted = 0;
    expect(shownItems(s).map((i) => i.tool)).toEqual(['rect']);
  });
});
