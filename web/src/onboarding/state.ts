// What the onboarding page holds and decides, without a document: whether
// screenshots were found possible, whether an action is on its way, the last
// failure, and what the page shows and does for that.

export const TEXT = {
  checking: 'Проверяем доступ к экрану…',
  granted: 'Доступ к экрану разрешён. Можно делать снимки.',
  denied: 'Доступ к экрану выключен. Если программа захвата уже установлена, перезапустите приложение.',
  allow: 'Разрешить доступ',
  first: 'Сделать первый снимок',
} as const;

export interface PageState {
  /** What the core answered last; null until it has (the page says it is checking). */
  granted: boolean | null;
  /** An action is on its way: the guarded buttons wait, and clicks meanwhile are dropped. */
  running: boolean;
  /** The last action's failure; empty once the next one starts. */
  error: string;
}

export function newState(): PageState {
  return { granted: null, running: false, error: '' };
}

/** Starts an action: false while another runs, which then goes on alone. */
export function begin(s: PageState): boolean {
  if (s.running) return false;
  s.running = true;
  s.error = '';
  return true;
}

/** Ends the running action, with its failure's text if it failed. */
export function end(s: PageState, error = ''): void {
  s.running = false;
  s.error = error;
}

/** Takes the core's answer about access: anything but a JSON true is none. */
export function answered(s: PageState, answer: unknown): void {
  s.granted = answer === true;
}

/** The main button finishes once access is there, and asks for it before. */
export function mainAction(s: PageState): 'finish' | 'request' {
  return s.granted === true ? 'finish' : 'request';
}

/** What the page shows for a state. */
export interface Shown {
  status: string;
  /** The status line in its "all is well" look. */
  ok: boolean;
  main: string;
  /** Checking again and restarting: offered while access is not there. */
  retry: boolean;
  /** The guarded buttons are disabled. */
  busy: boolean;
  /** The error line's text; hidden when empty. */
  error: string;
}

export function shown(s: PageState): Shown {
  return {
    status: s.granted === null ? TEXT.checking : s.granted ? TEXT.granted : TEXT.denied,
    ok: s.granted === true,
    main: s.granted === true ? TEXT.first : TEXT.allow,
    retry: s.granted !== true,
    busy: s.running,
    error: s.error,
  };
}
