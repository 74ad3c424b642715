// Pane "Фон": where the background comes from (a fill, a wallpaper, a
// picture file) and how it looks.

import type { Rgb } from '../../shared/contract.gen';
import { colour, iconButton, row, segmented, slider, type ColourControl } from '../../shared/controls';
import { el } from '../../shared/dom';
import {
  BACKGROUNDS,
  MAX_STOPS,
  MIN_STOPS,
  PICTURE_FILTER,
  TEXT,
  WALLPAPER_PREFIX,
  addStop,
  applyAutoColours,
  applyBackground,
  autoMarked,
  backgroundMarked,
  chooseBackgroundFile,
  chooseFillKind,
  chooseWallpaper,
  clearBackgroundFile,
  keepStops,
  removeStop,
  swatchPaint,
  switchSource,
  type FillKind,
  type SourceMode,
} from '../state';
import { fileField, note, show, type PaneContext, type PaneView } from './common';

const SOURCES = [
  { value: 'fill' as SourceMode, label: 'Градиент' },
  { value: 'wall' as SourceMode, label: 'Обои' },
  { value: 'file' as SourceMode, label: 'Картинка' },
];

const KINDS = [
  { value: 'linear' as FillKind, label: 'Линейный градиент', icon: 'g_linear' },
  { value: 'radial' as FillKind, label: 'Радиальный градиент', icon: 'g_radial' },
  { value: 'solid' as FillKind, label: 'Сплошной цвет', icon: 'g_solid' },
];

function swatch(title: string, paint: string, text?: string): HTMLButtonElement {
  const b = el('button', { className: 'swatch', title, type: 'button' }, text);
  b.setAttribute('aria-label', title);
  b.style.background = paint;
  return b;
}

