// What the beautify page is given by its entry script, and what its mounts
// share: the document and window, the bridge, the page's state and its
// status line.

import type { FileDragListener, InvokeFn } from '../shared/invoke';
import type { PageState } from './state';
import type { StatusLine } from './views/status';

export interface BeautifyDeps {
  invoke: InvokeFn;
  /** The address of a preview, from the shell. */
  previewUrl(gen: number): string | null;
  /** Hears files dragged over the window; false when the shell forwards none. */
  onFileDrag(listener: FileDragListener): boolean;
  isMac: boolean;
  /** The page's local storage, or null where there is none. */
  storage(): Storage | null;
  confirm(question: string): boolean;
  window: Window;
}

export interface PageContext {
  readonly doc: Document;
  readonly win: Window;
  readonly deps: BeautifyDeps;
  readonly state: PageState;
  readonly status: StatusLine;
}
