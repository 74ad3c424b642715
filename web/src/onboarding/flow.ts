// Behaviour of the onboarding page: checking whether screenshots are
// possible, asking for access, finishing, restarting. Kept apart from the
// entry script so that it can be driven with a stand-in command channel.

import { need } from '../shared/dom';
import { errorText, type InvokeFn } from '../shared/invoke';

export const TEXT = {
  checking: 'Проверяем доступ к экрану…',
  granted: 'Доступ к экрану разрешён. Можно делать снимки.',
  denied: 'Доступ к экрану выключен. Если программа захвата уже установлена, перезапустите приложение.',
  allow: 'Разрешить доступ',
  first: 'Сделать первый снимок',
} as const;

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
  const status = need<HTMLElement>(doc, 'status');
  const error = need<HTMLElement>(doc, 'error');
  const mainBtn = need<HTMLButtonElement>(doc, 'main');
  const checkBtn = need<HTMLButtonElement>(doc, 'check');
  const restartBtn = need<HTMLButtonElement>(doc, 'restart');
  const laterBtn = need<HTMLButtonElement>(doc, 'later');
  const guarded = [mainBtn, checkBtn, restartBtn];

  let granted = false;
  let running = false;

  function show(state: boolean): void {
    granted = state;
    status.textContent = state ? TEXT.granted : TEXT.denied;
    status.classList.toggle('ok', state);
    mainBtn.textContent = state ? TEXT.first : TEXT.allow;
    checkBtn.hidden = state;
    restartBtn.hidden = state;
  }

  // One action at a time: clicks and focus checks that arrive meanwhile are dropped.
  async function guard(action: () => Promise<void>): Promise<void> {
    if (running) return;
    running = true;
    for (const b of guarded) b.disabled = true;
    error.hidden = true;
    error.textContent = '';
    try {
      await action();
    } catch (e) {
      error.textContent = errorText(e);
      error.hidden = false;
    } finally {
      for (const b of guarded) b.disabled = false;
      running = false;
    }
  }

  const check = (): Promise<void> =>
    guard(async () => {
      show((await deps.invoke('screen_recording_status')) === true);
    });

  const primary = (): Promise<void> =>
    guard(async () => {
      if (granted) {
        await deps.invoke('finish_onboarding');
        return;
      }
      show((await deps.invoke('request_screen_recording')) === true);
      if (!granted) await deps.invoke('open_screen_recording_settings');
    });

  const restart = (): Promise<void> =>
    guard(async () => {
      await deps.invoke('restart_after_permission');
    });

  const later = (): Promise<void> =>
    guard(async () => {
      deps.closeWindow();
    });

  mainBtn.addEventListener('click', () => void primary());
  checkBtn.addEventListener('click', () => void check());
  restartBtn.addEventListener('click', () => void restart());
  laterBtn.addEventListener('click', () => void later());
  deps.focusTarget?.addEventListener('focus', () => void check());

  const ready = check();

  return {
    check,
    primary,
    restart,
    later,
    get granted() {
      return granted;
    },
    get running() {
      return running;
    },
    ready,
  };
}
