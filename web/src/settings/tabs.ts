// The sidebar of tabs and the four tabs it shows, built from one draft of the
// configuration, with the hotkey problems shown in the general tab and as a
// dot on its button.

import type { HotkeyError } from '../shared/contract.gen';
import { el, need } from '../shared/dom';
import { iconEl } from '../shared/icons';
import { errorText } from '../shared/invoke';
import { tabsFor, type TabKey } from './state';
import type { TabContext } from './views/common';
import { generalTab } from './views/general';
import { historyTab } from './views/history';
import { textTab } from './views/text';
import { toolbarTab } from './views/toolbar';

export interface Tabs {
  /** Shows a tab: the one asked for where the platform has it, else the general tab. */
  show(key: TabKey): void;
  showErrors(errors: readonly HotkeyError[]): void;
  /** Asks the core for the hotkey problems and shows them. */
  loadErrors(): Promise<void>;
  /** Builds every tab anew from the draft (after it was replaced). */
  rebuild(): Promise<void>;
}

/** Builds the sidebar and the tabs; settles once the lists they ask the core for are shown. */
export async function mountTabs(ctx: TabContext): Promise<Tabs> {
  const { doc, invoke } = ctx;
  const content = need(doc, 'content');
  const nav = need(doc, 'tabs');
  const tabs = tabsFor(ctx.mac);

  const buttons = new Map<TabKey, HTMLButtonElement>();
  for (const t of tabs) {
    const b = el('button', 'tab', iconEl(t.icon, 17), el('span', 'tab-label', t.label), el('span', 'dot'));
    b.type = 'button';
    b.dataset.tab = t.key;
    b.addEventListener('click', () => show(t.key));
    buttons.set(t.key, b);
  }
  nav.replaceChildren(...buttons.values());

  const general = generalTab(ctx);
  const toolbar = toolbarTab(ctx);
  const history = historyTab(ctx);
  const text = textTab(ctx);
  const sections = new Map<TabKey, HTMLElement>([
    ['general', general.el],
    ['toolbar', toolbar.el],
    ['text', text.el],
    ['history', history.el],
  ]);
  for (const [key, section] of sections) {
    section.id = `tab-${key}`;
    section.hidden = true;
  }
  content.replaceChildren(...tabs.map((t) => sections.get(t.key) as HTMLElement));

  function show(key: TabKey): void {
    const shown = tabs.some((t) => t.key === key) ? key : 'general';
    for (const [k, b] of buttons) {
      const on = k === shown;
      b.classList.toggle('active', on);
      if (on) b.setAttribute('aria-current', 'page');
      else b.removeAttribute('aria-current');
    }
    for (const [k, section] of sections) section.hidden = k !== shown;
    content.scrollTop = 0;
    if (shown === 'history') void history.search();
  }

  function showErrors(errors: readonly HotkeyError[]): void {
    general.showErrors(errors);
    buttons.get('general')?.classList.toggle('alert', general.alert);
  }

  async function loadErrors(): Promise<void> {
    try {
      showErrors(await invoke('get_hotkey_errors'));
    } catch (e) {
      ctx.setStatus(errorText(e));
    }
  }

  async function rebuild(): Promise<void> {
    general.rebuild();
    toolbar.rebuild();
    history.rebuild();
    await text.rebuild();
  }

  await text.rebuild();
  await loadErrors();
  return { show, showErrors, loadErrors, rebuild };
}
