// Edits of the draft, Save and Reset. Edits are counted: those made while a
// save is on its way are not in what it sent, and keep Save offered.

import { need } from '../shared/dom';
import { errorText } from '../shared/invoke';
import { TEXT, type PageState } from './state';
import type { Tabs } from './tabs';
import type { TabContext } from './views/common';

export interface Edits {
  /** An edit of the draft: Save is offered, the status says so. */
  edited(): void;
  /** Edits so far. */
  readonly count: number;
  /** Whether edits wait for a save: Save is offered while they do. */
  settle(unsaved: boolean): void;
}

export function draftEdits(doc: Document, state: PageState, setStatus: (text: string) => void): Edits {
  const saveButton = need<HTMLButtonElement>(doc, 'save');
  let count = 0;
  return {
    edited() {
      count += 1;
      state.dirty = true;
      saveButton.disabled = false;
      setStatus(TEXT.unsaved);
    },
    get count() {
      return count;
    },
    settle(unsaved) {
      state.dirty = unsaved;
      saveButton.disabled = !unsaved;
    },
  };
}

export interface Saving {
  save(): Promise<void>;
  /** Asks first; then the core's defaults replace the draft and every tab. */
  reset(): Promise<void>;
}

/** The Save and Reset buttons, ready from here on. */
export function mountSaving(ctx: TabContext, tabs: Tabs, edits: Edits): Saving {
  const { doc, state, invoke, setStatus } = ctx;
  const saveButton = need<HTMLButtonElement>(doc, 'save');
  const resetButton = need<HTMLButtonElement>(doc, 'reset');

  let saving = false;
  async function save(): Promise<void> {
    if (saving) return;
    saving = true;
    saveButton.disabled = true;
    setStatus(TEXT.saving);
    const sent = edits.count;
    try {
      const errors = await invoke('set_config', { cfg: state.draft });
      tabs.showErrors(errors);
      const later = edits.count !== sent;
      edits.settle(later);
      setStatus(later ? TEXT.unsaved : errors.length > 0 ? TEXT.savedWithConflicts : TEXT.saved);
    } catch (e) {
      saveButton.disabled = false;
      setStatus(TEXT.saveFailed + errorText(e));
    } finally {
      saving = false;
    }
  }

  async function reset(): Promise<void> {
    if (!ctx.confirm(TEXT.resetAsk)) return;
    setStatus(TEXT.resetting);
    let fresh;
    try {
      fresh = await invoke('reset_config');
    } catch (e) {
      setStatus(TEXT.resetFailed + errorText(e));
      return;
    }
    state.draft = fresh;
    await tabs.rebuild();
    await tabs.loadErrors();
    edits.settle(false);
    setStatus(TEXT.resetDone);
  }

  saveButton.disabled = true;
  resetButton.disabled = false;
  saveButton.addEventListener('click', () => void save());
  resetButton.addEventListener('click', () => void reset());
  return { save, reset };
}
