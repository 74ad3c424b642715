// The control kinds of the pages' setting panes, built once here so that
// every page behaves the same. Each kind has one behaviour:
//
//   kind       shows                                         on change
//   slider     range input, value chip `<id>-out`, filled    moving: set, chip, host.changed, host.schedule
//              track up to the value                         release: set, chip, host.changed, then
//                                                            `release` if given, else host.refresh
//   toggleSwitch  a checkbox drawn as a switch               set, host.changed, host.refresh
//   text       a text, number or search input                set, host.changed, host.schedule
//   colour     a colour input ([r, g, b] values)             set, host.changed, host.schedule
//   segmented  one button per choice; a choice with an       set, re-mark, host.changed, then `after`
//              icon shows only its 16 px icon, the label     if given, else host.refresh
//              as title and accessible name; chosen: "on"
//   dropdown   a field button (label, grey sub-label,        close the menu, pick, rebuild, host.changed,
//              chevron) and a menu with a check mark at      then `after` if given, else host.refresh
//              the chosen entry (the first when none is)
//   toggle     a button whose icon (or fixed text: a chip)   flip, update, host.changed, host.refresh
//              and title follow the state; on: "on"
//
// Every control reads its value through `get` and writes it through `set`;
// `sync()` shows the value `get` gives now (after a preset or a style changed
// the settings underneath). `host.changed()` lets the page re-sync what
// depends on the value (visibility, marks, hints). Clicking outside a
// dropdown or pressing Escape closes every open menu of the document.
//
// Layout helpers: `row(label, ...parts)` a labelled row, `group(title)` a
// titled block, `iconButton(icon, title)`.

import { el } from './dom';
import { iconEl } from './icons';

/** What a control asks of its page after it wrote a value. */
export interface ControlHost {
  /** Re-sync whatever depends on the settings (visibility, marks, hints). */
  changed(): void;
  /** The value is still moving: a preview soon. */
  schedule(): void;
  /** The value settled: a preview now; settles when it is shown. */
  refresh(): void | Promise<void>;
}

export interface Control {
  /** The control's own element, to be placed in a row. */
  readonly el: HTMLElement;
  /** Shows the value `get` gives now. */
  sync(): void;
}

type Rgb = [number, number, number];

/** A button showing only an icon; the title is its tooltip and accessible name. */
export function iconButton(name: string, title: string, id?: string): HTMLButtonElement {
  const b = el('button', { id, className: 'icon-btn', title, type: 'button' });
  b.setAttribute('aria-label', title);
  const i = iconEl(name, 16);
  if (i) b.append(i);
  return b;
}

/** A labelled row: the label on the left, the parts after it. */
export function row(label: string, ...parts: (Node | Control)[]): HTMLDivElement {
  return el('div', 'row', el('span', 'row-label', label), ...parts);
}

/** A titled block of rows; `head` goes beside the title (a switch that turns the group on). */
export function group(title: string, head?: Control): { el: HTMLDivElement; body: HTMLDivElement } {
  const body = el('div', 'group-body');
  return { el: el('div', 'group', el('div', 'group-head', el('span', 'group-title', title), head), body), body };
}

// ---- slider -------------------------------------------------------------------

export interface SliderOptions {
  id: string;
  min: number;
  max: number;
  step?: number;
  get(): number;
  set(value: number): void;
  /** The chip's text; the rounded value when absent. */
  chip?(value: number): string;
  /** What a released slider asks for instead of a preview. */
  release?(): void;
}

export interface Slider extends Control {
  readonly input: HTMLInputElement;
  readonly chip: HTMLOutputElement;
}

