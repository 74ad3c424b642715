// Building and finding elements, the same way on every page: `el` makes an
// element with its class (or a few properties) and children, `need` finds one
// the page's markup must have, `iconEl` makes an icon node.

import type { Control } from './controls';
import { icon } from './icons';

/** A child of `el`: a node, a control (its element), a text, or nothing (left out, as is an empty text). */
export type Child = Node | Control | string | null | undefined;

/** What `el` sets besides the class; an absent or empty one is left unset. */
export interface Props {
  id?: string;
  className?: string;
  title?: string;
  /** A button's or an input's type. */
  type?: string;
}

function nodeOf(c: Node | Control | string): Node {
  if (typeof c === 'string') return document.createTextNode(c);
  return 'sync' in c && 'el' in c ? c.el : c;
}

/** An element with a class (or properties) and children. */
export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  classOrProps: string | Props = '',
  ...children: Child[]
): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  const props = typeof classOrProps === 'string' ? { className: classOrProps } : classOrProps;
  if (props.id) e.id = props.id;
  if (props.className) e.className = props.className;
  if (props.title) e.title = props.title;
  if (props.type && (e instanceof HTMLButtonElement || e instanceof HTMLInputElement))
    e.type = props.type as HTMLInputElement['type'];
  for (const c of children) if (c !== null && c !== undefined && c !== '') e.append(nodeOf(c));
  return e;
}

/** The element with this id, which the page's markup must have: a page without it cannot start. */
export function need<T extends HTMLElement = HTMLElement>(doc: Document, id: string): T {
  const found = doc.getElementById(id);
  if (!found) throw new Error(`missing #${id} in ${doc.URL}`);
  return found as T;
}

// Parsed once per icon and size: a grid of cards asks for the same few
// hundreds of times.
const parsedIcons = new Map<string, Element | null>();

/** An icon as an element at `size` pixels; null for a name without artwork. */
export function iconEl(name: string, size: number): Element | null {
  const key = `${name}\n${size}`;
  let parsed = parsedIcons.get(key);
  if (parsed === undefined) {
    const tpl = document.createElement('template');
    tpl.innerHTML = icon(name, size);
    parsed = tpl.content.firstElementChild;
    parsedIcons.set(key, parsed);
  }
  return parsed ? (parsed.cloneNode(true) as Element) : null;
}
