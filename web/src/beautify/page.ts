// The beautify page: start-up, then one mount per concern, wired to the core
// through the bridge: the picture (preview.ts), the side panel (panes.ts and
// presets.ts), files in and out (files.ts), the drawing tools (ink/), copy
// and save (exporting.ts), the wheel and resizing (stage.ts). What the page
// knows lives in a PageState (state.ts); the views render from it.

import { need } from '../shared/dom';
import { errorText } from '../shared/invoke';
import type { BeautifyDeps, PageContext } from './context';
import type { DragOut } from './dragout';
import { mountExport } from './exporting';
import { filePicker, mountFiles } from './files';
import { inkEditor, type InkEditor } from './ink/editor';
import type { PreviewLoop } from './loop';
import { mountPanes } from './panes';
import { mountPresets } from './presets';
import { mountPreview, type Preview } from './preview';
import { mountResize, mountWheel } from './stage';
import { newState, type PageState } from './state';
import { statusLine } from './views/status';

export interface BeautifyPage {
  readonly state: PageState;
  readonly loop: PreviewLoop;
  readonly ink: InkEditor;
  readonly drag: DragOut;
}

/** The drawing tools over the picture; a press on the picture with nothing to move drags it out. */
function mountInk(page: PageContext, preview: Preview, drag: DragOut): InkEditor {
  const { doc, deps, status } = page;
  const canvas = need<HTMLCanvasElement>(doc, 'ink');
  const ink = inkEditor(
    { tools: need(doc, 'tools'), ink: canvas, preview: preview.image },
    {
      invoke: deps.invoke,
      refreshPreview: () => preview.loop.refresh(),
      setStatus: status.set,
      startDragOut: () => void drag.start(),
    },
  );
  canvas.addEventListener('pointerenter', () => void drag.prepare());
  return ink;
}

/** Runs the page's start-up; resolves once the first preview is shown (null when the core has no shot). */
export async function startBeautify(doc: Document, deps: BeautifyDeps): Promise<BeautifyPage | null> {
  const win = deps.window;
  const status = statusLine(need(doc, 'status'));

  // The window's focus, then what the core holds.
  win.focus();
  let opened;
  try {
    opened = await deps.invoke('beautify_open');
  } catch (e) {
    status.set(errorText(e));
    return null;
  }
  const page: PageContext = { doc, win, deps, state: newState(opened), status };

  let ink: InkEditor | null = null;
  const preview = mountPreview(page, (placement) => ink?.layout(placement));
  const pickFile = filePicker(page);
  const panes = mountPanes(page, preview, pickFile);
  const presets = mountPresets(doc, {
    invoke: deps.invoke,
    state: page.state,
    setStatus: status.set,
    confirm: deps.confirm,
    replaced: (settings) => {
      page.state.settings = settings;
      panes.replaced();
    },
  });
  void presets.load();
  mountWheel(page, preview, panes.host);
  panes.load();
  const drag = mountFiles(page, pickFile, () => ink);
  ink = mountInk(page, preview, drag);
  // The toolbar is built while the first picture is made: neither waits for the other.
  const built = ink.build();
  mountExport(page, ink);
  mountResize(page, preview, ink);

  const first = preview.loop.refresh();
  win.focus();
  await first;
  await built;
  // The file to drag out is composed at full export size and holds the shot
  // while it is: made after the first picture, it does not delay it.
  void drag.prepare();
  return { state: page.state, loop: preview.loop, ink, drag };
}
