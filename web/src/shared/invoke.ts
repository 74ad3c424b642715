// Page side of the command channel. The desktop shell defines
// `window.__morvane` before any page script runs; every command answers with
// JSON or rejects with one plain line of text, which the pages show as is.

export type CommandArgs = Record<string, unknown>;

export interface MorvaneBridge {
  invoke(name: string, args: CommandArgs): Promise<unknown>;
  readonly isMac?: boolean;
}

declare global {
  interface Window {
    __morvane?: MorvaneBridge;
  }
}

/** Signature of `invoke`, so that page logic can be driven by a stand-in in tests. */
export type InvokeFn = <T = unknown>(name: string, args?: CommandArgs) => Promise<T>;

/** Text shown when the page runs outside the desktop shell. */
export const NO_CHANNEL = 'command channel unavailable';

/** The one line of text a failed call carries, whatever shape it arrived in. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && 'message' in e && typeof e.message === 'string') return e.message;
  return String(e);
}

/** Calls a core command with named arguments; rejects with the plain error text. */
export function invoke<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
  const bridge = typeof window !== 'undefined' ? window.__morvane : undefined;
  if (!bridge || typeof bridge.invoke !== 'function') return Promise.reject(NO_CHANNEL);
  let pending: Promise<unknown>;
  try {
    pending = Promise.resolve(bridge.invoke(name, args));
  } catch (e) {
    return Promise.reject(errorText(e));
  }
  return pending.then(
    (v) => v as T,
    (e: unknown) => Promise.reject(errorText(e)),
  );
}
