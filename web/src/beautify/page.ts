// The beautify page: start-up, the preview loop, the panes and the preset
// block, the style strip, export, opening another picture, dragging out,
// the keyboard, the wheel and resizing, wired to the core through the
// bridge. What it knows lives in a PageState (state.ts); the panes render
// from it.

import type { ControlHost } from '../shared/controls';
import type { Settings } from '../shared/contract.gen';
import { need } from '../shared/dom';
import { errorText, type FileDragListener, type InvokeFn } from '../shared/invoke';
import { dragOut, type DragOut } from './dragout';
import { inkEditor, type InkEditor } from './ink/editor';
import { RESIZE_MS, REMEMBER_MS, previewLoop, quiet, type PreviewLoop } from './loop';
import { backgroundPane } from './views/background';
import type { PaneContext, PaneView } from './views/common';
import { exportPane } from './views/export';
import { layoutPane } from './views/layout';
import { mountPresets, type Presets } from './presets';
import {
  PANES,
  PICTURE_FILTER,
  TEXT,
  applyStyle,
  fileDrop,
  initialBgMemory,
  isEditable,
  keepStops,
  newState,
  paddingFromSize,
  previewSide,
  restorePane,
  shortcut,
  storePane,
  stylesSide,
  wheelSize,
  type BgMemory,
  type Pane,
  type PageState,
} from './state';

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

export interface BeautifyPage {
  readonly state: PageState;
  readonly loop: PreviewLoop;
  readonly ink: InkEditor;
  readonly drag: DragOut;
}

/** The background memory after the settings were replaced whole: the source follows them. */
function rebased(bg: BgMemory, s: Settings): BgMemory {
  const now = initialBgMemory(s);
  return {
    mode: now.mode,
    lastFillKind: s.bg_kind === 'image' ? bg.lastFillKind : now.lastFillKind,
    lastWallpaper: now.lastWallpaper || bg.lastWallpaper,
    lastFile: now.lastFile || bg.lastFile,
  };
}

