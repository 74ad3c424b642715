// Copying and saving the finished picture, from the buttons and the keys,
// and the developer tools on F12.

import { need } from '../shared/dom';
import { errorText } from '../shared/invoke';
import type { PageContext } from './context';
import type { InkEditor } from './ink/editor';
import { TEXT, isEditable, shortcut } from './state';

export function mountExport(page: PageContext, ink: InkEditor): void {
  const { doc, win, deps, state, status } = page;

  async function exportPicture(action: 'copy' | 'save'): Promise<void> {
    status.set(TEXT.working);
    try {
      // The picture is composed with the ink the core holds: a stroke just drawn is on its way.
      await ink.idle();
      await deps.invoke('beautify_export', { settings: state.settings, action });
      status.set(action === 'copy' ? TEXT.copied : '');
    } catch (e) {
      status.set(errorText(e));
    }
  }
  need(doc, 'copy').addEventListener('click', () => void exportPicture('copy'));
  need(doc, 'save').addEventListener('click', () => void exportPicture('save'));

  win.addEventListener('keydown', (e) => {
    if (e.key === 'F12') {
      e.preventDefault();
      deps.invoke('open_devtools').catch(() => undefined);
      return;
    }
    if (isEditable(doc.activeElement)) return;
    const what = shortcut(e, deps.isMac);
    if (!what) return;
    e.preventDefault();
    void exportPicture(what);
  });
}
