// When the page asks the core for pictures and for remembering: previews
// never overlap (one runs, at most one waits, and the waiting one takes the
// settings as they are when it starts), a burst of changes asks once after a
// short pause, and the settings are remembered after a quiet spell.

import { realTimers, type Timers } from '../shared/timers';

export { quiet, type Timers } from '../shared/timers';

/** A preview request still running after this long shows the spinner. */
export const SPINNER_DELAY_MS = 180;
/** How long a burst of changes waits before its preview. */
export const SCHEDULE_MS = 60;
/** Quiet time after a preview before the settings are remembered. */
export const REMEMBER_MS = 700;
/** Quiet time after the last resize before a preview for the new size. */
export const RESIZE_MS = 150;

export interface PreviewLoop {
  /** Asks for a preview now; while one runs, marks one more to follow. Settles when the picture asked for is shown. */
  refresh(): Promise<void>;
  /** Asks for a preview a moment after the first of a burst of calls. */
  schedule(): void;
  readonly busy: boolean;
  readonly pending: boolean;
}

export function previewLoop(o: {
  /** One preview: asks the core and shows the answer; handles its own failure. */
  request(): Promise<void>;
  spinner(visible: boolean): void;
  timers?: Timers;
}): PreviewLoop {
  const t = o.timers ?? realTimers;
  let busy = false;
  let pending = false;
  let scheduled: unknown = null;

  // Callers that asked while a preview ran wait for the one that follows it.
  let followUp: { done: Promise<void>; settle: () => void } | null = null;

  async function refresh(): Promise<void> {
    if (busy) {
      pending = true;
      if (!followUp) {
        let settle!: () => void;
        const done = new Promise<void>((r) => (settle = r));
        followUp = { done, settle };
      }
      return followUp.done;
    }
    busy = true;
    const spin = t.setTimeout(() => o.spinner(true), SPINNER_DELAY_MS);
    try {
      await o.request();
    } catch {
      // The request shows its own failure; the loop must go on regardless.
    } finally {
      t.clearTimeout(spin);
      o.spinner(false);
      busy = false;
    }
    if (pending) {
      pending = false;
      const waiting = followUp;
      followUp = null;
      await refresh();
      waiting?.settle();
    }
  }

  function schedule(): void {
    // Not restarted: a continuous change still gets a picture every so often.
    if (scheduled !== null) return;
    scheduled = t.setTimeout(() => {
      scheduled = null;
      void refresh();
    }, SCHEDULE_MS);
  }

  return {
    refresh,
    schedule,
    get busy() {
      return busy;
    },
    get pending() {
      return pending;
    },
  };
}
