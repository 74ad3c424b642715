// The picture's area as an input: the wheel over it is the "Масштаб"
// slider, and a window of a new size gets a picture of that size.

import type { ControlHost } from '../shared/controls';
import type { PageContext } from './context';
import type { InkEditor } from './ink/editor';
import { RESIZE_MS, quiet } from './loop';
import type { Preview } from './preview';
import { paddingFromSize, wheelSize } from './state';

export function mountWheel(page: PageContext, preview: Preview, host: ControlHost): void {
  const { doc, state } = page;
  preview.area.addEventListener(
    'wheel',
    (e) => {
      if (state.settings.bare) return;
      e.preventDefault();
      const size = doc.getElementById('size') as HTMLInputElement | null;
      const next = wheelSize(Number(size?.value), e.deltaY, state.settings.bare);
      if (next === null) return;
      state.settings.padding = paddingFromSize(next);
      host.changed();
      preview.loop.schedule();
    },
    { passive: false },
  );
}

export function mountResize(page: PageContext, preview: Preview, ink: InkEditor): void {
  // The canvas follows the picture at once; the picture waits for the size to settle.
  const resized = quiet(RESIZE_MS, () => void preview.loop.refresh());
  page.win.addEventListener('resize', () => {
    ink.layout(null);
    resized.poke();
  });
}
