// Where things are: the pointer on the canvas against the shot's pixels (the
// ink list lives in shot pixels, so items stay on the picture's content when
// padding, scale or crop change), the boxes items take for hit testing and
// the selection frame, and the shape of an arrow as the core draws it. Pure.

import type { InkItem, Placement, Point } from '../../shared/contract.gen';

export type Pt = [number, number];

/** A rectangle by its edges. */
export interface Bounds {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/** The drawing canvas on the screen: its left and top edge and its width (C). */
export interface CanvasBox {
  left: number;
  top: number;
  width: number;
}

/** Width of a line of text in shot pixels at a font size in shot pixels. */
export type Measure = (text: string, size: number) => number;

/**
 * The shot pixel under a pointer, or null when there is none to say: no
 * placement yet, no picture loaded (natural width N of 0), or a placement
 * that puts the shot on less than a pixel.
 */
export function shotPoint(
  clientX: number,
  clientY: number,
  canvas: CanvasBox,
  natural: number,
  placement: Placement | null,
): Pt | null {
  if (!placement || !(natural > 0) || !(canvas.width > 0)) return null;
  const [dx, dy, dw, dh] = placement.dest;
  const [sx, sy, sw, sh] = placement.src;
  if (!(dw >= 1) || !(dh >= 1)) return null;
  const r = ((clientX - canvas.left) * natural) / canvas.width;
  const q = ((clientY - canvas.top) * natural) / canvas.width;
  return [sx + ((r - dx) * sw) / dw, sy + ((q - dy) * sh) / dh];
}

/** A shot point on the canvas, in screen pixels from its top-left corner. */
export function screenPoint(p: readonly number[], placement: Placement, canvasWidth: number, natural: number): Pt {
  const [dx, dy, dw, dh] = placement.dest;
  const [sx, sy, sw, sh] = placement.src;
  const k = canvasWidth / natural;
  return [(dx + ((p[0] - sx) * dw) / sw) * k, (dy + ((p[1] - sy) * dh) / sh) * k];
}

/** Preview pixels per shot pixel. */
export function renderScale(placement: Placement): number {
  const sw = placement.src[2];
  return sw > 0 ? placement.dest[2] / sw : 1;
}

/** Screen pixels per shot pixel. */
export function zoom(placement: Placement, canvasWidth: number, natural: number): number {
  return (renderScale(placement) * canvasWidth) / natural;
}

/** The size a new text starts at for a stroke width: five times the width, within 12…96. */
export function textSize(width: number): number {
  return Math.min(96, Math.max(10, 5 * width, 12));
}

/** The control point of an arrow's shaft, as the core computes it. */
export function arrowControl(a: readonly number[], b: readonly number[], bend: number): Pt {
  return [(a[0] + b[0]) / 2 - (b[1] - a[1]) * bend, (a[1] + b[1]) / 2 + (b[0] - a[0]) * bend];
}

/** The bend a dragged arrow gets: none when straight, else curving to the pointing side. */
export function arrowBend(a: readonly number[], b: readonly number[], straight: boolean): number {
  if (straight) return 0;
  return b[0] >= a[0] ? -0.22 : 0.22;
}

function extent(points: readonly (readonly number[])[], margin: number): Bounds {
  let x0 = Infinity,
    y0 = Infinity,
    x1 = -Infinity,
    y1 = -Infinity;
  for (const p of points) {
    x0 = Math.min(x0, p[0]);
    y0 = Math.min(y0, p[1]);
    x1 = Math.max(x1, p[0]);
    y1 = Math.max(y1, p[1]);
  }
  return { x0: x0 - margin, y0: y0 - margin, x1: x1 + margin, y1: y1 + margin };
}

/** The box an item takes, in shot pixels, with room for its stroke and for the pointer. */
export function itemBounds(item: InkItem, measure: Measure): Bounds {
  const t = item.width * 0.5 + 8;
  switch (item.tool) {
    case 'pen':
    case 'marker':
      return extent(item.pts, t);
    case 'text': {
      const [x, y] = item.pos;
      return { x0: x - t, y0: y - t, x1: x + measure(item.content, item.size) + t, y1: y + 1.2 * item.size + t };
    }
    case 'step': {
      const r = Math.max(item.width, 18) + 4;
      const [x, y] = item.center;
      return { x0: x - r, y0: y - r, x1: x + r, y1: y + r };
    }
    case 'arrow': {
      const c = arrowControl(item.a, item.b, item.bend ?? 0);
      const mid: Pt = [
        0.25 * item.a[0] + 0.5 * c[0] + 0.25 * item.b[0],
        0.25 * item.a[1] + 0.5 * c[1] + 0.25 * item.b[1],
      ];
      return extent([item.a, item.b, mid], t);
    }
    default:
      return extent([item.a, item.b], t);
  }
}

const inside = (b: Bounds, p: readonly number[]) => p[0] >= b.x0 && p[0] <= b.x1 && p[1] >= b.y0 && p[1] <= b.y1;

/** The index of the topmost item whose box holds the point, or null. */
export function hitTest(items: readonly InkItem[], p: readonly number[], measure: Measure): number | null {
  for (let i = items.length - 1; i >= 0; i--) if (inside(itemBounds(items[i], measure), p)) return i;
  return null;
}

const shift = (p: Point, dx: number, dy: number): Point => [p[0] + dx, p[1] + dy];

/** A copy of an item with every point of it moved by (dx, dy). */
export function movedItem(item: InkItem, dx: number, dy: number): InkItem {
  const copy = structuredClone(item);
  if ('pts' in copy) copy.pts = copy.pts.map((p) => shift(p, dx, dy));
  if ('a' in copy) {
    copy.a = shift(copy.a, dx, dy);
    copy.b = shift(copy.b, dx, dy);
  }
  if ('pos' in copy) copy.pos = shift(copy.pos, dx, dy);
  if ('center' in copy) copy.center = shift(copy.center, dx, dy);
  return copy;
}

/** How a quick arrow is drawn on the screen: the shaft's end and the head's triangle. */
export interface ArrowShape {
  /** The shaft's control point; null for a straight shaft. */
  control: Pt | null;
  /** Where the shaft stops, short of the tip so that its round cap stays under the head. */
  shaftEnd: Pt;
  /** Tip, then the two back corners. */
  head: [Pt, Pt, Pt];
}

/**
 * An arrow from a to b in screen pixels. `unit` is the stroke width in
 * preview pixels and `toScreen` the screen pixels per preview pixel (C / N):
 * the head is as long as the core makes it, but never more than 0.6 of the
 * arrow. Null when the tip sits on the point the head would turn from.
 */
export function arrowShape(
  a: readonly number[],
  b: readonly number[],
  bend: number,
  unit: number,
  toScreen: number,
): ArrowShape | null {
  const straight = Math.abs(bend) < 0.001;
  const control = straight ? null : arrowControl(a, b, bend);
  const from = control ?? a;
  const ux = b[0] - from[0],
    uy = b[1] - from[1];
  const len = Math.hypot(ux, uy);
  if (len < 0.01) return null;
  const dx = ux / len,
    dy = uy / len;
  const u = Math.max(1, unit);
  const d = Math.min(Math.min(3.2 * u + 8, 80) * toScreen, 0.6 * Math.hypot(b[0] - a[0], b[1] - a[1]));
  const back: Pt = [b[0] - d * dx, b[1] - d * dy];
  const nx = -dy,
    ny = dx;
  return {
    control,
    shaftEnd: [b[0] - 0.7 * d * dx, b[1] - 0.7 * d * dy],
    head: [
      [b[0], b[1]],
      [back[0] + 0.55 * d * nx, back[1] + 0.55 * d * ny],
      [back[0] - 0.55 * d * nx, back[1] - 0.55 * d * ny],
    ],
  };
}