export function slider(o: SliderOptions, host: ControlHost): Slider {
  const input = el('input', { id: o.id, type: 'range' });
  input.min = String(o.min);
  input.max = String(o.max);
  input.step = String(o.step ?? 1);
  const chip = el('output', { id: `${o.id}-out`, className: 'chip' });
  chip.setAttribute('for', o.id);
  const root = el('div', 'slider', input, chip);
  const show = (value: number) => {
    chip.textContent = o.chip ? o.chip(value) : String(Math.round(value));
    const span = o.max - o.min;
    const fill = span > 0 ? ((Math.min(o.max, Math.max(o.min, value)) - o.min) / span) * 100 : 0;
    input.style.setProperty('--fill', `${fill}%`);
  };
  const sync = () => {
    const value = o.get();
    // A value the settings hold outside the range shows at the nearest end.
    input.value = String(Number.isFinite(value) ? value : o.min);
    show(Number(input.value));
  };
  input.addEventListener('input', () => {
    const value = Number(input.value);
    o.set(value);
    show(value);
    host.changed();
    host.schedule();
  });
  input.addEventListener('change', () => {
    const value = Number(input.value);
    o.set(value);
    show(value);
    host.changed();
    if (o.release) o.release();
    else void host.refresh();
  });
  sync();
  return { el: root, input, chip, sync };
}

// ---- switch ---------------------------------------------------------------------

export interface SwitchOptions {
  id: string;
  get(): boolean;
  set(on: boolean): void;
  title?: string;
}

export interface Switch extends Control {
  readonly input: HTMLInputElement;
}

export function toggleSwitch(o: SwitchOptions, host: ControlHost): Switch {
  const input = el('input', { id: o.id, type: 'checkbox' });
  input.setAttribute('role', 'switch');
  const root = el('label', { className: 'switch', title: o.title }, input, el('span', 'knob'));
  const sync = () => {
    input.checked = o.get();
  };
  input.addEventListener('change', () => {
    o.set(input.checked);
    host.changed();
    void host.refresh();
  });
  sync();
  return { el: root, input, sync };
}

// ---- text -----------------------------------------------------------------------

export interface TextOptions {
  id: string;
  placeholder?: string;
  /** A number field shows the browser's number input (with `min` and `max` as its hint); text by default. */
  type?: 'text' | 'number' | 'search';
  min?: number;
  max?: number;
  title?: string;
  get(): string;
  set(text: string): void;
}

export interface TextControl extends Control {
  readonly input: HTMLInputElement;
}

export function text(o: TextOptions, host: ControlHost): TextControl {
  const input = el('input', { id: o.id, className: 'text', type: o.type ?? 'text', title: o.title });
  input.spellcheck = false;
  input.autocomplete = 'off';
  if (o.placeholder) input.placeholder = o.placeholder;
  if (o.min !== undefined) input.min = String(o.min);
  if (o.max !== undefined) input.max = String(o.max);
  const sync = () => {
    if (input.value !== o.get()) input.value = o.get();
  };
  input.addEventListener('input', () => {
    o.set(input.value);
    host.changed();
    host.schedule();
  });
  sync();
  return { el: input, input, sync };
}

// ---- colour ---------------------------------------------------------------------

/** "#rrggbb" of a colour; channels are clamped and rounded. */
export function rgbToHex(c: readonly number[]): string {
  return `#${[0, 1, 2]
    .map((i) => {
      const v = Math.round(Number(c[i]));
      return (Number.isFinite(v) ? Math.min(255, Math.max(0, v)) : 0).toString(16).padStart(2, '0');
    })
    .join('')}`;
}

/** [r, g, b] of "#rrggbb"; black for anything else. */
export function hexToRgb(hex: string): Rgb {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex.trim());
  return m ? [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)] : [0, 0, 0];
}

export interface ColourOptions {
  id?: string;
  title: string;
  get(): readonly number[];
  set(colour: Rgb): void;
}

export interface ColourControl extends Control {
  readonly input: HTMLInputElement;
}

