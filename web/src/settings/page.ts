// The settings page: start-up, the sidebar of tabs, the four tabs built from
// one draft of the configuration, Save and Reset, and the keys that work
// anywhere in the page. What the page decides lives in state.ts; the tabs
// render from the draft (views/).

import type { ControlHost } from '../shared/controls';
import type { HotkeyError } from '../shared/contract.gen';
import { el, iconEl, need } from '../shared/dom';
import { errorText, type InvokeFn } from '../shared/invoke';
import { realTimers, type Timers } from '../shared/timers';
import { TEXT, tabFromQuery, tabsFor, type PageState, type TabKey } from './state';
import type { TabContext } from './views/common';
import { generalTab } from './views/general';
import { historyTab } from './views/history';
import { textTab } from './views/text';
import { toolbarTab } from './views/toolbar';

export interface SettingsDeps {
  invoke: InvokeFn;
  isMac: boolean;
  confirm(question: string): boolean;
  window: Window;
  timers?: Timers;
}

export interface SettingsPage {
  readonly state: PageState;
  showTab(key: TabKey): void;
  save(): Promise<void>;
  reset(): Promise<void>;
}

/** Runs the page's start-up; null when a start-up command failed (its text shown). */
export async function startSettings(doc: Document, deps: SettingsDeps): Promise<SettingsPage | null> {
  const { invoke } = deps;
  const content = need<HTMLElement>(doc, 'content');
  const nav = need<HTMLElement>(doc, 'tabs');
  const status = need<HTMLElement>(doc, 'status');
  const saveButton = need<HTMLButtonElement>(doc, 'save');
  const resetButton = need<HTMLButtonElement>(doc, 'reset');

  const setStatus = (text: string) => {
    status.textContent = text;
    status.title = text;
  };

  let state: PageState;
  try {
    const draft = await invoke('get_config');
    const items = await invoke('get_toolbar_items');
    state = { draft, items, dirty: false };
  } catch (e) {
    // Nothing to edit without them: the page stays unbuilt, saying why.
    const text = errorText(e);
    const box = el('div', 'fatal', text);
    box.setAttribute('role', 'alert');
    content.replaceChildren(box);
    setStatus(text);
    return null;
  }

  // Edits made while a save is on its way are not in what it sent.
  let edits = 0;
  const edited = () => {
    edits += 1;
    state.dirty = true;
    saveButton.disabled = false;
    setStatus(TEXT.unsaved);
  };
  const host: ControlHost = { changed: edited, schedule: () => undefined, refresh: () => undefined };
  const ctx: TabContext = {
    doc,
    state,
    mac: deps.isMac,
    invoke,
    host,
    edited,
    setStatus,
    confirm: deps.confirm,
    timers: deps.timers ?? realTimers,
  };

  // 2: the tabs and what they show.
  const tabs = tabsFor(deps.isMac);
  const buttons = new Map<TabKey, HTMLButtonElement>();
  for (const t of tabs) {
    const b = el('button', 'tab', iconEl(t.icon, 17), el('span', 'tab-label', t.label), el('span', 'dot'));
    b.type = 'button';
    b.dataset.tab = t.key;
    b.addEventListener('click', () => showTab(t.key));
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
  await text.rebuild();

  const showErrors = (errors: readonly HotkeyError[]) => {
    general.showErrors(errors);
    buttons.get('general')?.classList.toggle('alert', general.alert);
  };
  const loadErrors = async () => {
    try {
      showErrors(await invoke('get_hotkey_errors'));
    } catch (e) {
      setStatus(errorText(e));
    }
  };
  await loadErrors();

  function showTab(key: TabKey): void {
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

  // 3: Save and Reset.
  saveButton.disabled = true;
  resetButton.disabled = false;
  let saving = false;
  const save = async () => {
    if (saving) return;
    saving = true;
    saveButton.disabled = true;
    setStatus(TEXT.saving);
    const sent = edits;
    try {
      const errors = await invoke('set_config', { cfg: state.draft });
      showErrors(errors);
      const later = edits !== sent;
      state.dirty = later;
      saveButton.disabled = !later;
      setStatus(later ? TEXT.unsaved : errors.length > 0 ? TEXT.savedWithConflicts : TEXT.saved);
    } catch (e) {
      saveButton.disabled = false;
      setStatus(TEXT.saveFailed + errorText(e));
    } finally {
      saving = false;
    }
  };
  const reset = async () => {
    if (!deps.confirm(TEXT.resetAsk)) return;
    setStatus(TEXT.resetting);
    let fresh;
    try {
      fresh = await invoke('reset_config');
    } catch (e) {
      setStatus(TEXT.resetFailed + errorText(e));
      return;
    }
    state.draft = fresh;
    general.rebuild();
    toolbar.rebuild();
    history.rebuild();
    await text.rebuild();
    await loadErrors();
    state.dirty = false;
    saveButton.disabled = true;
    setStatus(TEXT.resetDone);
  };
  saveButton.addEventListener('click', () => void save());
  resetButton.addEventListener('click', () => void reset());

  // 4: keys anywhere in the page (a hotkey field keeps its own).
  doc.addEventListener('keydown', (e) => {
    if (e.key === 'F12') {
      e.preventDefault();
      invoke('open_devtools').catch(() => undefined);
      return;
    }
    const s = e.code === 'KeyS' || e.key.toLowerCase() === 's';
    if (s && (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey) {
      e.preventDefault();
      if (state.dirty) void save();
    }
  });

  // 5: the tab the address asks for.
  showTab(tabFromQuery(deps.window.location.search, deps.isMac));
  return {
    state,
    showTab,
    save,
    reset,
  };
}
