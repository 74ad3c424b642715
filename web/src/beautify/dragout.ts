// Dragging the finished picture out of the window. The core prepares a file
// of the current look ahead of time (at start and whenever the pointer
// enters the drawing canvas), so that a press can start the drag at once; a
// preparation is reused while the settings and the ink stay the same.

import { errorText, type InvokeFn } from '../shared/invoke';
import type { Settings } from '../shared/contract.gen';
import { TEXT, normalizePath } from './state';

export interface DragOutDeps {
  invoke: InvokeFn;
  isMac: boolean;
  settings(): Settings;
  /** The ink editor's count of lists sent: a new count is new ink. */
  sent(): number;
  /** Settles once the core has the ink of that count. */
  inkIdle(): Promise<void>;
  setStatus(text: string): void;
  /** Called as the drag begins: a hint left over from a drag in must go. */
  hideDropHint(): void;
}

export interface DragOut {
  /** The prepared file's path, or null after a failure (shown in the status line). */
  prepare(): Promise<string | null>;
  /** Runs one drag out to its end. */
  start(): Promise<void>;
  /** The normalised path of the last prepared file, or "". */
  readonly dragFile: string;
  readonly dragging: boolean;
}

export function dragOut(d: DragOutDeps): DragOut {
  let key: string | null = null;
  let running: Promise<string | null> | null = null;
  let dragFile = '';
  let dragging = false;

  function prepare(): Promise<string | null> {
    const k = JSON.stringify(d.settings()) + String(d.sent());
    if (k === key && running) return running;
    key = k;
    // The file is composed with the ink the core holds: the lists on their way first.
    const settings = structuredClone(d.settings());
    const mine = d
      .inkIdle()
      .then(() => d.invoke('beautify_drag_prepare', { settings }))
      .then(
        (path) => {
          if (key === k) dragFile = normalizePath(path);
          return path;
        },
        (e: unknown) => {
          // Forgotten, so that the next press or pointer entry tries again.
          if (key === k) {
            key = null;
            running = null;
          }
          d.setStatus(errorText(e));
          return null;
        },
      );
    running = mine;
    return mine;
  }

  async function start(): Promise<void> {
    if (d.isMac) {
      d.setStatus(TEXT.macDragOut);
      return;
    }
    try {
      const path = await prepare();
      if (path === null) return;
      dragging = true;
      d.hideDropHint();
      await d.invoke('beautify_drag_start');
      d.setStatus('');
    } catch (e) {
      d.setStatus(errorText(e));
    } finally {
      dragging = false;
    }
  }

  return {
    prepare,
    start,
    get dragFile() {
      return dragFile;
    },
    get dragging() {
      return dragging;
    },
  };
}
