// Tab "Основные": the notice of hotkey problems, the hotkey rows with their
// recording fields, the system switch and the log folder.

import { toggleSwitch } from '../../shared/controls';
import type { HotkeyError } from '../../shared/contract.gen';
import { el } from '../../shared/dom';
import { errorText } from '../../shared/invoke';
import { TEXT, clearsShortcut, hotkeyProblem, hotkeyRowsFor, shortcutText, type HotkeyRow } from '../state';
import { button, card, group, settingRow, type TabContext } from './common';

export interface GeneralTab {
  readonly el: HTMLElement;
  /** Builds the hotkey rows and the switches anew from the draft. */
  rebuild(): void;
  /** Shows a problem list: the notice, red frames on the fields concerned; an empty list clears them. */
  showErrors(errors: readonly HotkeyError[]): void;
  /** Whether any problem is shown (the tab's dot). */
  readonly alert: boolean;
}

/** The Super (Windows, Command) key, however the web view reports it. */
function superHeld(e: KeyboardEvent): boolean {
  const state = (name: string) => {
    try {
      return e.getModifierState(name);
    } catch {
      return false;
    }
  };
  return e.metaKey || state('Meta') || state('OS') || state('Super');
}

/** A read-only field that records a shortcut while it has the focus. */
function hotkeyField(ctx: TabContext, row: HotkeyRow): HTMLInputElement {
  const input = el('input', 'text hotkey');
  input.type = 'text';
  input.id = `hk-${row.action}`;
  input.readOnly = true;
  input.dataset.action = row.action;
  input.setAttribute('aria-label', row.label);
  const hotkeys = ctx.state.draft.hotkeys;
  const show = () => {
    const value = hotkeys[row.action];
    input.value = value === '' ? TEXT.unset : value;
    input.title = value;
    input.classList.toggle('unset', value === '');
  };
  const store = (value: string) => {
    hotkeys[row.action] = value;
    ctx.edited();
    input.blur();
  };
  input.addEventListener('focus', () => {
    input.classList.add('recording');
    input.classList.remove('unset');
    input.value = TEXT.recording;
  });
  input.addEventListener('blur', () => {
    input.classList.remove('recording');
    show();
  });
  input.addEventListener('keydown', (e) => {
    const bare = !e.ctrlKey && !e.altKey && !superHeld(e);
    // Tab moves on as everywhere else: a field that keeps the keyboard would
    // trap it, and a bare Tab can never be a global shortcut.
    if (e.code === 'Tab' && bare) return;
    // Keys pressed here are the shortcut, never the page's own (Ctrl+S, F12).
    e.preventDefault();
    e.stopPropagation();
    if (e.code === 'Escape' && bare && !e.shiftKey) {
      input.blur();
      return;
    }
    if (clearsShortcut(e.code)) {
      store('');
      return;
    }
    const text = shortcutText({
      code: e.code,
      ctrlKey: e.ctrlKey,
      shiftKey: e.shiftKey,
      altKey: e.altKey,
      superKey: superHeld(e),
    });
    if (text !== null) store(text);
  });
  show();
  return input;
}

export function generalTab(ctx: TabContext): GeneralTab {
  const { mac } = ctx;
  const notice = el('div', 'notice');
  notice.id = 'hotkey-notice';
  notice.setAttribute('role', 'alert');
  notice.hidden = true;

  const keys = group('Горячие клавиши', 'Щёлкните поле и нажмите сочетание · Backspace — снять');
  const keyCard = card();
  keyCard.id = 'hotkeys';
  keyCard.classList.add('columns');
  keys.body.append(keyCard);

  const system = group('Система');
  const logsButton = button('Открыть папку', { id: 'open-logs', iconName: 'doc' });
  const systemCard = card();
  const logRow = settingRow(
    'Журнал работы',
    el('span', '', 'Приложите ', el('code', '', 'app.log'), ' к сообщению об ошибке'),
    logsButton,
  );
  system.body.append(systemCard);
  logsButton.addEventListener('click', () => {
    ctx.invoke('open_logs').catch((e: unknown) => ctx.setStatus(errorText(e)));
  });

  let errors: readonly HotkeyError[] = [];
  const applyMarks = () => {
    const concerned = new Set(errors.map((e) => e.action));
    for (const f of Array.from(keyCard.querySelectorAll<HTMLInputElement>('input.hotkey')))
      f.classList.toggle('conflict', concerned.has(f.dataset.action ?? ''));
  };

  const rebuild = () => {
    // Two columns, filled top to bottom.
    const rows = hotkeyRowsFor(mac);
    const perColumn = Math.ceil(rows.length / 2);
    keyCard.style.gridTemplateRows = `repeat(${perColumn}, auto)`;
    keyCard.replaceChildren(
      ...rows.map((r, i) => {
        const row = settingRow(r.label, null, hotkeyField(ctx, r));
        row.classList.toggle('top', i % perColumn === 0);
        return row;
      }),
    );
    const switches: HTMLElement[] = [];
    if (!mac) {
      const start = toggleSwitch(
        {
          id: 'start-with-session',
          get: () => ctx.state.draft.start_with_windows,
          set: (on) => (ctx.state.draft.start_with_windows = on),
        },
        ctx.host,
      );
      switches.push(settingRow(TEXT.startWithSession, TEXT.startWithSessionSub, start));
    }
    // The log row stays the same element: its button is bound once.
    systemCard.replaceChildren(...switches, logRow);
    applyMarks();
  };

  const showErrors = (list: readonly HotkeyError[]) => {
    errors = [...list];
    notice.replaceChildren();
    if (errors.length > 0) {
      notice.append(
        el('strong', '', TEXT.conflictHead),
        el('ul', '', ...errors.map((e) => el('li', '', hotkeyProblem(e)))),
      );
    }
    notice.hidden = errors.length === 0;
    applyMarks();
  };

  rebuild();
  const root = el('div', 'tab-body', notice, keys.el, system.el);
  return {
    el: root,
    rebuild,
    showErrors,
    get alert() {
      return errors.length > 0;
    },
  };
}
