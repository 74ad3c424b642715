// The canvas laid over the picture: sized to it, told where each preview put
// the shot, finding the shot point under the pointer, and drawing what the
// picture does not show yet: items on their way to the core, the item being
// drawn or moved, the selection frame.

import type { InkItem, Placement } from '../../shared/contract.gen';
import { itemBounds, movedItem, shotPoint, type Measure, type Pt } from './geometry';
import { draftItem, type InkState } from './model';
import { paintFrame, paintItem, type View } from './paint';

export interface InkCanvas {
  /** The placement of the last preview. */
  readonly placement: Placement | null;
  /** How shot pixels land on the canvas now; null while nothing is laid out. */
  view(): View | null;
  /** The shot point under a pointer position. */
  pointAt(e: { clientX: number; clientY: number }): Pt | null;
  /** Lays the canvas over the picture: a new placement, or none when only the window changed. */
  layout(next?: Placement | null): void;
  /** An item committed but maybe not in the picture yet: drawn here until `clearGhosts`. */
  ghost(item: InkItem): void;
  clearGhosts(): void;
  /** Draws everything anew; the selection frame only when `frame`. */
  paint(frame: boolean): void;
}

export function inkCanvas(ink: HTMLCanvasElement, preview: HTMLImageElement, s: InkState, measure: Measure): InkCanvas {
  const win = ink.ownerDocument.defaultView as Window;
  let placement: Placement | null = null;
  // The width of the picture the placement belongs to. The image element
  // forgets it while the next picture loads, and strokes go on meanwhile.
  let natural = 0;
  let dpr = 1;
  // Items committed but maybe not in the picture yet: drawn on the canvas
  // until the picture asked for after them is shown, so nothing blinks away
  // between the pointer going up and the core's render arriving.
  let ghosts: InkItem[] = [];

  // The picker reads the picture's pixels: the preview scheme allows that
  // when the picture is asked for as a cross-origin one.
  preview.crossOrigin = 'anonymous';
  // The canvas is the picture's surface: no scrolling or zooming gestures.
  ink.style.touchAction = 'none';
  const ctx = ink.getContext('2d');

  function view(): View | null {
    const canvasWidth = ink.getBoundingClientRect().width;
    if (!placement || !(natural > 0) || !(canvasWidth > 0)) return null;
    return { placement, canvasWidth, natural };
  }

  function pointAt(e: { clientX: number; clientY: number }): Pt | null {
    const r = ink.getBoundingClientRect();
    return shotPoint(e.clientX, e.clientY, { left: r.left, top: r.top, width: r.width }, natural, placement);
  }

  function layout(next?: Placement | null): void {
    if (next) {
      placement = next;
      natural = preview.naturalWidth;
    }
    ink.style.left = `${preview.offsetLeft}px`;
    ink.style.top = `${preview.offsetTop}px`;
    ink.style.width = `${preview.offsetWidth}px`;
    ink.style.height = `${preview.offsetHeight}px`;
    dpr = win.devicePixelRatio > 0 ? win.devicePixelRatio : 1;
    const w = Math.round(preview.offsetWidth * dpr);
    const h = Math.round(preview.offsetHeight * dpr);
    if (ink.width !== w) ink.width = w;
    if (ink.height !== h) ink.height = h;
  }

  function paint(frame: boolean): void {
    if (!ctx) return;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, ink.width, ink.height);
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    const v = view();
    if (!v) return;
    for (const g of ghosts) {
      const i = s.items.indexOf(g);
      if (i >= 0 && i !== s.lifted) paintItem(ctx, g, v);
    }
    const d = s.drag;
    if (d) {
      if (s.tool === 'move' && s.lifted !== null) {
        const item = s.items[s.lifted];
        if (item) paintItem(ctx, movedItem(item, d.to[0] - d.from[0], d.to[1] - d.from[1]), v);
      } else {
        const item = draftItem(s.tool, d, s.colour, s.width);
        if (item) paintItem(ctx, item, v);
      }
    } else if (s.selected !== null && frame) {
      const item = s.items[s.selected];
      if (item) paintFrame(ctx, itemBounds(item, measure), v);
    }
  }

  return {
    get placement() {
      return placement;
    },
    view,
    pointAt,
    layout,
    ghost: (item) => void ghosts.push(item),
    clearGhosts: () => {
      ghosts = [];
    },
    paint,
  };
}
