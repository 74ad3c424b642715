// The side panel: its tabs, the three panes built from the settings (and
// built anew when the settings are replaced whole), the style strip, and the
// lists the panes offer that the core reads on the side.

import type { ControlHost } from '../shared/controls';
import { need } from '../shared/dom';
import { errorText } from '../shared/invoke';
import type { PageContext } from './context';
import type { Preview } from './preview';
import { PANES, applyStyle, keepStops, rebasedBg, restorePane, storePane, stylesSide, type Pane } from './state';
import { backgroundPane } from './views/background';
import type { PaneContext, PaneView } from './views/common';
import { exportPane } from './views/export';
import { layoutPane } from './views/layout';
import { styleStrip } from './views/styles';

export type PickFile = PaneContext['pickFile'];

export interface Panes {
  /** What the controls of every pane report to. */
  readonly host: ControlHost;
  /** The settings were replaced whole (a preset, a style): the panes are built anew and a preview follows. */
  replaced(): void;
  /** Asks the core for the wallpapers, the shot's own colours and the style strip. */
  load(): void;
}

/** The tab buttons above the panes; the pane shown last is shown again. */
function mountTabs(page: PageContext): void {
  const { doc, deps } = page;
  const tabs = need(doc, 'ptabs');
  const show = (pane: Pane) => {
    for (const b of Array.from(tabs.querySelectorAll<HTMLButtonElement>('[data-pane]'))) {
      const on = b.dataset.pane === pane;
      b.classList.toggle('on', on);
      b.setAttribute('aria-selected', String(on));
    }
    for (const name of PANES) need(doc, `pane-${name}`).hidden = name !== pane;
  };
  tabs.addEventListener('click', (e) => {
    const b = e.target instanceof Element ? e.target.closest<HTMLButtonElement>('[data-pane]') : null;
    const name = b?.dataset.pane as Pane | undefined;
    if (!name || !(PANES as readonly string[]).includes(name)) return;
    show(name);
    storePane(deps.storage, name);
  });
  show(restorePane(deps.storage));
}

export function mountPanes(page: PageContext, preview: Preview, pickFile: PickFile): Panes {
  const { doc, win, deps, state, status } = page;
  const { loop } = preview;
  let views: PaneView[] = [];
  const host: ControlHost = {
    changed: () => {
      for (const v of views) v.sync();
    },
    schedule: () => loop.schedule(),
    refresh: () => loop.refresh(),
  };

  const strip = styleStrip(need(doc, 'styles'), (style) => {
    applyStyle(state.settings, style.settings);
    replaced();
  });
  async function requestStyles(): Promise<void> {
    try {
      state.styles = await deps.invoke('beautify_styles', {
        settings: state.settings,
        side: stylesSide(win.devicePixelRatio),
      });
    } catch (e) {
      status.set(errorText(e));
      return;
    }
    strip.show(state.styles);
  }

  const context: PaneContext = {
    state,
    host,
    setStatus: status.set,
    pickFile,
    setCropRatio: (ratio) => {
      void deps
        .invoke('beautify_set_ratio', { ratio })
        .then(
          () => void requestStyles(),
          (e: unknown) => status.set(errorText(e)),
        )
        .then(() => loop.refresh());
    },
    rememberSoon: () => preview.remember.poke(),
  };

  function build(): void {
    keepStops(state.settings);
    const built = [backgroundPane(context), layoutPane(context), exportPane(context)];
    PANES.forEach((name, i) => need(doc, `pane-${name}`).replaceChildren(built[i].el));
    views = built;
  }

  function replaced(): void {
    keepStops(state.settings);
    state.bg = rebasedBg(state.bg, state.settings);
    build();
    void loop.refresh();
  }

  function load(): void {
    void deps.invoke('beautify_wallpapers').then(
      (list) => {
        state.wallpapers = list;
        host.changed();
      },
      (e: unknown) => status.set(errorText(e)),
    );
    void deps.invoke('beautify_auto_colors').then(
      (list) => {
        state.autoColors = list;
        host.changed();
      },
      (e: unknown) => status.set(errorText(e)),
    );
    void requestStyles();
  }

  mountTabs(page);
  build();
  return { host, replaced, load };
}
