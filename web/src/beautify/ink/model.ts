// The editor's state and the edits made to it: what a finished drag adds, a
// badge, undo, clear, deleting and recolouring the selection. Pure; each edit
// says whether it changed the list, and the editor then commits.

import type { InkItem, Point } from '../../shared/contract.gen';
import { arrowBend, hitTest, type Measure, type Pt } from './geometry';
import {
  DEFAULT_COLOUR,
  DEFAULT_PALETTE,
  DEFAULT_TOOL,
  DEFAULT_WIDTH,
  isDragShape,
  isFreehand,
  type Rgb,
} from './tools';

/** A press held down and moved: in shot pixels. */
export interface Drag {
  from: Pt;
  to: Pt;
  /** Every point the pointer went through (pen and marker). */
  points: Pt[];
  /** Shift is held: arrows come out straight. */
  straight: boolean;
}

export interface InkState {
  items: InkItem[];
  tool: string;
  colour: Rgb;
  width: number;
  /** The number the next badge gets. */
  step: number;
  selected: number | null;
  palette: Rgb[];
  drag: Drag | null;
  /** The item taken out of the core's picture while it is moved or edited. */
  lifted: number | null;
}

export function newInkState(): InkState {
  return {
    items: [],
    tool: DEFAULT_TOOL,
    colour: [...DEFAULT_COLOUR],
    width: DEFAULT_WIDTH,
    step: 1,
    selected: null,
    palette: DEFAULT_PALETTE.map((c): Rgb => [...c]),
    drag: null,
    lifted: null,
  };
}

/** A drag begun at a point. */
export function startDrag(p: Pt, straight: boolean): Drag {
  return { from: [...p], to: [...p], points: [[...p]], straight };
}

/** Less than this many shot pixels on both axes is a click, not a shape. */
export const MIN_SHAPE_DRAG = 3;

const point = (p: Pt): Point => [p[0], p[1]];

/** What a drag with a tool looks like so far, shown while the mouse is down; null for tools that drag nothing. */
export function draftItem(tool: string, drag: Drag, colour: Rgb, width: number): InkItem | null {
  const color: Rgb = [...colour];
  if (isFreehand(tool)) return { tool: tool as 'pen' | 'marker', pts: drag.points.map(point), color, width };
  if (!isDragShape(tool)) return null;
  const { from, to } = drag;
  if (tool === 'arrow' || tool === 'arrow_straight') {
    const bend = arrowBend(from, to, drag.straight || tool === 'arrow_straight');
    return { tool: 'arrow', a: point(from), b: point(to), bend, color, width };
  }
  const box = tool as 'line' | 'rect' | 'ellipse' | 'blur' | 'pixelate';
  return { tool: box, a: point(from), b: point(to), color, width };
}

/**
 * The item a finished drag adds, or null when it adds none: a stroke needs
 * two points, a shape a drag of at least 3 shot pixels on one axis.
 */
export function dragItem(tool: string, drag: Drag, colour: Rgb, width: number): InkItem | null {
  if (isFreehand(tool) && drag.points.length < 2) return null;
  const { from, to } = drag;
  if (isDragShape(tool) && Math.abs(to[0] - from[0]) < MIN_SHAPE_DRAG && Math.abs(to[1] - from[1]) < MIN_SHAPE_DRAG)
    return null;
  return draftItem(tool, drag, colour, width);
}

/** Adds a numbered badge at a point; the counter moves on. */
export function addBadge(s: InkState, center: Pt): void {
  s.items.push({ tool: 'step', center: point(center), number: s.step, color: [...s.colour], width: s.width });
  s.step += 1;
}

const isBadge = (item: InkItem): item is Extract<InkItem, { center: Point }> => item.tool === 'step';

/** Takes back the last item; a badge taken back gives its number to the next one. */
export function undo(s: InkState): boolean {
  const last = s.items.pop();
  if (!last) return false;
  if (isBadge(last)) s.step = Math.max(1, last.number);
  s.selected = null;
  return true;
}

/** Empties the list and starts the badges from 1 again. */
export function clearAll(s: InkState): boolean {
  if (s.items.length === 0) return false;
  s.items = [];
  s.selected = null;
  s.step = 1;
  return true;
}

export function deleteSelected(s: InkState): boolean {
  if (s.selected === null || !s.items[s.selected]) return false;
  s.items.splice(s.selected, 1);
  s.selected = null;
  return true;
}

/** Sets the colour; with the move tool the selected item takes it too (true then). */
export function setColour(s: InkState, colour: Rgb): boolean {
  s.colour = [...colour];
  const item = s.tool === 'move' && s.selected !== null ? s.items[s.selected] : undefined;
  if (!item) return false;
  item.color = [...colour];
  return true;
}

/** The text item under a point, if the topmost item there is one. */
export function textAt(s: InkState, p: Pt, measure: Measure): number | null {
  const i = hitTest(s.items, p, measure);
  if (i === null) return null;
  const t = s.items[i].tool;
  return t === 'text' ? i : null;
}

/** The list as the core should have it now: without the lifted item. */
export function shownItems(s: InkState): InkItem[] {
  return s.lifted === null ? s.items : s.items.filter((_, i) => i !== s.lifted);
}
