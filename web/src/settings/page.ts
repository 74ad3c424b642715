// The settings page: start-up, then its mounts, wired to the core through the
// bridge: the sidebar and the tabs (tabs.ts), edits, Save and Reset
// (saving.ts), and the keys that work anywhere in the page. What the page
// decides lives in state.ts; the tabs render from the draft (views/).

import type { ControlHost } from '../shared/controls';
import { el, need } from '../shared/dom';
import { errorText, type InvokeFn } from '../shared/invoke';
import { realTimers, type Timers } from '../shared/timers';
import { draftEdits, mountSaving } from './saving';
import { tabFromQuery, type PageState, type TabKey } from './state';
import { mountTabs } from './tabs';
import type { TabContext } from './views/common';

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

/** The configuration and the toolbar table; without them the page stays unbuilt, saying why. */
async function loadDraft(
  doc: Document,
  invoke: InvokeFn,
  setStatus: (text: string) => void,
): Promise<PageState | null> {
  try {
    const draft = await invoke('get_config');
    const items = await invoke('get_toolbar_items');
    return { draft, items, dirty: false };
  } catch (e) {
    const text = errorText(e);
    const box = el('div', 'fatal', text);
    box.setAttribute('role', 'alert');
    need(doc, 'content').replaceChildren(box);
    setStatus(text);
    return null;
  }
}

/** Keys anywhere in the page (a hotkey field keeps its own): the developer tools and saving. */
function mountKeys(doc: Document, invoke: InvokeFn, state: PageState, save: () => Promise<void>): void {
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
}

/** Runs the page's start-up; null when a start-up command failed (its text shown). */
export async function startSettings(doc: Document, deps: SettingsDeps): Promise<SettingsPage | null> {
  const status = need(doc, 'status');
  const setStatus = (text: string) => {
    status.textContent = text;
    status.title = text;
  };

  const state = await loadDraft(doc, deps.invoke, setStatus);
  if (!state) return null;
  const edits = draftEdits(doc, state, setStatus);
  const host: ControlHost = { changed: edits.edited, schedule: () => undefined, refresh: () => undefined };
  const ctx: TabContext = {
    doc,
    state,
    mac: deps.isMac,
    invoke: deps.invoke,
    host,
    edited: edits.edited,
    setStatus,
    confirm: deps.confirm,
    timers: deps.timers ?? realTimers,
  };

  const tabs = await mountTabs(ctx);
  const { save, reset } = mountSaving(ctx, tabs, edits);
  mountKeys(doc, deps.invoke, state, save);
  // The tab the address asks for.
  tabs.show(tabFromQuery(deps.window.location.search, deps.isMac));
  return { state, showTab: tabs.show, save, reset };
}
