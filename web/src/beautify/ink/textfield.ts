// The one-line field a text item is typed into, laid over the canvas where
// the text will be drawn and at the size it will have there.

import { el } from '../../shared/dom';
import type { Measure } from './geometry';
import { FONT_FAMILY } from './paint';
import type { Rgb } from './tools';

export interface TextFieldOptions {
  /** Where the field goes: the element the canvas is positioned in. */
  parent: HTMLElement;
  text: string;
  /** A new text gets the caret at its end; an existing one is selected whole. */
  isNew: boolean;
  /** Font size in shot pixels. */
  size: number;
  colour: Rgb;
  measure: Measure;
  /** Called once, with the trimmed text; `save` false when the user gave up (Escape). */
  closed(save: boolean, text: string): void;
}

export interface TextField {
  readonly input: HTMLInputElement;
  /** Lays the field at a point of its parent (the text's top-left) for `zoom` screen pixels per shot pixel. */
  place(x: number, y: number, zoom: number): void;
  close(save: boolean): void;
  readonly isOpen: boolean;
}

/** Field height and line height, per font size. */
export const LINE = 1.2;

export function openTextField(o: TextFieldOptions): TextField {
  const doc = o.parent.ownerDocument;
  const input = el('input', { className: 'ink-text', type: 'text' });
  input.spellcheck = false;
  input.autocomplete = 'off';
  input.value = o.text;
  input.style.color = `rgb(${o.colour[0]}, ${o.colour[1]}, ${o.colour[2]})`;
  input.style.fontFamily = FONT_FAMILY;
  o.parent.append(input);

  let zoom = 1;
  let open = true;
  let hadFocus = false;

  const fit = () => {
    const fs = o.size * zoom;
    const sample = input.value === '' ? 'M' : input.value;
    input.style.width = `${Math.max(2 * fs, o.measure(sample, o.size) * zoom + fs)}px`;
  };

  function place(x: number, y: number, z: number): void {
    zoom = z;
    const fs = o.size * z;
    input.style.left = `${x}px`;
    input.style.top = `${y - 0.1 * fs}px`;
    input.style.fontSize = `${fs}px`;
    input.style.height = `${LINE * fs}px`;
    input.style.lineHeight = `${LINE * fs}px`;
    fit();
  }

  function close(save: boolean): void {
    if (!open) return;
    open = false;
    const text = input.value.trim();
    input.remove();
    o.closed(save, text);
  }

  input.addEventListener('input', fit);
  input.addEventListener('focus', () => {
    hadFocus = true;
  });
  // Switching to another window takes the focus too: the field stays for when the user comes back.
  input.addEventListener('blur', () => {
    if (hadFocus && doc.hasFocus()) close(true);
  });
  input.addEventListener('keydown', (e) => {
    // The page's shortcuts (undo, delete, copy) are not for what is typed here.
    e.stopPropagation();
    if (e.key === 'Enter' && !e.isComposing && e.keyCode !== 229) {
      e.preventDefault();
      close(true);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      close(false);
    }
  });

  const grab = () => {
    if (!open) return;
    input.focus({ preventScroll: true });
    if (o.isNew) input.setSelectionRange(input.value.length, input.value.length);
    else input.select();
  };
  const win = doc.defaultView;
  win?.requestAnimationFrame(() => {
    grab();
    if (doc.activeElement !== input) win.setTimeout(grab, 50);
  });

  return {
    input,
    place,
    close,
    get isOpen() {
      return open;
    },
  };
}
