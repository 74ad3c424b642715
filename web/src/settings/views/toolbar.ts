// Tab "Панель": a preview of both bars over a selection, the pickers that
// turn items on and off (the drawing bar regrouped), and the start tool.

import { dropdown, toggle, type ControlHost } from '../../shared/controls';
import { el } from '../../shared/dom';
import { hasIcon, iconEl } from '../../shared/icons';
import { START_TOOLS } from '../../shared/tools';
import { DIVIDER, TEXT, barCounter, barKeys, itemLabel, toggleBarKey, type Bar } from '../state';
import { card, group, settingRow, type TabContext } from './common';

export interface ToolbarTab {
  readonly el: HTMLElement;
  /** Builds the preview, the pickers and the start tool anew from the draft. */
  rebuild(): void;
}

export function toolbarTab(ctx: TabContext): ToolbarTab {
  const overlay = () => ctx.state.draft.overlay;
  const entries = (bar: Bar) => (bar === 'right' ? overlay().right_bar : overlay().tool_bar);
  const setEntries = (bar: Bar, list: string[]) => {
    if (bar === 'right') overlay().right_bar = list;
    else overlay().tool_bar = list;
  };

  const preview = el('div', 'bar-preview');
  preview.id = 'bar-preview';
  preview.setAttribute('aria-hidden', 'true');
  const buttons = group('Кнопки панели', 'Щёлкните значок, чтобы показать или скрыть его');
  const pickCard = card();
  buttons.body.append(pickCard);
  const startCard = card();
  const counters: Partial<Record<Bar, HTMLElement>> = {};

  const previewBar = (bar: Bar) => {
    const strip = el('div', `pv-bar pv-${bar}`);
    strip.id = `pv-${bar}`;
    const list = entries(bar);
    if (!list.some((e) => e !== DIVIDER)) {
      strip.append(el('span', 'pv-empty', TEXT.emptyBar));
      return strip;
    }
    for (const key of list) {
      if (key === DIVIDER) {
        strip.append(el('span', 'pv-divider'));
        continue;
      }
      const label = itemLabel(key, ctx.state.items);
      const item = el('span', 'pv-item', hasIcon(key) ? iconEl(key, 15) : label.slice(0, 1));
      item.title = label;
      item.dataset.key = key;
      strip.append(item);
    }
    return strip;
  };

  const showPreview = () => {
    preview.replaceChildren(
      el('span', 'pv-size', '1280 × 720'),
      el('div', 'pv-frame'),
      previewBar('right'),
      previewBar('tool'),
    );
  };

  const showCounters = () => {
    for (const bar of ['right', 'tool'] as const) {
      const c = counters[bar];
      if (c) c.textContent = barCounter(entries(bar), ctx.state.items, bar);
    }
  };

  // A picker button is an edit that the preview and the counters follow.
  const pickHost: ControlHost = {
    changed: () => {
      ctx.host.changed();
      showPreview();
      showCounters();
    },
    schedule: () => undefined,
    refresh: () => undefined,
  };

  const picker = (bar: Bar, title: string) => {
    const counter = el('span', 'counter');
    counter.id = `count-${bar}`;
    counters[bar] = counter;
    const box = el('div', 'picker');
    box.id = `pick-${bar}`;
    box.setAttribute('role', 'group');
    box.setAttribute('aria-label', title);
    for (const key of barKeys(ctx.state.items, bar)) {
      const label = itemLabel(key, ctx.state.items);
      const t = toggle(
        {
          get: () => entries(bar).includes(key),
          set: (on) => setEntries(bar, toggleBarKey(entries(bar), key, on, ctx.state.items, bar)),
          icon: hasIcon(key) ? () => key : undefined,
          label,
          size: 18,
          title: () => label,
        },
        pickHost,
      );
      t.button.classList.add('pick');
      t.button.dataset.key = key;
      box.append(t.el);
    }
    const head = el('div', 'pick-head', el('span', 'row-title', title), counter);
    return el('div', 'srow stacked', head, box);
  };

  const rebuild = () => {
    pickCard.replaceChildren(picker('right', 'Действия'), picker('tool', 'Рисование'));
    const start = dropdown<string>(
      {
        id: 'start-tool',
        title: 'Инструмент при открытии',
        entries: START_TOOLS.map((k) => ({ value: k, label: itemLabel(k, ctx.state.items) })),
        chosen: (e) => e.value === overlay().default_tool,
        pick: (e) => {
          overlay().default_tool = e.value;
        },
      },
      ctx.host,
    );
    // The row is the last of the tab: an opened menu is scrolled into the
    // content's view rather than left under the footer.
    start.button.addEventListener('click', () => {
      const scroller = start.el.closest<HTMLElement>('.content');
      if (!start.isOpen || !scroller) return;
      const below = start.menu.getBoundingClientRect().bottom - scroller.getBoundingClientRect().bottom;
      if (below > 0) scroller.scrollTop += below + 8;
    });
    startCard.replaceChildren(settingRow('Инструмент при открытии', 'Выбран сразу после выделения области', start));
    showPreview();
    showCounters();
  };

  rebuild();
  return { el: el('div', 'tab-body', preview, buttons.el, startCard), rebuild };
}
