// The ink editor: the drawing toolbar over the picture and the canvas laid
// on it. It owns the ink list while the page lives and, after every change,
// sends the whole list to the core and asks the page for a new picture; the
// picture shows the committed ink, the canvas only what is being drawn.
// Here the parts are put together and changes handed on; the canvas
// (canvas.ts), the pointer (pointer.ts), the keys (keys.ts) and typing text
// (text.ts) are files of their own.
//
// The page gives the editor the toolbar element, the drawing canvas and the
// preview image, and what it may do (call the core, refresh the preview, say
// something in the status line, start a drag out of the window); the editor
// gives the page its layout call (with each preview's placement, or with none
// after a resize), its count of ink lists sent, and its build step.

import './ink.css';
import type { InkItem, Placement } from '../../shared/contract.gen';
import { hasIcon } from '../../shared/icons';
import { inkCanvas } from './canvas';
import type { EditorContext, InkHost, InkParts } from './context';
import { mountKeys } from './keys';
import { clearAll, deleteSelected, newInkState, setColour, shownItems } from './model';
import { textMeasure } from './paint';
import { mountPointer } from './pointer';
import { inkSender } from './sender';
import { textEditing } from './text';
import { toolbarView } from './toolbar';
import { cursorFor, planToolbar, type Rgb } from './tools';

export interface InkEditor {
  /** Builds the toolbar from the core's item table and the configuration. */
  build(): Promise<void>;
  /** Lays the canvas over the picture: a new placement, or none when only the window changed. */
  layout(placement?: Placement | null): void;
  /** Ink lists sent to the core so far. */
  readonly sent: number;
  /** Settles once the core has every list sent so far: what it composes then has all the ink. */
  idle(): Promise<void>;
  /** The placement of the last preview. */
  readonly placement: Placement | null;
}

export function inkEditor(parts: InkParts, host: InkHost): InkEditor {
  const s = newInkState();
  const measure = textMeasure(parts.ink.ownerDocument);
  const canvas = inkCanvas(parts.ink, parts.preview, s, measure);
  const sender = inkSender(
    (items) => host.invoke('beautify_set_ink', { items }),
    (text) => host.setStatus(text),
  );
  let commits = 0;

  const toolbar = toolbarView(parts.tools, {
    pressed,
    colour: (c: Rgb) => {
      if (setColour(s, c)) commit(s.selected === null ? undefined : s.items[s.selected]);
      marks();
    },
    width: (w: number) => {
      s.width = w;
      marks();
    },
  });

  function marks(): void {
    toolbar.mark({
      tool: s.tool,
      colour: s.colour,
      width: s.width,
      palette: s.palette,
      hasSelection: s.selected !== null,
      hasItems: s.items.length > 0,
    });
    parts.ink.style.cursor = s.drag && s.tool === 'move' ? 'grabbing' : cursorFor(s.tool);
  }

  function paint(): void {
    canvas.paint(!text.isOpen);
  }

  function lift(index: number): void {
    s.lifted = index;
    void sender.send(shownItems(s)).then((ok) => (ok ? host.refreshPreview() : undefined));
  }

  function commit(drawn?: InkItem): void {
    s.lifted = null;
    const mine = ++commits;
    if (drawn) canvas.ghost(drawn);
    // The picture is asked for once the core has the list, or it could show the one before.
    void sender
      .send(s.items)
      .then((ok) => (ok ? host.refreshPreview() : undefined))
      .then(() => {
        if (mine !== commits) return;
        canvas.clearGhosts();
        paint();
      });
    marks();
    paint();
  }

  const ed: EditorContext = { s, parts, host, measure, canvas, paint, marks, commit, lift };
  const text = textEditing(ed);

  /** A toolbar button other than a popup's: clearing, deleting the selection, or a tool. */
  function pressed(key: string): void {
    text.finish();
    if (key === 'clear') {
      if (clearAll(s)) commit();
    } else if (key === 'close_sel') {
      if (deleteSelected(s)) commit();
    } else {
      s.tool = key;
      if (key !== 'move') s.selected = null;
      marks();
      paint();
    }
  }

  mountPointer(ed, text);
  mountKeys(ed, text);

  function layout(next?: Placement | null): void {
    canvas.layout(next);
    text.place();
    paint();
  }

  async function build(): Promise<void> {
    let items, config;
    try {
      [items, config] = await Promise.all([host.invoke('get_toolbar_items'), host.invoke('get_config')]);
    } catch {
      // Without the tables there is no toolbar; drawing goes on with the defaults.
      toolbar.render([]);
      marks();
      return;
    }
    const plan = planToolbar(items, config, s, hasIcon);
    s.tool = plan.tool;
    s.colour = plan.colour;
    s.width = plan.width;
    s.palette = plan.palette;
    toolbar.render(plan.entries);
    marks();
  }

  marks();
  return {
    build,
    layout,
    get sent() {
      return sender.sent;
    },
    idle: () => sender.idle(),
    get placement() {
      return canvas.placement;
    },
  };
}
