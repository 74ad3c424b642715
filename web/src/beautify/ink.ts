// Where the drawing tools plug into the page. The page gives the editor the
// toolbar element, the drawing canvas and the preview image, and three
// things it may do; the editor gives the page its layout call (with each
// preview's placement, or with none after a resize), its count of ink lists
// sent, and its build step.
//
// This editor has no tools yet: the toolbar stays empty and the ink list
// with it, so a press anywhere on the picture is a press on an empty spot
// with the move tool, which drags the picture out of the window.

import type { Placement } from '../shared/contract.gen';

export interface InkHost {
  refreshPreview(): void;
  setStatus(text: string): void;
  startDragOut(): void;
}

export interface InkParts {
  tools: HTMLElement;
  ink: HTMLCanvasElement;
  preview: HTMLImageElement;
}

export interface InkEditor {
  /** Builds the toolbar. */
  build(): Promise<void>;
  /** Lays the canvas over the picture: a new placement, or none when only the window changed. */
  layout(placement?: Placement | null): void;
  /** Ink lists sent to the core so far. */
  readonly sent: number;
  /** The placement of the last preview. */
  readonly placement: Placement | null;
}

export function inkEditor(parts: InkParts, host: InkHost): InkEditor {
  const { ink, preview } = parts;
  let placement: Placement | null = null;

  // The canvas is the picture's surface: no scrolling or zooming gestures,
  // no focus change or text selection on a press.
  ink.style.touchAction = 'none';
  ink.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    host.startDragOut();
  });

  function layout(next?: Placement | null): void {
    if (next) placement = next;
    const box = {
      left: preview.offsetLeft,
      top: preview.offsetTop,
      width: preview.offsetWidth,
      height: preview.offsetHeight,
    };
    ink.style.left = `${box.left}px`;
    ink.style.top = `${box.top}px`;
    ink.style.width = `${box.width}px`;
    ink.style.height = `${box.height}px`;
    const dpr = window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
    const w = Math.round(box.width * dpr);
    const h = Math.round(box.height * dpr);
    if (ink.width !== w) ink.width = w;
    if (ink.height !== h) ink.height = h;
  }

  return {
    build: async () => undefined,
    layout,
    get sent() {
      return 0;
    },
    get placement() {
      return placement;
    },
  };
}
