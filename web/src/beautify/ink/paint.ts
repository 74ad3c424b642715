// Quick drawing on the editor's canvas: the item under the pointer while the
// mouse is down, and the selection frame. It only has to look like the
// core's render closely enough until that render arrives; the picture that
// is exported is always the core's.

import type { InkItem, Placement } from '../../shared/contract.gen';
import { arrowShape, renderScale, screenPoint, type Bounds, type Measure, type Pt } from './geometry';

/** The font the pages measure and draw text with. */
export const FONT_FAMILY = '"Segoe UI Variable Text", "Segoe UI", "Inter", sans-serif';
export const ACCENT = '#0d99ff';

/** Text widths as the canvas draws them, or a rough guess where there is no canvas to ask. */
export function textMeasure(doc: Document): Measure {
  const ctx = doc.createElement('canvas').getContext('2d');
  return (text, size) => {
    if (!ctx) return [...text].length * size * 0.55;
    ctx.font = `${size}px ${FONT_FAMILY}`;
    return ctx.measureText(text).width;
  };
}

/** How shot pixels land on the canvas: the preview's placement, the canvas width C and the picture's width N. */
export interface View {
  placement: Placement;
  canvasWidth: number;
  natural: number;
}

const css = (c: readonly number[]) => `rgb(${c[0]}, ${c[1]}, ${c[2]})`;

export function paintItem(ctx: CanvasRenderingContext2D, item: InkItem, view: View): void {
  const at = (p: readonly number[]): Pt => screenPoint(p, view.placement, view.canvasWidth, view.natural);
  const z = (renderScale(view.placement) * view.canvasWidth) / view.natural;
  ctx.save();
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.strokeStyle = css(item.color);
  ctx.fillStyle = css(item.color);
  ctx.lineWidth = Math.max(1, item.width * z);
  switch (item.tool) {
    case 'pen':
    case 'marker': {
      if (item.tool === 'marker') {
        ctx.globalAlpha = 0.35;
        ctx.lineWidth = Math.max(1, Math.max(item.width, 10) * z);
      }
      ctx.beginPath();
      item.pts.forEach((p, i) => {
        const [x, y] = at(p);
        if (i === 0) ctx.moveTo(x, y);
        else ctx.lineTo(x, y);
      });
      ctx.stroke();
      break;
    }
    case 'text': {
      const [x, y] = at(item.pos);
      ctx.font = `${item.size * z}px ${FONT_FAMILY}`;
      ctx.textBaseline = 'top';
      ctx.fillText(item.content, x, y);
      break;
    }
    case 'step': {
      const [x, y] = at(item.center);
      const r = 20 * z;
      ctx.beginPath();
      ctx.arc(x, y, r, 0, Math.PI * 2);
      ctx.fill();
      ctx.fillStyle = '#fff';
      ctx.font = `600 ${r}px ${FONT_FAMILY}`;
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText(String(item.number), x, y);
      break;
    }
    case 'line': {
      const [ax, ay] = at(item.a);
      const [bx, by] = at(item.b);
      ctx.beginPath();
      ctx.moveTo(ax, ay);
      ctx.lineTo(bx, by);
      ctx.stroke();
      break;
    }
    case 'rect': {
      const [ax, ay] = at(item.a);
      const [bx, by] = at(item.b);
      ctx.strokeRect(Math.min(ax, bx), Math.min(ay, by), Math.abs(bx - ax), Math.abs(by - ay));
      break;
    }
    case 'ellipse': {
      const [ax, ay] = at(item.a);
      const [bx, by] = at(item.b);
      ctx.beginPath();
      ctx.ellipse((ax + bx) / 2, (ay + by) / 2, Math.abs(bx - ax) / 2, Math.abs(by - ay) / 2, 0, 0, Math.PI * 2);
      ctx.stroke();
      break;
    }
    case 'blur':
    case 'pixelate': {
      const [ax, ay] = at(item.a);
      const [bx, by] = at(item.b);
      const x = Math.min(ax, bx),
        y = Math.min(ay, by),
        w = Math.abs(bx - ax),
        h = Math.abs(by - ay);
      ctx.fillStyle = 'rgba(255, 255, 255, 0.16)';
      ctx.fillRect(x, y, w, h);
      ctx.strokeStyle = '#fff';
      ctx.lineWidth = 1;
      ctx.setLineDash([5, 4]);
      ctx.strokeRect(x, y, w, h);
      break;
    }
    case 'arrow': {
      const a = at(item.a);
      const b = at(item.b);
      const shape = arrowShape(
        a,
        b,
        item.bend ?? 0,
        item.width * renderScale(view.placement),
        view.canvasWidth / view.natural,
      );
      if (!shape) break;
      ctx.beginPath();
      ctx.moveTo(a[0], a[1]);
      if (shape.control) ctx.quadraticCurveTo(shape.control[0], shape.control[1], shape.shaftEnd[0], shape.shaftEnd[1]);
      else ctx.lineTo(shape.shaftEnd[0], shape.shaftEnd[1]);
      ctx.stroke();
      ctx.beginPath();
      ctx.moveTo(...shape.head[0]);
      ctx.lineTo(...shape.head[1]);
      ctx.lineTo(...shape.head[2]);
      ctx.closePath();
      ctx.fill();
      break;
    }
  }
  ctx.restore();
}

/** The dashed frame around a selected item's box (shot pixels). */
export function paintFrame(ctx: CanvasRenderingContext2D, b: Bounds, view: View): void {
  const [x0, y0] = screenPoint([b.x0, b.y0], view.placement, view.canvasWidth, view.natural);
  const [x1, y1] = screenPoint([b.x1, b.y1], view.placement, view.canvasWidth, view.natural);
  ctx.save();
  ctx.strokeStyle = ACCENT;
  ctx.lineWidth = 1;
  ctx.setLineDash([4, 3]);
  // On half pixels, so that a one-pixel line stays one pixel.
  ctx.strokeRect(Math.round(x0) + 0.5, Math.round(y0) + 0.5, Math.round(x1 - x0), Math.round(y1 - y0));
  ctx.restore();
}
