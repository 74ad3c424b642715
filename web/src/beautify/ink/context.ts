// What the ink editor is given by the page, and what its parts share: the
// state, the canvas over the picture, and the ways to show and hand on a
// change.

import type { InkItem } from '../../shared/contract.gen';
import type { InvokeFn } from '../../shared/invoke';
import type { InkCanvas } from './canvas';
import type { Measure } from './geometry';
import type { InkState } from './model';

export interface InkHost {
  invoke: InvokeFn;
  /** Asks for a new picture; settles once the picture asked for is shown. */
  refreshPreview(): Promise<void> | void;
  setStatus(text: string): void;
  startDragOut(): void;
}

export interface InkParts {
  tools: HTMLElement;
  ink: HTMLCanvasElement;
  preview: HTMLImageElement;
}

export interface EditorContext {
  readonly s: InkState;
  readonly parts: InkParts;
  readonly host: InkHost;
  readonly measure: Measure;
  readonly canvas: InkCanvas;
  /** Draws the canvas anew (without the selection frame while a text is typed). */
  paint(): void;
  /** Shows the tool, colour and width on the toolbar, and the tool's cursor on the canvas. */
  marks(): void;
  /** Hands the whole list to the core and asks for the picture; `drawn` stays on the canvas until it is there. */
  commit(drawn?: InkItem): void;
  /** Takes an item out of the core's picture while the editor shows it itself. */
  lift(index: number): void;
}
