// Pictures in and out of the window: the desktop's open dialog (the panes
// use it too), opening another picture in place of this one, files dragged
// onto the window, and dragging the finished picture out.

import { need } from '../shared/dom';
import { errorText } from '../shared/invoke';
import type { PageContext } from './context';
import { dragOut, type DragOut } from './dragout';
import type { InkEditor } from './ink/editor';
import type { PickFile } from './panes';
import { PICTURE_FILTER, TEXT, fileDrop } from './state';

/** The open dialog for one picture; null when cancelled or failed (the failure in the status line). */
export function filePicker(page: PageContext): PickFile {
  return async (title, filter) => {
    try {
      return await page.deps.invoke('pick_file', { title, filters: [filter] });
    } catch (e) {
      page.status.set(errorText(e));
      return null;
    }
  };
}

/** The open button and files dragged in and out; `ink` is the editor once there is one. */
export function mountFiles(page: PageContext, pickFile: PickFile, ink: () => InkEditor | null): DragOut {
  const { doc, win, deps, state, status } = page;
  const dropHint = need(doc, 'drop');
  const showDropHint = (on: boolean) => {
    dropHint.hidden = !on;
  };

  // The core takes the picture; the page starts over with it.
  async function openPicture(path: string): Promise<void> {
    status.set(TEXT.opening);
    try {
      await deps.invoke('beautify_load_file', { path });
    } catch (e) {
      status.set(errorText(e));
      return;
    }
    await deps.invoke('beautify_remember', { settings: state.settings }).catch(() => undefined);
    win.location.reload();
  }
  need(doc, 'open-file').addEventListener('click', async () => {
    const path = await pickFile('Открыть картинку', PICTURE_FILTER);
    if (path) await openPicture(path);
  });

  const drag = dragOut({
    invoke: deps.invoke,
    isMac: deps.isMac,
    settings: () => state.settings,
    sent: () => ink()?.sent ?? 0,
    inkIdle: () => ink()?.idle() ?? Promise.resolve(),
    setStatus: status.set,
    hideDropHint: () => showDropHint(false),
  });
  deps.onFileDrag((phase, paths) => {
    const action = fileDrop(phase, paths, { draggingOut: drag.dragging, dragFile: drag.dragFile });
    if (action.hint !== undefined) showDropHint(action.hint);
    if (action.status) status.set(action.status);
    if (action.open !== undefined) void openPicture(action.open);
  });
  return drag;
}
