// The preset block: the dropdown of named looks, overwriting the active one,
// adding one under a new name, deleting the active one after asking.

import type { ControlHost } from '../shared/controls';
import { dropdown } from '../shared/controls';
import type { Settings } from '../shared/contract.gen';
import { need } from '../shared/dom';
import { errorText, type InvokeFn } from '../shared/invoke';
import { TEXT, type PageState } from './state';

export interface PresetDeps {
  invoke: InvokeFn;
  state: PageState;
  setStatus(text: string): void;
  confirm(question: string): boolean;
  /** The settings were replaced whole: rebuild every pane and show them. */
  replaced(settings: Settings): void;
}

export interface Presets {
  /** Asks the core for the list and shows it. */
  load(): Promise<void>;
  /** Applies a preset; the active one only when forced. */
  choose(name: string, force?: boolean): Promise<void>;
}

export function mountPresets(doc: Document, d: PresetDeps): Presets {
  const holder = need<HTMLElement>(doc, 'preset-dd');
  const update = need<HTMLButtonElement>(doc, 'preset-update');
  const add = need<HTMLButtonElement>(doc, 'preset-add');
  const del = need<HTMLButtonElement>(doc, 'preset-del');
  const nameRow = need<HTMLElement>(doc, 'preset-name-row');
  const nameInput = need<HTMLInputElement>(doc, 'preset-name');
  const ok = need<HTMLButtonElement>(doc, 'preset-ok');
  const list = () => d.state.presets;

  // Choosing is the whole action here: no preview of its own until the core answers.
  const quiet: ControlHost = { changed: () => undefined, schedule: () => undefined, refresh: () => undefined };
  const menu = dropdown<string>(
    {
      id: 'preset-menu',
      buttonId: 'preset-btn',
      labelId: 'preset-current',
      title: TEXT.presetTitle,
      icon: 'sliders',
      entries: [],
      chosen: (e) => e.value === list().active,
      pick: (e) => void choose(e.value),
      after: () => undefined,
    },
    quiet,
  );
  holder.replaceWith(menu.el);

  function show(): void {
    const { names, active } = list();
    menu.setEntries(names.map((n) => ({ value: n, label: n })));
    update.title = active ? TEXT.presetUpdateNamed(active) : TEXT.presetUpdate;
    del.disabled = names.length <= 1;
  }

  async function load(): Promise<void> {
    try {
      d.state.presets = await d.invoke('beautify_presets');
      show();
    } catch (e) {
      d.setStatus(errorText(e));
    }
  }

  async function choose(name: string, force = false): Promise<void> {
    if (name === list().active && !force) return;
    try {
      const settings = await d.invoke('beautify_use_preset', { name, settings: d.state.settings });
      d.state.presets = { ...list(), active: name };
      show();
      d.replaced(settings);
    } catch (e) {
      d.setStatus(errorText(e));
    }
  }

  update.addEventListener('click', async () => {
    const name = list().active;
    try {
      await d.invoke('beautify_save_defaults', { settings: d.state.settings });
      d.setStatus(TEXT.presetUpdated(name));
    } catch (e) {
      d.setStatus(errorText(e));
    }
  });

  const hideNameRow = () => {
    nameRow.hidden = true;
  };
  add.addEventListener('click', () => {
    if (!nameRow.hidden) return hideNameRow();
    nameRow.hidden = false;
    nameInput.value = '';
    nameInput.focus();
  });
  async function create(): Promise<void> {
    const name = nameInput.value.trim();
    if (!name) {
      nameInput.focus();
      return;
    }
    try {
      await d.invoke('beautify_add_preset', { name, settings: d.state.settings });
      hideNameRow();
      await load();
      d.setStatus(TEXT.presetSaved(name));
    } catch (e) {
      d.setStatus(errorText(e));
    }
  }
  ok.addEventListener('click', () => void create());
  nameInput.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      void create();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      hideNameRow();
    }
  });

  del.addEventListener('click', async () => {
    const name = list().active;
    if (list().names.length <= 1 || !d.confirm(TEXT.presetDeleteAsk(name))) return;
    try {
      await d.invoke('beautify_delete_preset', { name });
      await load();
      await choose(list().active, true);
    } catch (e) {
      d.setStatus(errorText(e));
    }
  });

  show();
  return { load, choose };
}