export function colour(o: ColourOptions, host: ControlHost): ColourControl {
  const input = el('input', { id: o.id, className: 'colour', type: 'color', title: o.title });
  input.setAttribute('aria-label', o.title);
  const sync = () => {
    input.value = rgbToHex(o.get());
  };
  input.addEventListener('input', () => {
    o.set(hexToRgb(input.value));
    host.changed();
    host.schedule();
  });
  sync();
  return { el: input, input, sync };
}

// ---- segmented ------------------------------------------------------------------

export interface Choice<T> {
  value: T;
  label: string;
  icon?: string;
}

export interface SegmentedOptions<T> {
  id: string;
  choices: readonly Choice<T>[];
  get(): T;
  set(value: T): void;
  /** What a choice asks for instead of a preview. */
  after?(): void;
}

export interface Segmented extends Control {
  readonly buttons: HTMLButtonElement[];
}

export function segmented<T>(o: SegmentedOptions<T>, host: ControlHost): Segmented {
  const root = el('div', { id: o.id, className: 'seg' });
  root.setAttribute('role', 'group');
  const buttons = o.choices.map((c) => {
    const b = el('button', { type: 'button', className: c.icon ? 'seg-btn icon' : 'seg-btn' });
    const i = c.icon ? iconEl(c.icon, 16) : null;
    if (i) {
      b.append(i);
      b.title = c.label;
      b.setAttribute('aria-label', c.label);
    } else {
      b.textContent = c.label;
    }
    b.addEventListener('click', () => {
      o.set(c.value);
      sync();
      host.changed();
      if (o.after) o.after();
      else void host.refresh();
    });
    return b;
  });
  root.append(...buttons);
  const sync = () => {
    const now = o.get();
    o.choices.forEach((c, i) => {
      const on = Object.is(c.value, now);
      buttons[i].classList.toggle('on', on);
      buttons[i].setAttribute('aria-pressed', String(on));
    });
  };
  sync();
  return { el: root, buttons, sync };
}

// ---- dropdown -------------------------------------------------------------------

export interface Entry<T> {
  value: T;
  label: string;
  sub?: string;
}

export interface DropdownOptions<T> {
  /** Id of the whole dropdown. */
  id: string;
  /** Ids of the field button and of its label, where a page names them. */
  buttonId?: string;
  labelId?: string;
  title?: string;
  /** An icon before the label. */
  icon?: string;
  entries: readonly Entry<T>[];
  /** Whether this entry is the chosen one. */
  chosen(entry: Entry<T>): boolean;
  pick(entry: Entry<T>): void;
  /** What a pick asks for instead of a preview. */
  after?(): void;
}

export interface Dropdown<T> extends Control {
  readonly button: HTMLButtonElement;
  readonly menu: HTMLDivElement;
  /** Replaces the entries (a list the core answered anew). */
  setEntries(entries: readonly Entry<T>[]): void;
  open(): void;
  close(): void;
  readonly isOpen: boolean;
}

const menuDocuments = new WeakSet<Document>();

/** Closes every open dropdown menu of the document. */
export function closeMenus(doc: Document = document): void {
  for (const m of Array.from(doc.querySelectorAll<HTMLElement>('.dd-menu:not([hidden])'))) m.hidden = true;
  for (const b of Array.from(doc.querySelectorAll<HTMLElement>('.dd-btn[aria-expanded="true"]')))
    b.setAttribute('aria-expanded', 'false');
}

function closeMenusOnOutsideClicks(doc: Document): void {
  if (menuDocuments.has(doc)) return;
  menuDocuments.add(doc);
  doc.addEventListener(
    'pointerdown',
    (e) => {
      const inside = e.target instanceof Element ? e.target.closest('.dd') : null;
      for (const dd of Array.from(doc.querySelectorAll<HTMLElement>('.dd'))) {
        if (dd === inside) continue;
        const menu = dd.querySelector<HTMLElement>('.dd-menu');
        if (menu && !menu.hidden) {
          menu.hidden = true;
          dd.querySelector('.dd-btn')?.setAttribute('aria-expanded', 'false');
        }
      }
    },
    true,
  );
  doc.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') closeMenus(doc);
  });
}

