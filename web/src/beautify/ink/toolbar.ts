// The drawing toolbar: one button per planned key, separators, and the two
// popups (colour and stroke width), of which at most one is open.

import { slider } from '../../shared/controls';
import { el } from '../../shared/dom';
import { cssColor, icon, swatchIcon } from '../../shared/icons';
import { POPUP_KEYS, TEXT, MAX_WIDTH, MIN_WIDTH, type BarEntry, type Rgb } from './tools';

/** What the buttons show. */
export interface Marks {
  tool: string;
  colour: Rgb;
  width: number;
  palette: readonly Rgb[];
  hasSelection: boolean;
  hasItems: boolean;
}

export interface ToolbarActions {
  /** A button other than a popup's was pressed. */
  pressed(key: string): void;
  /** A colour was chosen from the popup. */
  colour(c: Rgb): void;
  width(w: number): void;
}

export interface ToolbarView {
  render(entries: readonly BarEntry[]): void;
  mark(m: Marks): void;
  /** The open popup's key, or null. */
  readonly open: string | null;
  closePopups(): void;
}

const sameColour = (a: readonly number[], b: readonly number[]) => a[0] === b[0] && a[1] === b[1] && a[2] === b[2];

export function toolbarView(bar: HTMLElement, actions: ToolbarActions): ToolbarView {
  const doc = bar.ownerDocument;
  let marks: Marks | null = null;
  let open: { key: string; wrap: HTMLElement; pop: HTMLElement } | null = null;
  const buttons = new Map<string, HTMLButtonElement>();

  function closePopups(): void {
    if (!open) return;
    open.pop.remove();
    open.wrap.querySelector('button')?.classList.remove('open');
    open = null;
  }

  function colourPopup(): HTMLElement {
    const grid = el('div', 'ink-swatches');
    for (const c of marks?.palette ?? []) {
      const hex = cssColor(c) ?? '#000000';
      const b = el('button', { className: 'ink-swatch', title: hex, type: 'button' });
      b.style.background = hex;
      b.setAttribute('aria-label', hex);
      if (marks && sameColour(c, marks.colour)) b.classList.add('on');
      b.addEventListener('click', () => {
        closePopups();
        actions.colour([...c]);
      });
      grid.append(b);
    }
    const input = el('input', { type: 'color' });
    input.value = cssColor(marks?.colour ?? [0, 0, 0]) ?? '#000000';
    input.addEventListener('input', () => {
      const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(input.value);
      if (m) actions.colour([parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)]);
    });
    return el('div', 'ink-pop ink-colours', grid, el('label', 'ink-custom', input, TEXT.customColour));
  }

  function strokePopup(): HTMLElement {
    const quiet = { changed: () => undefined, schedule: () => undefined, refresh: () => undefined };
    const s = slider(
      {
        id: 'ink-width',
        min: MIN_WIDTH,
        max: MAX_WIDTH,
        step: 1,
        get: () => marks?.width ?? MIN_WIDTH,
        set: (w) => actions.width(w),
        chip: (w) => TEXT.strokeLabel(w),
      },
      quiet,
    );
    return el('div', 'ink-pop ink-stroke', s);
  }

  function toggle(key: string, wrap: HTMLElement): void {
    const was = open?.key;
    closePopups();
    if (was === key) return;
    const pop = key === 'color' ? colourPopup() : strokePopup();
    wrap.append(pop);
    wrap.querySelector('button')?.classList.add('open');
    open = { key, wrap, pop };
  }

  // A press anywhere but on the open popup or its button closes it.
  doc.addEventListener(
    'pointerdown',
    (e) => {
      if (open && !(e.target instanceof Node && open.wrap.contains(e.target))) closePopups();
    },
    true,
  );

  function render(entries: readonly BarEntry[]): void {
    closePopups();
    buttons.clear();
    bar.replaceChildren(
      ...entries.map((entry) => {
        if (entry.kind === 'separator') {
          const sep = el('span', 'ink-sep');
          sep.setAttribute('role', 'separator');
          return sep;
        }
        const b = el('button', { className: 'icon-btn ink-tool', title: entry.title, type: 'button' });
        b.dataset.key = entry.key;
        b.setAttribute('aria-label', entry.title);
        b.innerHTML = icon(entry.key, 16);
        buttons.set(entry.key, b);
        if (!POPUP_KEYS.includes(entry.key)) {
          b.addEventListener('click', () => actions.pressed(entry.key));
          return b;
        }
        const wrap = el('span', 'ink-pop-wrap', b);
        b.setAttribute('aria-haspopup', 'true');
        b.addEventListener('click', () => toggle(entry.key, wrap));
        return wrap;
      }),
    );
    if (marks) mark(marks);
  }

  function mark(m: Marks): void {
    marks = m;
    for (const [key, b] of buttons) {
      b.classList.toggle('on', key === m.tool);
      b.setAttribute('aria-pressed', String(key === m.tool));
    }
    const closeSel = buttons.get('close_sel');
    if (closeSel) {
      closeSel.disabled = !m.hasSelection;
      closeSel.title = m.hasSelection ? TEXT.deleteSelected : TEXT.selectFirst;
      closeSel.setAttribute('aria-label', closeSel.title);
    }
    const clear = buttons.get('clear');
    if (clear) clear.disabled = !m.hasItems;
    const colour = buttons.get('color');
    if (colour) colour.innerHTML = swatchIcon(m.colour, 16);
    if (open?.key === 'color') {
      for (const s of Array.from(open.pop.querySelectorAll<HTMLButtonElement>('.ink-swatch')))
        s.classList.toggle('on', s.title === cssColor(m.colour));
    }
  }

  return {
    render,
    mark,
    get open() {
      return open?.key ?? null;
    },
    closePopups,
  };
}
