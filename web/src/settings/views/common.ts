// What every tab of the settings page gets from the page, and the pieces of
// markup the tabs share: groups with a heading and a note, cards of rows
// (title, grey description, control on the right).

import type { ControlHost } from '../../shared/controls';
import { el, type Child } from '../../shared/dom';
import { iconEl } from '../../shared/icons';
import type { InvokeFn } from '../../shared/invoke';
import type { Timers } from '../../shared/timers';
import type { PageState } from '../state';

export interface TabContext {
  doc: Document;
  state: PageState;
  mac: boolean;
  invoke: InvokeFn;
  /** For controls that edit the draft: every change is an edit. */
  host: ControlHost;
  /** An edit of the draft outside a control kind. */
  edited(): void;
  setStatus(text: string): void;
  confirm(question: string): boolean;
  timers: Timers;
}

/** A group: its heading (a grey note on the right) and what follows. */
export function group(title: string, note?: string): { el: HTMLElement; body: HTMLElement } {
  const head = el('div', 'group-head', el('h2', 'group-title', title));
  if (note) head.append(el('span', 'group-note', note));
  const body = el('div', 'group-body');
  return { el: el('section', 'group', head, body), body };
}

/** A rounded box of rows. */
export function card(...rows: Node[]): HTMLDivElement {
  return el('div', 'card', ...rows);
}

/** A row: the title with its grey description on the left, the control on the right. */
export function settingRow(title: string, sub: Child | null, ...controls: Child[]): HTMLDivElement {
  const text = el('div', 'row-text', el('div', 'row-title', title));
  if (sub !== null) text.append(el('div', 'row-sub', sub));
  return el('div', 'srow', text, el('div', 'row-control', ...controls));
}

/** A plain button with text (and an icon before it). */
export function button(
  text: string,
  opts: { id?: string; iconName?: string; className?: string } = {},
): HTMLButtonElement {
  const glyph = opts.iconName ? iconEl(opts.iconName, 15) : null;
  return el('button', { id: opts.id, className: opts.className ?? 'btn', type: 'button' }, glyph, text);
}
