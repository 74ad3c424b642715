// The page's one view: the status line, the error line and the buttons, as
// the state says. The markup holds them; this only writes what changes.

import { need } from '../../shared/dom';
import { shown, type PageState } from '../state';

export interface PermissionView {
  readonly main: HTMLButtonElement;
  readonly check: HTMLButtonElement;
  readonly restart: HTMLButtonElement;
  readonly later: HTMLButtonElement;
  render(s: PageState): void;
}

export function permissionView(doc: Document): PermissionView {
  const status = need(doc, 'status');
  const error = need(doc, 'error');
  const main = need<HTMLButtonElement>(doc, 'main');
  const check = need<HTMLButtonElement>(doc, 'check');
  const restart = need<HTMLButtonElement>(doc, 'restart');
  const later = need<HTMLButtonElement>(doc, 'later');
  // "Later" only closes the window: it stays usable while the core is asked.
  const guarded = [main, check, restart];

  function render(s: PageState): void {
    const v = shown(s);
    status.textContent = v.status;
    status.classList.toggle('ok', v.ok);
    main.textContent = v.main;
    check.hidden = !v.retry;
    restart.hidden = !v.retry;
    for (const b of guarded) b.disabled = v.busy;
    error.textContent = v.error;
    error.hidden = v.error === '';
  }

  return { main, check, restart, later, render };
}
