// The keyboard while the editor is shown: Shift straightens the arrow being
// drawn, Ctrl+Z takes back the last item, Delete removes the selected one,
// Enter opens a selected text for change.

import { isEditable } from '../state';
import type { EditorContext } from './context';
import type { TextEditing } from './text';
import { deleteSelected, undo } from './model';

export function mountKeys(ed: EditorContext, text: TextEditing): void {
  const { s } = ed;
  const doc = ed.parts.ink.ownerDocument;
  const win = doc.defaultView as Window;

  win.addEventListener('keydown', (e) => {
    if (e.key === 'Shift') {
      if (s.drag && !s.drag.straight) {
        s.drag.straight = true;
        ed.paint();
      }
      return;
    }
    // Keys typed into a field (the watermark text, a preset name) are the field's.
    if (text.isOpen || isEditable(doc.activeElement)) return;
    // The list stays as it is while an item is held.
    if (s.drag) return;
    const mod = e.ctrlKey || e.metaKey;
    if (mod && !e.altKey && !e.shiftKey && (e.key.toLowerCase() === 'z' || e.code === 'KeyZ')) {
      if (s.items.length === 0) return;
      e.preventDefault();
      undo(s);
      ed.commit();
    } else if ((e.key === 'Delete' || e.key === 'Backspace') && !mod && s.selected !== null) {
      e.preventDefault();
      if (deleteSelected(s)) ed.commit();
    } else if (e.key === 'Enter' && !mod && s.selected !== null) {
      const t = s.items[s.selected]?.tool;
      if (t !== 'text') return;
      e.preventDefault();
      text.edit(s.selected);
    }
  });
  win.addEventListener('keyup', (e) => {
    if (e.key === 'Shift' && s.drag?.straight) {
      s.drag.straight = false;
      ed.paint();
    }
  });
}
