// The pointer on the canvas: drawing with a tool, moving and selecting with
// the move tool (a press on nothing drags the picture out), badges, the
// picker, and text placed or opened for change with a press or a double one.

import { isDrawingTool } from '../../shared/tools';
import type { EditorContext } from './context';
import { hitTest, movedItem } from './geometry';
import { addBadge, dragItem, setColour, startDrag, textAt } from './model';
import type { TextEditing } from './text';
import { TEXT, isFreehand } from './tools';

export function mountPointer(ed: EditorContext, text: TextEditing): void {
  const { s, host, measure, canvas } = ed;
  const { ink, preview } = ed.parts;
  const doc = ink.ownerDocument;

  /** The picture's colour under the pointer becomes the colour (and the selected item's with the move tool). */
  function pick(e: PointerEvent): void {
    const r = ink.getBoundingClientRect();
    const n = preview.naturalWidth;
    const h = preview.naturalHeight;
    try {
      if (!(n > 0) || !(h > 0) || !(r.width > 0)) throw new Error('no picture');
      const x = Math.min(n - 1, Math.max(0, Math.round(((e.clientX - r.left) * n) / r.width)));
      const y = Math.min(h - 1, Math.max(0, Math.round(((e.clientY - r.top) * n) / r.width)));
      const scratch = doc.createElement('canvas');
      scratch.width = scratch.height = 1;
      const c = scratch.getContext('2d', { willReadFrequently: true });
      if (!c) throw new Error('no context');
      c.drawImage(preview, x, y, 1, 1, 0, 0, 1, 1);
      const px = c.getImageData(0, 0, 1, 1).data;
      if (setColour(s, [px[0], px[1], px[2]])) ed.commit();
      ed.marks();
    } catch {
      host.setStatus(TEXT.pickFailed);
    }
  }

  ink.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    // No focus change or text selection from a press on the picture.
    e.preventDefault();
    if (text.isOpen) {
      // The second press of a double press is the one that opened the field.
      if (e.detail < 2) text.finish();
      return;
    }
    const p = canvas.pointAt(e);
    if (!p || s.drag) return;
    switch (s.tool) {
      case 'picker':
        pick(e);
        return;
      case 'text': {
        const i = textAt(s, p, measure);
        if (i !== null) text.edit(i);
        else text.create(p);
        return;
      }
      case 'move': {
        const i = hitTest(s.items, p, measure);
        s.selected = i;
        if (i === null) {
          ed.marks();
          ed.paint();
          host.startDragOut();
          return;
        }
        ink.setPointerCapture(e.pointerId);
        s.drag = startDrag(p, e.shiftKey);
        ed.lift(i);
        ed.marks();
        ed.paint();
        return;
      }
      case 'step': {
        addBadge(s, p);
        ed.commit(s.items[s.items.length - 1]);
        return;
      }
      default:
        if (!isDrawingTool(s.tool)) return;
        ink.setPointerCapture(e.pointerId);
        s.drag = startDrag(p, e.shiftKey);
        ed.paint();
    }
  });

  ink.addEventListener('pointermove', (e) => {
    const d = s.drag;
    if (!d) return;
    // Fast strokes: the points the browser merged into this event too.
    const events = isFreehand(s.tool) && typeof e.getCoalescedEvents === 'function' ? e.getCoalescedEvents() : [];
    for (const ev of events.length > 0 ? events : [e]) {
      const p = canvas.pointAt(ev);
      if (!p) continue;
      d.to = p;
      if (isFreehand(s.tool)) d.points.push(p);
    }
    d.straight = e.shiftKey;
    ed.paint();
  });

  ink.addEventListener('pointerup', (e) => {
    const d = s.drag;
    if (!d || e.button !== 0) return;
    const p = canvas.pointAt(e);
    if (p) d.to = p;
    s.drag = null;
    if (s.tool === 'move' && s.lifted !== null) {
      const i = s.lifted;
      const item = s.items[i];
      if (item) s.items[i] = movedItem(item, d.to[0] - d.from[0], d.to[1] - d.from[1]);
      ed.commit(s.items[i]);
      return;
    }
    const item = dragItem(s.tool, d, s.colour, s.width);
    if (!item) {
      ed.paint();
      return;
    }
    s.items.push(item);
    ed.commit(item);
  });

  ink.addEventListener('pointercancel', () => {
    if (!s.drag) return;
    s.drag = null;
    // A lifted item goes back where it was: the core must have it again.
    if (s.lifted !== null) ed.commit(s.items[s.lifted]);
    else ed.paint();
  });

  ink.addEventListener('dblclick', (e) => {
    if (text.isOpen || s.drag) return;
    const p = canvas.pointAt(e);
    const i = p ? textAt(s, p, measure) : null;
    if (i !== null) text.edit(i);
  });
}