export function dropdown<T>(o: DropdownOptions<T>, host: ControlHost): Dropdown<T> {
  closeMenusOnOutsideClicks(document);
  let entries = o.entries;
  const button = el('button', { id: o.buttonId, className: 'dd-btn field', type: 'button', title: o.title });
  button.setAttribute('aria-haspopup', 'listbox');
  button.setAttribute('aria-expanded', 'false');
  const lead = o.icon ? iconEl(o.icon, 15) : null;
  const label = el('span', { id: o.labelId, className: 'dd-label' });
  const sub = el('span', 'dd-sub');
  const chevron = iconEl('chevron', 15);
  if (lead) button.append(lead);
  button.append(label, sub);
  if (chevron) button.append(chevron);
  const menu = el('div', 'dd-menu');
  menu.setAttribute('role', 'listbox');
  menu.hidden = true;
  const root = el('div', { id: o.id, className: 'dd' }, button, menu);

  const chosenIndex = () =>
    Math.max(
      0,
      entries.findIndex((e) => o.chosen(e)),
    );
  const close = () => {
    menu.hidden = true;
    button.setAttribute('aria-expanded', 'false');
  };
  const build = () => {
    const at = chosenIndex();
    const current = entries[at];
    label.textContent = current?.label ?? '';
    sub.textContent = current?.sub ?? '';
    sub.hidden = !current?.sub;
    menu.replaceChildren(
      ...entries.map((entry, i) => {
        const item = el('button', { type: 'button', className: 'dd-item' });
        item.setAttribute('role', 'option');
        item.setAttribute('aria-selected', String(i === at));
        const mark = el('span', 'dd-check', i === at ? iconEl('check', 14) : null);
        item.append(mark, el('span', 'dd-item-label', entry.label));
        if (entry.sub) item.append(el('span', 'dd-sub', entry.sub));
        item.addEventListener('click', () => {
          close();
          o.pick(entry);
          build();
          host.changed();
          if (o.after) o.after();
          else void host.refresh();
        });
        return item;
      }),
    );
  };
  const open = () => {
    closeMenus(root.ownerDocument);
    build();
    menu.hidden = false;
    button.setAttribute('aria-expanded', 'true');
  };
  button.addEventListener('click', () => (menu.hidden ? open() : close()));
  build();
  return {
    el: root,
    button,
    menu,
    sync: build,
    setEntries(next) {
      entries = next;
      build();
    },
    open,
    close,
    get isOpen() {
      return !menu.hidden;
    },
  };
}

// ---- toggle ---------------------------------------------------------------------

export interface ToggleOptions {
  id?: string;
  get(): boolean;
  set(on: boolean): void;
  /** The icon for the state; a toggle without one shows `label` (a chip). */
  icon?(on: boolean): string;
  label?: string;
  /** An icon size other than 16 px. */
  size?: number;
  title(on: boolean): string;
}

export interface Toggle extends Control {
  readonly button: HTMLButtonElement;
}

export function toggle(o: ToggleOptions, host: ControlHost): Toggle {
  const button = el('button', { id: o.id, className: o.icon ? 'icon-btn toggle' : 'chip-btn toggle', type: 'button' });
  const sync = () => {
    const on = o.get();
    const title = o.title(on);
    button.title = title;
    button.setAttribute('aria-pressed', String(on));
    button.classList.toggle('on', on);
    if (o.icon) {
      button.setAttribute('aria-label', title);
      const i = iconEl(o.icon(on), o.size ?? 16);
      button.replaceChildren(...(i ? [i] : []));
    } else {
      button.textContent = o.label ?? '';
    }
  };
  button.addEventListener('click', () => {
    o.set(!o.get());
    sync();
    host.changed();
    void host.refresh();
  });
  sync();
  return { el: button, button, sync };
}