/** Runs the page's start-up; resolves once the first preview is shown (null when the core has no shot). */
export async function startBeautify(doc: Document, deps: BeautifyDeps): Promise<BeautifyPage | null> {
  const win = deps.window;
  const status = need<HTMLElement>(doc, 'status');
  const area = need<HTMLElement>(doc, 'canvas-area');
  const preview = need<HTMLImageElement>(doc, 'preview');
  const spinner = need<HTMLElement>(doc, 'spinner');
  const dropHint = need<HTMLElement>(doc, 'drop');
  const tabs = need<HTMLElement>(doc, 'ptabs');
  const stylesEl = need<HTMLElement>(doc, 'styles');

  // Counts what the status line was told, so that a preview clears only
  // what was there before it was asked for: a failure that arrives while a
  // preview is on its way stays readable.
  let statusStamp = 0;
  function setStatus(text: string): void {
    statusStamp += 1;
    status.textContent = text;
    status.hidden = text === '';
  }
  const showDropHint = (on: boolean) => {
    dropHint.hidden = !on;
  };

  // 1–2: the window's focus, then what the core holds.
  win.focus();
  let opened;
  try {
    opened = await deps.invoke('beautify_open');
  } catch (e) {
    setStatus(errorText(e));
    return null;
  }
  const state = newState(opened);

  // The preview loop and remembering.
  let ink: InkEditor | null = null;
  const remember = quiet(REMEMBER_MS, () => {
    deps.invoke('beautify_remember', { settings: state.settings }).catch(() => undefined);
  });
  const loop = previewLoop({
    spinner: (on) => {
      spinner.hidden = !on;
    },
    request: async () => {
      const stamp = statusStamp;
      const maxSide = previewSide(area.getBoundingClientRect(), win.devicePixelRatio);
      try {
        const answer = await deps.invoke('beautify_preview', { settings: state.settings, maxSide });
        remember.poke();
        const url = deps.previewUrl(answer.gen);
        if (url) {
          preview.src = url;
          // A picture that does not decode leaves nothing to wait for.
          await preview.decode().catch(() => undefined);
        }
        ink?.layout(answer.placement);
        if (statusStamp === stamp) setStatus('');
      } catch (e) {
        setStatus(errorText(e));
      }
    },
  });

  // 3: tabs, panes, presets, styles, the wheel, files in and out.
  let panes: PaneView[] = [];
  const host: ControlHost = {
    changed: () => {
      for (const p of panes) p.sync();
    },
    schedule: () => loop.schedule(),
    refresh: () => loop.refresh(),
  };

  async function pickFile(title: string, filter: { name: string; extensions: string[] }): Promise<string | null> {
    try {
      return await deps.invoke('pick_file', { title, filters: [filter] });
    } catch (e) {
      setStatus(errorText(e));
      return null;
    }
  }

  async function requestStyles(): Promise<void> {
    try {
      state.styles = await deps.invoke('beautify_styles', {
        settings: state.settings,
        side: stylesSide(win.devicePixelRatio),
      });
    } catch (e) {
      setStatus(errorText(e));
      return;
    }
    stylesEl.replaceChildren(
      ...state.styles.map((style) => {
        const b = doc.createElement('button');
        b.type = 'button';
        b.className = 'style';
        b.title = TEXT.styleTitle(style.name);
        b.setAttribute('aria-label', b.title);
        const img = doc.createElement('img');
        img.src = style.thumb;
        img.alt = '';
        b.append(img);
        b.addEventListener('click', () => {
          applyStyle(state.settings, style.settings);
          settingsReplaced();
        });
        return b;
      }),
    );
    stylesEl.hidden = state.styles.length === 0;
  }

  const paneContext: PaneContext = {
    state,
    host,
    setStatus,
    pickFile,
    setCropRatio: (ratio) => {
      void deps
        .invoke('beautify_set_ratio', { ratio })
        .then(
          () => void requestStyles(),
          (e: unknown) => setStatus(errorText(e)),
        )
        .then(() => loop.refresh());
    },
    rememberSoon: () => remember.poke(),
  };

  function buildPanes(): void {
    keepStops(state.settings);
    const built = [backgroundPane(paneContext), layoutPane(paneContext), exportPane(paneContext)];
    PANES.forEach((name, i) => {
      const section = need<HTMLElement>(doc, `pane-${name}`);
      section.replaceChildren(built[i].el);
    });
    panes = built;
  }

  function settingsReplaced(): void {
    keepStops(state.settings);
    state.bg = rebased(state.bg, state.settings);
    buildPanes();
    void loop.refresh();
  }

  let pane: Pane = restorePane(deps.storage);
  const showPane = (next: Pane) => {
    pane = next;
    for (const b of Array.from(tabs.querySelectorAll<HTMLButtonElement>('[data-pane]'))) {
      const on = b.dataset.pane === pane;
      b.classList.toggle('on', on);
      b.setAttribute('aria-selected', String(on));
    }
    for (const name of PANES) need<HTMLElement>(doc, `pane-${name}`).hidden = name !== pane;
  };
  tabs.addEventListener('click', (e) => {
    const b = e.target instanceof Element ? e.target.closest<HTMLButtonElement>('[data-pane]') : null;
    const name = b?.dataset.pane as Pane | undefined;
    if (!name || !(PANES as readonly string[]).includes(name)) return;
    showPane(name);
    storePane(deps.storage, name);
  });
  showPane(pane);

  const presets: Presets = mountPresets(doc, {
    invoke: deps.invoke,
    state,
    setStatus,
    confirm: deps.confirm,
    replaced: (settings) => {
      state.settings = settings;
      settingsReplaced();
    },
  });
  void presets.load();
  buildPanes();

  // The wheel over the picture is the "Масштаб" slider.
  area.addEventListener(
    'wheel',
    (e) => {
      if (state.settings.bare) return;
      e.preventDefault();
      const size = doc.getElementById('size') as HTMLInputElement | null;
      const next = wheelSize(Number(size?.value), e.deltaY, state.settings.bare);
      if (next === null) return;
      state.settings.padding = paddingFromSize(next);
      host.changed();
      loop.schedule();
    },
    { passive: false },
  );

  void deps.invoke('beautify_wallpapers').then(
    (list) => {
      state.wallpapers = list;
      host.changed();
    },
    (e: unknown) => setStatus(errorText(e)),
  );
  void deps.invoke('beautify_auto_colors').then(
    (list) => {
      state.autoColors = list;
      host.changed();
    },
    (e: unknown) => setStatus(errorText(e)),
  );
  void requestStyles();

  async function openPicture(path: string): Promise<void> {
    setStatus(TEXT.opening);
    try {
      await deps.invoke('beautify_load_file', { path });
    } catch (e) {
      setStatus(errorText(e));
      return;
    }
    await deps.invoke('beautify_remember', { settings: state.settings }).catch(() => undefined);
    win.location.reload();
  }
  need<HTMLButtonElement>(doc, 'open-file').addEventListener('click', async () => {
    const path = await pickFile('Открыть картинку', PICTURE_FILTER);
    if (path) await openPicture(path);
  });

  const drag = dragOut({
    invoke: deps.invoke,
    isMac: deps.isMac,
    settings: () => state.settings,
    sent: () => ink?.sent ?? 0,
    inkIdle: () => ink?.idle() ?? Promise.resolve(),
    setStatus,
    hideDropHint: () => showDropHint(false),
  });
  deps.onFileDrag((phase, paths) => {
    const action = fileDrop(phase, paths, { draggingOut: drag.dragging, dragFile: drag.dragFile });
    if (action.hint !== undefined) showDropHint(action.hint);
    if (action.status) setStatus(action.status);
    if (action.open !== undefined) void openPicture(action.open);
  });

  // 4: the drawing tools.
  const inkCanvas = need<HTMLCanvasElement>(doc, 'ink');
  ink = inkEditor(
    { tools: need<HTMLElement>(doc, 'tools'), ink: inkCanvas, preview },
    {
      invoke: deps.invoke,
      refreshPreview: () => loop.refresh(),
      setStatus,
      startDragOut: () => void drag.start(),
    },
  );
  inkCanvas.addEventListener('pointerenter', () => void drag.prepare());
  // The toolbar is built while the first picture is made: neither waits for the other.
  const built = ink.build();

  // 5: export, keys, resizing; then the first picture.
  async function exportPicture(action: 'copy' | 'save'): Promise<void> {
    setStatus(TEXT.working);
    try {
      // The picture is composed with the ink the core holds: a stroke just drawn is on its way.
      await ink?.idle();
      await deps.invoke('beautify_export', { settings: state.settings, action });
      setStatus(action === 'copy' ? TEXT.copied : '');
    } catch (e) {
      setStatus(errorText(e));
    }
  }
  need<HTMLButtonElement>(doc, 'copy').addEventListener('click', () => void exportPicture('copy'));
  need<HTMLButtonElement>(doc, 'save').addEventListener('click', () => void exportPicture('save'));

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

  const resized = quiet(RESIZE_MS, () => void loop.refresh());
  win.addEventListener('resize', () => {
    ink?.layout(null);
    resized.poke();
  });

  const first = loop.refresh();
  win.focus();
  await first;
  await built;
  // The file to drag out is composed at full export size and holds the shot
  // while it is: made after the first picture, it does not delay it.
  void drag.prepare();
  return { state, loop, ink, drag };
}
