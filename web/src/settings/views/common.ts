// What every tab of the settings page gets from the page, and the pieces of
// markup the tabs share: groups with a heading and a note, cards of rows
// (title, grey description, control on the right).

import type { Control, ControlHost } from '../../shared/controls';
import type { Config, ToolbarItem } from '../../shared/contract.gen';
import { icon } from '../../shared/icons';
import type { InvokeFn } from '../../shared/invoke';
import type { Timers } from '../../shared/timers';

export interface PageState {
  /** The configuration being edited; sent whole on Save. */
  draft: Config;
  /** The toolbar item table of the core. */
  items: ToolbarItem[];
  /** Edits since the last save or reset. */
  dirty: boolean;
}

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

type Child = Node | Control | string;

function nodeOf(c: Child): Node {
  if (typeof c === 'string') return document.createTextNode(c);
  return 'sync' in c && 'el' in c ? c.el : c;
}

/** An element with a class and children. */
export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className: string,
  ...children: Child[]
): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  if (className) e.className = className;
  e.append(...children.map(nodeOf));
  return e;
}

/** An icon as a node, at `size` pixels. */
export function iconEl(name: string, size: number): Node {
  const tpl = document.createElement('template');
  tpl.innerHTML = icon(name, size);
  return tpl.content.firstElementChild ?? document.createTextNode('');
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
  const b = el('button', opts.className ?? 'btn');
  b.type = 'button';
  if (opts.id) b.id = opts.id;
  if (opts.iconName) b.append(iconEl(opts.iconName, 15));
  b.append(text);
  return b;
}
