// Page side of the bridge. The desktop shell defines `window.__morvane` before
// any page script runs; every command answers with JSON or rejects with one
// plain line of text, which the pages show as is.

import type { ArgsOf, CommandName, ResultOf } from './commands';

export type { ArgsOf, CommandName, ResultOf } from './commands';

export type FileDragPhase = 'enter' | 'leave' | 'drop';
/** Files dragged over the window, with their local paths. */
export type FileDragListener = (phase: FileDragPhase, paths: string[]) => void;

/** What the shell puts into every page as `window.__morvane`. */
export interface MorvaneBridge {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  readonly isMac: boolean;
  /** The address of preview number `gen`. */
  previewUrl(gen: number): string;
  onFileDrag(listener: FileDragListener): void;
}

declare global {
  interface Window {
    // A shell may not offer every member yet; the wrappers below check.
    __morvane?: Partial<MorvaneBridge>;
  }
}

/** The arguments of a call: optional when the command needs none. */
export type ArgsParam<K extends CommandName> = {} extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

/** Text shown when the page runs outside the desktop shell. */
export const NO_CHANNEL = 'command channel unavailable';

/** The one line of text a failed call carries, whatever shape it arrived in. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && 'message' in e && typeof e.message === 'string') return e.message;
  return String(e);
}

function bridge(): Partial<MorvaneBridge> | undefined {
  return typeof window !== 'undefined' ? window.__morvane : undefined;
}

/** Calls a core command with named arguments; rejects with the plain error text. */
export function invoke<K extends CommandName>(name: K, ...args: ArgsParam<K>): Promise<ResultOf<K>> {
  const b = bridge();
  if (!b || typeof b.invoke !== 'function') return Promise.reject(NO_CHANNEL);
  let pending: Promise<unknown>;
  try {
    pending = Promise.resolve(b.invoke(name, (args[0] ?? {}) as Record<string, unknown>));
  } catch (e) {
    return Promise.reject(errorText(e));
  }
  return pending.then(
    (v) => v as ResultOf<K>,
    (e: unknown) => Promise.reject(errorText(e)),
  );
}

/** Signature of `invoke`, so that page logic can be driven by a stand-in in tests. */
export type InvokeFn = typeof invoke;

/** The address of preview number `gen`, or null when the shell cannot give one. */
export function previewUrl(gen: number): string | null {
  const b = bridge();
  if (!b || typeof b.previewUrl !== 'function') return null;
  try {
    const url = b.previewUrl(gen);
    return typeof url === 'string' && url !== '' ? url : null;
  } catch {
    return null;
  }
}

/** Hears files dragged over the window; false when the shell does not forward drags. */
export function onFileDrag(listener: FileDragListener): boolean {
  const b = bridge();
  if (!b || typeof b.onFileDrag !== 'function') return false;
  try {
    b.onFileDrag(listener);
    return true;
  } catch {
    return false;
  }
}
