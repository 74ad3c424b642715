// The ink editor: the drawing toolbar over the picture and the canvas laid
// on it. It owns the ink list while the page lives and, after every change,
// sends the whole list to the core and asks the page for a new picture; the
// picture shows the committed ink, the canvas only what is being drawn.
//
// The page gives the editor the toolbar element, the drawing canvas and the
// preview image, and what it may do (call the core, refresh the preview, say
// something in the status line, start a drag out of the window); the editor
// gives the page its layout call (with each preview's placement, or with none
// after a resize), its count of ink lists sent, and its build step.

import './ink.css';
import type { InkItem, Placement, Point } from '../../shared/contract.gen';
import { hasIcon } from '../../shared/icons';
import type { InvokeFn } from '../../shared/invoke';
import { isEditable } from '../state';
import {
  hitTest,
  itemBounds,
  movedItem,
  screenPoint,
  shotPoint,
  textSize,
  zoom,
  type Measure,
  type Pt,
} from './geometry';
import {
  addBadge,
  clearAll,
  deleteSelected,
  dragItem,
  draftItem,
  newInkState,
  setColour,
  shownItems,
  startDrag,
  textAt,
  undo,
} from './model';
import { FONT_FAMILY, paintFrame, paintItem, type View } from './paint';
import { inkSender } from './sender';
import { openTextField, type TextField } from './textfield';
import { toolbarView } from './toolbar';
import { TEXT, cursorFor, isDrawingTool, isFreehand, planToolbar, type Rgb } from './tools';

export interface InkHost {
  invoke: InvokeFn;
  /** Asks for a new picture; settles once the picture asked for is shown. */
  refreshPreview(): Promise<void> | void;
  setStatus(text: string): void;
  startDragOut(): void;
}

export interface InkParts {
  tools: HTMLElement;
  ink: HTMLCanvasElement;
  preview: HTMLImageElement;
}

export interface InkEditor {
  /** Builds the toolbar from the core's item table and the configuration. */
  build(): Promise<void>;
  /** Lays the canvas over the picture: a new placement, or none when only the window changed. */
  layout(placement?: Placement | null): void;
  /** Ink lists sent to the core so far. */
  readonly sent: number;
  /** Settles once the core has every list sent so far: what it composes then has all the ink. */
  idle(): Promise<void>;
  /** The placement of the last preview. */
  readonly placement: Placement | null;
}

type TextItem = Extract<InkItem, { content: string }>;

/** The open text field: the item it edits (null for a new text) and where a new one goes. */
interface Editing {
  field: TextField;
  index: number | null;
  pos: Point;
  size: number;
}

