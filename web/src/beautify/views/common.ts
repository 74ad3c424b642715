// What every settings pane gets from the page, and the few pieces of markup
// the panes share beyond the control kinds.

import type { Control, ControlHost } from '../../shared/controls';
import { iconButton } from '../../shared/controls';
import { el } from '../../shared/dom';
import type { PageState } from '../state';
import { fileName } from '../state';

export interface PaneContext {
  state: PageState;
  /** `changed` re-syncs every pane; `schedule` and `refresh` ask for previews. */
  host: ControlHost;
  setStatus(text: string): void;
  /** The desktop's open dialog for one picture; null when cancelled or failed (failure shown). */
  pickFile(title: string, filter: { name: string; extensions: string[] }): Promise<string | null>;
  /** A crop ratio chosen: tell the core, then a new style strip and preview. */
  setCropRatio(ratio: number | null): void;
  rememberSoon(): void;
}

export interface PaneView {
  readonly el: HTMLElement;
  /** Shows what the settings say now: values, marks, visibility, availability. */
  sync(): void;
}

export function note(text: string, className = 'note'): HTMLParagraphElement {
  return el('p', className, text);
}

export interface FileField extends Control {
  readonly button: HTMLButtonElement;
  readonly clear: HTMLButtonElement;
}

/**
 * A field button naming the chosen file (its full path as title), with a
 * clear mark while one is set. The button opens a dialog; the mark empties.
 */
export function fileField(o: {
  id: string;
  clearId: string;
  empty: string;
  get(): string;
  pick(): void;
  clear(): void;
}): FileField {
  const button = el('button', { id: o.id, className: 'field', type: 'button' });
  const clear = iconButton('cancel', 'Убрать', o.clearId);
  clear.classList.add('clear');
  const field = el('div', 'file-field', button, clear);
  const sync = () => {
    const path = o.get();
    button.textContent = path ? fileName(path) : o.empty;
    button.title = path;
    clear.hidden = !path;
  };
  button.addEventListener('click', () => o.pick());
  clear.addEventListener('click', () => o.clear());
  sync();
  return { el: field, button, clear, sync };
}

/** Shows or hides an element; a row's `hidden` keeps it out of the layout. */
export function show(e: HTMLElement, visible: boolean): void {
  if (e.hidden === visible) e.hidden = !visible;
}

/** A row that cannot be used: dimmed, its control disabled, the reason as title. */
export function available(rowEl: HTMLElement, input: HTMLInputElement | HTMLButtonElement, ok: boolean, title: string) {
  rowEl.classList.toggle('disabled', !ok);
  input.disabled = !ok;
  rowEl.title = title;
}