export function backgroundPane(ctx: PaneContext): PaneView {
  const { state, host } = ctx;
  const s = () => state.settings;
  const isFile = () => s().bg_image !== '' && !s().bg_image.startsWith(WALLPAPER_PREFIX);

  const bareNote = note(TEXT.bareNote);

  // Where the background comes from. A first "Картинка" without a file asks for one.
  let afterSwitch: 'preview' | 'pick' = 'preview';
  const source = segmented(
    {
      id: 'bg-source',
      choices: SOURCES,
      get: () => state.bg.mode,
      set: (mode) => {
        afterSwitch = switchSource(state, mode);
      },
      after: () => {
        if (afterSwitch === 'pick') void pickPicture();
        else host.refresh();
      },
    },
    host,
  );

  // Ready-made fills.
  const autoSwatch = swatch(TEXT.autoSwatchTitle, '', TEXT.autoSwatch);
  autoSwatch.classList.add('auto');
  autoSwatch.addEventListener('click', () => {
    applyAutoColours(s(), state.autoColors);
    host.changed();
    host.refresh();
  });
  const readySwatches = BACKGROUNDS.map((b) => {
    const button = swatch(b.name, swatchPaint(b.kind, b.angle, b.stops));
    button.addEventListener('click', () => {
      applyBackground(s(), b);
      keepStops(s());
      host.changed();
      host.refresh();
    });
    return button;
  });
  const presets = el('div', 'swatches');
  presets.id = 'bg-presets';
  presets.append(autoSwatch, ...readySwatches);

  const kind = segmented(
    { id: 'bg-kind', choices: KINDS, get: () => s().bg_kind as FillKind, set: (k) => chooseFillKind(state, k) },
    host,
  );
  const kindRow = row('Тип', kind);

  const angle = slider(
    {
      id: 'bg-angle',
      min: 0,
      max: 360,
      get: () => s().bg_angle,
      set: (v) => (s().bg_angle = v),
      chip: (v) => `${Math.round(v)}°`,
    },
    host,
  );
  const angleRow = row('Угол', angle);

  // Colour stops: rebuilt when their number or the kind changes, otherwise
  // only re-read, so that a colour being picked keeps its input.
  const stops = el('div', 'stops');
  stops.id = 'bg-stops';
  const stopsRow = row('Цвета', stops);
  let stopsShape = '';
  let stopInputs: ColourControl[] = [];
  const syncStops = () => {
    const solid = s().bg_kind === 'solid';
    const list = s().bg_stops;
    const shape = `${solid}:${list.length}`;
    if (shape !== stopsShape) {
      stopsShape = shape;
      const count = solid ? 1 : list.length;
      stopInputs = [];
      const parts: HTMLElement[] = [];
      for (let i = 0; i < count; i++) {
        const input = colour(
          {
            title: solid ? 'Цвет' : `Цвет ${i + 1}`,
            get: () => s().bg_stops[i] ?? [0, 0, 0],
            set: (c: Rgb) => {
              s().bg_stops[i] = c;
            },
          },
          host,
        );
        stopInputs.push(input);
        const cell = el('div', 'stop', input);
        if (!solid && list.length > MIN_STOPS) {
          const remove = iconButton('cancel', 'Убрать цвет');
          remove.classList.add('stop-remove');
          remove.addEventListener('click', () => {
            s().bg_stops = removeStop(s().bg_stops, i);
            host.changed();
            host.refresh();
          });
          cell.append(remove);
        }
        parts.push(cell);
      }
      if (!solid) {
        const add = iconButton('plus', 'Добавить цвет', 'bg-stop-add');
        add.disabled = list.length >= MAX_STOPS;
        add.addEventListener('click', () => {
          s().bg_stops = addStop(s().bg_stops);
          host.changed();
          host.refresh();
        });
        parts.push(add);
      }
      stops.replaceChildren(...parts);
    } else {
      for (const input of stopInputs) input.sync();
    }
  };

  const fill = el('div', 'section fill', presets, kindRow, angleRow, stopsRow);

  // Wallpapers, as the core lists them.
  const wallpapers = el('div', 'wallpapers');
  wallpapers.id = 'wallpapers';
  let listed: typeof state.wallpapers | null = null;
  const syncWallpapers = () => {
    if (listed !== state.wallpapers) {
      listed = state.wallpapers;
      wallpapers.replaceChildren(
        ...state.wallpapers.map((w) => {
          const img = el('img');
          img.src = w.thumb;
          img.alt = '';
          const b = el('button', { className: 'thumb', title: w.name, type: 'button' }, img);
          b.setAttribute('aria-label', w.name);
          b.dataset.value = w.value;
          b.addEventListener('click', () => {
            chooseWallpaper(state, w.value);
            host.changed();
            host.refresh();
          });
          return b;
        }),
      );
    }
    for (const b of Array.from(wallpapers.children) as HTMLElement[])
      b.classList.toggle('on', s().bg_kind === 'image' && b.dataset.value === s().bg_image);
  };
  const wall = el('div', 'section wall', wallpapers);

  // A picture file.
  async function pickPicture(): Promise<void> {
    const path = await ctx.pickFile('Картинка для фона', PICTURE_FILTER);
    if (path) {
      chooseBackgroundFile(state, path);
      host.changed();
      host.refresh();
      return;
    }
    host.changed();
    if (s().bg_image === '') {
      await host.refresh();
      ctx.setStatus(TEXT.noPicture);
    }
  }
  const file = fileField({
    id: 'bg-pick',
    clearId: 'bg-clear',
    empty: TEXT.pickFile,
    get: () => (isFile() ? s().bg_image : ''),
    pick: () => void pickPicture(),
    clear: () => {
      clearBackgroundFile(state);
      host.changed();
      host.refresh();
    },
  });
  const fileSection = el('div', 'section file', row('', file));

  const blur = slider({ id: 'bg-blur', min: 0, max: 80, get: () => s().bg_blur, set: (v) => (s().bg_blur = v) }, host);
  const dim = slider(
    {
      id: 'bg-dim',
      min: 0,
      max: 100,
      get: () => s().bg_dim * 100,
      set: (v) => (s().bg_dim = v / 100),
      chip: (v) => `${Math.round(v)}%`,
    },
    host,
  );
  const pictureOptions = el('div', 'section picture', row('Размытие', blur), row('Затемнение', dim));

  const bgGroup = el('div', 'bg-group', source, fill, wall, fileSection, pictureOptions);
  const body = el('div', 'pane-body', bareNote, bgGroup);

  const sync = () => {
    keepStops(s());
    const mode = state.bg.mode;
    show(bareNote, s().bare);
    show(bgGroup, !s().bare);
    source.sync();
    show(fill, mode === 'fill');
    show(wall, mode === 'wall');
    show(fileSection, mode === 'file');
    show(pictureOptions, mode !== 'fill');

    const auto = state.autoColors;
    show(autoSwatch, auto.length >= 2);
    if (auto.length >= 2) autoSwatch.style.background = swatchPaint('linear', 135, auto);
    autoSwatch.classList.toggle('on', autoMarked(s(), mode, auto));
    BACKGROUNDS.forEach((b, i) => readySwatches[i].classList.toggle('on', backgroundMarked(s(), mode, b)));

    kind.sync();
    show(angleRow, s().bg_kind === 'linear');
    angle.sync();
    syncStops();
    syncWallpapers();
    file.sync();
    blur.sync();
    dim.sync();
  };
  sync();
  return { el: body, sync };
}
