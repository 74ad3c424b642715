// The onboarding page: checking whether screenshots are possible (at start
// and whenever the window gains the focus), asking for access, finishing,
// restarting, wired to the core through the bridge. What it knows lives in a
// PageState (state.ts); the view renders from it.

import { errorText, type InvokeFn } from '../shared/invoke';
import { answered, begin, end, mainAction, newState, type PageState } from './state';
import { permissionView } from './views/permission';

export interface OnboardingDeps {
  invoke: InvokeFn;
  closeWindow: () => void;
  /** Where focus events come from; a check runs every time the window gains the focus. */
  focusTarget?: Pick<EventTarget, 'addEventListener'>;
}

export interface Onboarding {
  /** Runs `screen_recording_status` through the guard and shows the result. */
  check(): Promise<void>;
  /** The main button. */
  primary(): Promise<void>;
  restart(): Promise<void>;
  later(): Promise<void>;
  /** The last shown permission state. */
  readonly granted: boolean;
  /** True while a guarded action runs. */
  readonly running: boolean;
  /** Settles when the check that runs at start-up is done. */
  readonly ready: Promise<void>;
}

export function mountOnboarding(doc: Document, deps: OnboardingDeps): Onboarding {
  const state: PageState = newState();
  const view = permissionView(doc);

  // One action at a time: clicks and focus checks that arrive meanwhile are dropped.
  async function guard(action: () => Promise<void>): Promise<void> {
    if (!begin(state)) return;
    view.render(state);
    let failure = '';
    try {
      await action();
    } catch (e) {
      failure = errorText(e);
    }
    end(state, failure);
    view.render(state);
  }

  const show = (answer: unknown) => {
    answered(state, answer);
    view.render(state);
  };

  const check = (): Promise<void> =>
    guard(async () => {
      show(await deps.invoke('screen_recording_status'));
    });

  const primary = (): Promise<void> =>
    guard(async () => {
      if (mainAction(state) === 'finish') {
        await deps.invoke('finish_onboarding');
        return;
      }
      show(await deps.invoke('request_screen_recording'));
      if (mainAction(state) === 'request') await deps.invoke('open_screen_recording_settings');
    });

  const restart = (): Promise<void> =>
    guard(async () => {
      await deps.invoke('restart_after_permission');
    });

  const later = (): Promise<void> =>
    guard(async () => {
      deps.closeWindow();
    });

  view.main.addEventListener('click', () => void primary());
  view.check.addEventListener('click', () => void check());
  view.restart.addEventListener('click', () => void restart());
  view.later.addEventListener('click', () => void later());
  deps.focusTarget?.addEventListener('focus', () => void check());

  const ready = check();

  return {
    check,
    primary,
    restart,
    later,
    get granted() {
      return state.granted === true;
    },
    get running() {
      return state.running;
    },
    ready,
  };
}
