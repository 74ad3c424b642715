// Building and finding elements, the same way on every page: `el` makes an
// element with its class (or a few properties) and children, `need` finds one
// the page's markup must have.

import type { Control } from './controls';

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
