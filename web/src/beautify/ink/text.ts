// Typing text on the picture: a field opened for a new text where the
// pointer went down, or over a text item to change it, and what closing it
// adds, changes or removes.

import type { InkItem, Point } from '../../shared/contract.gen';
import type { EditorContext } from './context';
import { screenPoint, textSize, zoom, type Pt } from './geometry';
import { openTextField, type TextField } from './textfield';
import type { Rgb } from './tools';

export interface TextEditing {
  readonly isOpen: boolean;
  /** Lays the open field over its text again (the canvas moved or was resized). */
  place(): void;
  /** Closes the open field, keeping what was typed. */
  finish(): void;
  /** Opens the field over a text item, taking the item out of the picture meanwhile. */
  edit(index: number): void;
  /** Opens a field for a new text at a shot point, in the current colour and width. */
  create(p: Pt): void;
}

type TextItem = Extract<InkItem, { content: string }>;

/** The open text field: the item it edits (null for a new text) and where a new one goes. */
interface Editing {
  field: TextField;
  index: number | null;
  pos: Point;
  size: number;
}

export function textEditing(ed: EditorContext): TextEditing {
  const { s } = ed;
  const { ink } = ed.parts;
  let editing: Editing | null = null;

  function place(): void {
    const v = ed.canvas.view();
    if (!editing || !v) return;
    const [x, y] = screenPoint(editing.pos, v.placement, v.canvasWidth, v.natural);
    editing.field.place(ink.offsetLeft + x, ink.offsetTop + y, zoom(v.placement, v.canvasWidth, v.natural));
  }

  function open(index: number | null, pos: Point, content: string, size: number, colour: Rgb): void {
    const parent = ink.parentElement;
    if (!parent) return;
    const field = openTextField({
      parent,
      text: content,
      isNew: index === null,
      size,
      colour,
      measure: ed.measure,
      closed: (save, text) => closed(save, text),
    });
    editing = { field, index, pos, size };
    place();
    ed.paint();
  }

  function closed(save: boolean, text: string): void {
    const was = editing;
    editing = null;
    if (!was) return;
    if (was.index === null) {
      if (!save || text === '') {
        ed.paint();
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
      ed.commit(item);
      return;
    }
    const item = s.items[was.index] as TextItem | undefined;
    if (save && item && text === '') {
      s.items.splice(was.index, 1);
      s.selected = null;
    } else if (save && item) {
      item.content = text;
    }
    ed.commit(item && s.items.includes(item) ? item : undefined);
  }

  function edit(index: number): void {
    const item = s.items[index] as TextItem | undefined;
    if (!item) return;
    s.selected = index;
    ed.lift(index);
    ed.marks();
    open(index, [...item.pos], item.content, item.size, [...item.color] as Rgb);
  }

  return {
    get isOpen() {
      return editing !== null;
    },
    place,
    finish: () => editing?.field.close(true),
    edit,
    create: (p) => open(null, [p[0], p[1]], '', textSize(s.width), [...s.colour]),
  };
}
