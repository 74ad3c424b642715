// The drawing tools of the overlay's toolbar, listed once for every page:
// the beautify page's ink editor draws with them, the settings page offers
// them as the tool at start and groups the drawing bar by them.

import type { TOOLBAR_ITEMS } from './contract.gen';

/** A ToolbarKey of the core's drawing bar (the table's items with bar "tool"). */
export type DrawingBarKey = Extract<(typeof TOOLBAR_ITEMS)[number], { bar: 'tool' }>['key'];

/**
 * How a tool makes its item: along the pointer's path (freehand), dragged
 * from one corner to the other (shape, and cover for those that hide what
 * is under them), placed where the pointer goes down (text, badge).
 */
export type ToolKind = 'freehand' | 'shape' | 'cover' | 'text' | 'badge';

/** The drawing tools, in the order of the core's table. */
export const DRAWING_TOOLS = [
  { key: 'pen', kind: 'freehand' },
  { key: 'marker', kind: 'freehand' },
  { key: 'line', kind: 'shape' },
  { key: 'arrow', kind: 'shape' },
  { key: 'arrow_straight', kind: 'shape' },
  { key: 'rect', kind: 'shape' },
  { key: 'ellipse', kind: 'shape' },
  { key: 'text', kind: 'text' },
  { key: 'step', kind: 'badge' },
  { key: 'blur', kind: 'cover' },
  { key: 'pixelate', kind: 'cover' },
] as const satisfies readonly { key: DrawingBarKey; kind: ToolKind }[];

export type DrawingTool = (typeof DRAWING_TOOLS)[number]['key'];

/** The drawing tools that make their items one of these ways. */
export function toolsOfKind(...kinds: readonly ToolKind[]): DrawingTool[] {
  return DRAWING_TOOLS.filter((t) => kinds.includes(t.kind)).map((t) => t.key);
}

export const isDrawingTool = (key: string): key is DrawingTool => DRAWING_TOOLS.some((t) => t.key === key);

/** The tools the overlay may start with: moving, or any drawing tool. */
export const START_TOOLS: readonly DrawingBarKey[] = ['move', ...DRAWING_TOOLS.map((t) => t.key)];
