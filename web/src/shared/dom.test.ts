import { beforeEach, describe, expect, it } from 'vitest';
import { el, need, type Child } from './dom';

const attrs = (e: Element) => Object.fromEntries(Array.from(e.attributes).map((a) => [a.name, a.value]));

describe('el', () => {
  it.each<[string, () => HTMLElement, string, Record<string, string>]>([
    ['a class', () => el('div', 'row switch-row'), 'DIV', { class: 'row switch-row' }],
    ['no class', () => el('span'), 'SPAN', {}],
    ['an empty class', () => el('p', ''), 'P', {}],
    [
      'properties',
      () => el('button', { id: 'save', className: 'btn primary', title: 'Сохранить', type: 'button' }),
      'BUTTON',
      { id: 'save', class: 'btn primary', title: 'Сохранить', type: 'button' },
    ],
    ['an input type', () => el('input', { id: 'size', type: 'range' }), 'INPUT', { id: 'size', type: 'range' }],
    ['empty properties left unset', () => el('div', { id: '', className: '', title: '' }), 'DIV', {}],
    ['a type only where an element has one', () => el('span', { type: 'button' }), 'SPAN', {}],
  ])('sets %s', (_case, make, tag, want) => {
    const e = make();
    expect(e.tagName).toBe(tag);
    expect(attrs(e)).toEqual(want);
  });

  it('appends nodes, texts and controls in order and leaves out nothing-children', () => {
    const b = document.createElement('b');
    const control = { el: document.createElement('input'), sync: () => undefined };
    const children: Child[] = ['one ', b, null, control, undefined, '', ' two'];
    const e = el('div', 'box', ...children);
    expect(Array.from(e.childNodes).map((n) => n.nodeName)).toEqual(['#text', 'B', 'INPUT', '#text']);
    expect(e.textContent).toBe('one  two');
    expect(e.childNodes[1]).toBe(b);
    expect(e.childNodes[2]).toBe(control.el);
  });
});

describe('need', () => {
  beforeEach(() => {
    document.body.innerHTML = '<p id="status"></p><button id="save"></button>';
  });

  it('finds the element with the id', () => {
    expect(need<HTMLButtonElement>(document, 'save')).toBe(document.querySelector('button'));
    expect(need(document, 'status').tagName).toBe('P');
  });

  it.each(['missing', 'Status', ''])('throws, naming #%s, when the page has no such element', (id) => {
    expect(() => need(document, id)).toThrow(`missing #${id} `);
  });
});
