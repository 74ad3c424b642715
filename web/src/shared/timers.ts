// Timers a page waits on, behind an interface so that pure logic built on
// them runs under fake time in node.

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
}

export const realTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (id) => globalThis.clearTimeout(id as ReturnType<typeof setTimeout>),
};

/** Runs `fn` once `ms` have passed without another `poke`. */
export function quiet(ms: number, fn: () => void, timers: Timers = realTimers): { poke(): void; cancel(): void } {
  let id: unknown = null;
  return {
    poke() {
      if (id !== null) timers.clearTimeout(id);
      id = timers.setTimeout(() => {
        id = null;
        fn();
      }, ms);
    },
    cancel() {
      if (id !== null) timers.clearTimeout(id);
      id = null;
    },
  };
}