export function inkEditor(parts: InkParts, host: InkHost): InkEditor {
  const { ink, preview } = parts;
  const doc = ink.ownerDocument;
  const win = doc.defaultView as Window;
  const s = newInkState();
  let placement: Placement | null = null;
  // The width of the picture the placement belongs to. The image element
  // forgets it while the next picture loads, and strokes go on meanwhile.
  let natural = 0;
  let dpr = 1;
  let editing: Editing | null = null;
  // Items committed but maybe not in the picture yet: drawn on the canvas
  // until the picture asked for after them is shown, so nothing blinks away
  // between the pointer going up and the core's render arriving.
  let ghosts: InkItem[] = [];
  let commits = 0;

  // The picker reads the picture's pixels: the preview scheme allows that
  // when the picture is asked for as a cross-origin one.
  preview.crossOrigin = 'anonymous';
  // The canvas is the picture's surface: no scrolling or zooming gestures.
  ink.style.touchAction = 'none';
  const ctx = ink.getContext('2d');

  const measureCtx = doc.createElement('canvas').getContext('2d');
  const measure: Measure = (text, size) => {
    if (!measureCtx) return [...text].length * size * 0.55;
    measureCtx.font = `${size}px ${FONT_FAMILY}`;
    return measureCtx.measureText(text).width;
  };

  const sender = inkSender(
    (items) => host.invoke('beautify_set_ink', { items }),
    (text) => host.setStatus(text),
  );

  function view(): View | null {
    const canvasWidth = ink.getBoundingClientRect().width;
    if (!placement || !(natural > 0) || !(canvasWidth > 0)) return null;
    return { placement, canvasWidth, natural };
  }

  function pointAt(e: { clientX: number; clientY: number }): Pt | null {
    const r = ink.getBoundingClientRect();
    return shotPoint(e.clientX, e.clientY, { left: r.left, top: r.top, width: r.width }, natural, placement);
  }

  // ---- what the canvas and the toolbar show ---------------------------------------

  function paint(): void {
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
    } else if (s.selected !== null && !editing) {
      const item = s.items[s.selected];
      if (item) paintFrame(ctx, itemBounds(item, measure), v);
    }
  }

  const toolbar = toolbarView(parts.tools, {
    pressed,
    colour: (c: Rgb) => {
      if (setColour(s, c)) commit(s.selected === null ? undefined : s.items[s.selected]);
      marks();
    },
    width: (w: number) => {
      s.width = w;
      marks();
    },
  });

  function marks(): void {
    toolbar.mark({
      tool: s.tool,
      colour: s.colour,
      width: s.width,
      palette: s.palette,
      hasSelection: s.selected !== null,
      hasItems: s.items.length > 0,
    });
    ink.style.cursor = s.drag && s.tool === 'move' ? 'grabbing' : cursorFor(s.tool);
  }

  // ---- talking to the core ----------------------------------------------------------

  /** Takes an item out of the core's picture while the editor shows it itself. */
  function lift(index: number): void {
    s.lifted = index;
    void sender.send(shownItems(s)).then((ok) => (ok ? host.refreshPreview() : undefined));
  }

  /** Hands the whole list to the core and asks for the picture; `drawn` stays on the canvas until it is there. */
  function commit(drawn?: InkItem): void {
    s.lifted = null;
    const mine = ++commits;
    if (drawn) ghosts.push(drawn);
    // The picture is asked for once the core has the list, or it could show the one before.
    void sender
      .send(s.items)
      .then((ok) => (ok ? host.refreshPreview() : undefined))
      .then(() => {
        if (mine !== commits) return;
        ghosts = [];
        paint();
      });
    marks();
    paint();
  }

  // ---- text ---------------------------------------------------------------------------

  function placeField(): void {
    const v = view();
    if (!editing || !v) return;
    const [x, y] = screenPoint(editing.pos, v.placement, v.canvasWidth, v.natural);
    editing.field.place(ink.offsetLeft + x, ink.offsetTop + y, zoom(v.placement, v.canvasWidth, v.natural));
  }

  function openField(index: number | null, pos: Point, content: string, size: number, colour: Rgb): void {
    const parent = ink.parentElement;
    if (!parent) return;
    const field = openTextField({
      parent,
      text: content,
      isNew: index === null,
      size,
      colour,
      measure,
      closed: (save, text) => fieldClosed(save, text),
    });
    editing = { field, index, pos, size };
    placeField();
    paint();
  }

  function fieldClosed(save: boolean, text: string): void {
    const was = editing;
    editing = null;
    if (!was) return;
    if (was.index === null) {
      if (!save || text === '') {
        paint();
        return;
      }
      const item: TextItem = {
        tool: 'text',
        pos: was.pos,
        content: text,
        size: was.size,
        color: [...s.colour],
        width: s.width,
      };
      s.items.push(item);
      commit(item);
      return;
    }
    const item = s.items[was.index] as TextItem | undefined;
    if (save && item && text === '') {
      s.items.splice(was.index, 1);
      s.selected = null;
    } else if (save && item) {
      item.content = text;
    }
    commit(item && s.items.includes(item) ? item : undefined);
  }

  function editText(index: number): void {
    const item = s.items[index] as TextItem | undefined;
    if (!item) return;
    s.selected = index;
    lift(index);
    marks();
    openField(index, [...item.pos], item.content, item.size, [...item.color] as Rgb);
  }

  function newText(p: Pt): void {
    openField(null, [p[0], p[1]], '', textSize(s.width), [...s.colour]);
  }

  const finishField = () => editing?.field.close(true);

  // ---- toolbar ------------------------------------------------------------------------

  function pressed(key: string): void {
    finishField();
    if (key === 'clear') {
      if (clearAll(s)) commit();
    } else if (key === 'close_sel') {
      if (deleteSelected(s)) commit();
    } else {
      s.tool = key;
      if (key !== 'move') s.selected = null;
      marks();
      paint();
    }
  }

  // ---- pointer ------------------------------------------------------------------------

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
      if (setColour(s, [px[0], px[1], px[2]])) commit();
      marks();
    } catch {
      host.setStatus(TEXT.pickFailed);
    }
  }

  ink.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    // No focus change or text selection from a press on the picture.
    e.preventDefault();
    if (editing) {
      // The second press of a double press is the one that opened the field.
      if (e.detail < 2) finishField();
      return;
    }
    const p = pointAt(e);
    if (!p || s.drag) return;
    switch (s.tool) {
      case 'picker':
        pick(e);
        return;
      case 'text': {
        const i = textAt(s, p, measure);
        if (i !== null) editText(i);
        else newText(p);
        return;
      }
      case 'move': {
        const i = hitTest(s.items, p, measure);
        s.selected = i;
        if (i === null) {
          marks();
          paint();
          host.startDragOut();
          return;
        }
        ink.setPointerCapture(e.pointerId);
        s.drag = startDrag(p, e.shiftKey);
        lift(i);
        marks();
        paint();
        return;
      }
      case 'step': {
        addBadge(s, p);
        commit(s.items[s.items.length - 1]);
        return;
      }
      default:
        if (!isDrawingTool(s.tool)) return;
        ink.setPointerCapture(e.pointerId);
        s.drag = startDrag(p, e.shiftKey);
        paint();
    }
  });

  ink.addEventListener('pointermove', (e) => {
    const d = s.drag;
    if (!d) return;
    // Fast strokes: the points the browser merged into this event too.
    const events = isFreehand(s.tool) && typeof e.getCoalescedEvents === 'function' ? e.getCoalescedEvents() : [];
    for (const ev of events.length > 0 ? events : [e]) {
      const p = pointAt(ev);
      if (!p) continue;
      d.to = p;
      if (isFreehand(s.tool)) d.points.push(p);
    }
    d.straight = e.shiftKey;
    paint();
  });

  ink.addEventListener('pointerup', (e) => {
    const d = s.drag;
    if (!d || e.button !== 0) return;
    const p = pointAt(e);
    if (p) d.to = p;
    s.drag = null;
    if (s.tool === 'move' && s.lifted !== null) {
      const i = s.lifted;
      const item = s.items[i];
      if (item) s.items[i] = movedItem(item, d.to[0] - d.from[0], d.to[1] - d.from[1]);
      commit(s.items[i]);
      return;
    }
    const item = dragItem(s.tool, d, s.colour, s.width);
    if (!item) {
      paint();
      return;
    }
    s.items.push(item);
    commit(item);
  });

  ink.addEventListener('pointercancel', () => {
    if (!s.drag) return;
    s.drag = null;
    // A lifted item goes back where it was: the core must have it again.
    if (s.lifted !== null) commit(s.items[s.lifted]);
    else paint();
  });

  ink.addEventListener('dblclick', (e) => {
    if (editing || s.drag) return;
    const p = pointAt(e);
    const i = p ? textAt(s, p, measure) : null;
    if (i !== null) editText(i);
  });

  // ---- keyboard -----------------------------------------------------------------------

  win.addEventListener('keydown', (e) => {
    if (e.key === 'Shift') {
      if (s.drag && !s.drag.straight) {
        s.drag.straight = true;
        paint();
      }
      return;
    }
    // Keys typed into a field (the watermark text, a preset name) are the field's.
    if (editing || isEditable(doc.activeElement)) return;
    // The list stays as it is while an item is held.
    if (s.drag) return;
    const mod = e.ctrlKey || e.metaKey;
    if (mod && !e.altKey && !e.shiftKey && (e.key.toLowerCase() === 'z' || e.code === 'KeyZ')) {
      if (s.items.length === 0) return;
      e.preventDefault();
      undo(s);
      commit();
    } else if ((e.key === 'Delete' || e.key === 'Backspace') && !mod && s.selected !== null) {
      e.preventDefault();
      if (deleteSelected(s)) commit();
    } else if (e.key === 'Enter' && !mod && s.selected !== null) {
      const t = s.items[s.selected]?.tool;
      if (t !== 'text' && t !== 6) return;
      e.preventDefault();
      editText(s.selected);
    }
  });
  win.addEventListener('keyup', (e) => {
    if (e.key === 'Shift' && s.drag?.straight) {
      s.drag.straight = false;
      paint();
    }
  });

  // ---- layout and build --------------------------------------------------------------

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
    placeField();
    paint();
  }

  async function build(): Promise<void> {
    let items, config;
    try {
      [items, config] = await Promise.all([host.invoke('get_toolbar_items'), host.invoke('get_config')]);
    } catch {
      // Without the tables there is no toolbar; drawing goes on with the defaults.
      toolbar.render([]);
      marks();
      return;
    }
    const plan = planToolbar(items, config, s, hasIcon);
    s.tool = plan.tool;
    s.colour = plan.colour;
    s.width = plan.width;
    s.palette = plan.palette;
    toolbar.render(plan.entries);
    marks();
  }

  marks();
  return {
    build,
    layout,
    get sent() {
      return sender.sent;
    },
    idle: () => sender.idle(),
    get placement() {
      return placement;
    },
  };
}
