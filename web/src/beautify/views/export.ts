// Pane "Экспорт": the watermark and the file a save writes.

import type { WatermarkPosition } from '../../shared/contract.gen';
import { colour, group, row, segmented, slider, text, toggleSwitch } from '../../shared/controls';
import { el } from '../../shared/dom';
import { LOGO_FILTER, TEXT, scaleHint } from '../state';
import { fileField, note, show, type PaneContext, type PaneView } from './common';

const PLACES: [WatermarkPosition, string][] = [
  ['top_left', 'Слева сверху'],
  ['top_center', 'Сверху'],
  ['top_right', 'Справа сверху'],
  ['middle_left', 'Слева'],
  ['center', 'По центру'],
  ['middle_right', 'Справа'],
  ['bottom_left', 'Слева снизу'],
  ['bottom_center', 'Снизу'],
  ['bottom_right', 'Справа снизу'],
];

const FORMATS = [
  { value: 'png', label: 'PNG' },
  { value: 'jpeg', label: 'JPEG' },
];

const percent = (v: number) => `${Math.round(v)}%`;
const isJpeg = (format: string) => format.toLowerCase() === 'jpeg';

export function exportPane(ctx: PaneContext): PaneView {
  const { state, host } = ctx;
  const s = () => state.settings;

  // The watermark.
  const enabled = toggleSwitch(
    { id: 'wm-enabled', get: () => s().wm_enabled, set: (on) => (s().wm_enabled = on) },
    host,
  );
  const wm = group('Водяной знак', enabled);
  wm.el.id = 'watermark';
  const offHint = note('Подпись или логотип поверх изображения.', 'hint');
  const wmText = text(
    { id: 'wm-text', placeholder: '@username', get: () => s().wm_text, set: (t) => (s().wm_text = t) },
    host,
  );
  const wmColour = colour(
    { id: 'wm-color', title: 'Цвет текста', get: () => s().wm_color, set: (c) => (s().wm_color = c) },
    host,
  );
  const logo = fileField({
    id: 'wm-pick',
    clearId: 'wm-clear',
    empty: TEXT.pickPng,
    get: () => s().wm_image,
    pick: () =>
      void ctx.pickFile('Логотип', LOGO_FILTER).then((path) => {
        if (!path) return;
        // Choosing a logo is asking for a watermark.
        s().wm_image = path;
        s().wm_enabled = true;
        host.changed();
        void host.refresh();
      }),
    clear: () => {
      s().wm_image = '';
      host.changed();
      void host.refresh();
    },
  });

  const grid = el('div', 'wm-grid');
  grid.id = 'wm-grid';
  grid.setAttribute('role', 'radiogroup');
  const cells = PLACES.map(([value, title]) => {
    const b = el('button', { className: 'cell', title, type: 'button' });
    b.setAttribute('aria-label', title);
    b.dataset.value = value;
    b.addEventListener('click', () => {
      s().wm_position = value;
      host.changed();
      void host.refresh();
    });
    return b;
  });
  grid.append(...cells);

  const scale = slider(
    {
      id: 'wm-scale',
      min: 20,
      max: 300,
      get: () => s().wm_scale * 100,
      set: (v) => (s().wm_scale = v / 100),
      chip: percent,
    },
    host,
  );
  const opacity = slider(
    {
      id: 'wm-opacity',
      min: 0,
      max: 255,
      get: () => s().wm_opacity,
      set: (v) => (s().wm_opacity = v),
      chip: (v) => `${Math.round((v / 255) * 100)}%`,
    },
    host,
  );
  const margin = slider(
    { id: 'wm-margin', min: 0, max: 120, get: () => s().wm_margin, set: (v) => (s().wm_margin = v) },
    host,
  );
  const wmRows = el(
    'div',
    'group-rows',
    row('Текст', wmText, wmColour),
    row('Логотип', logo),
    row('Место', grid),
    row('Размер', scale),
    row('Видимость', opacity),
    row('Отступ', margin),
  );
  wm.body.append(offHint, wmRows);

  // The file a save writes: its format changes no picture, only what is remembered.
  const format = segmented(
    {
      id: 'format',
      choices: FORMATS,
      get: () => (isJpeg(s().format) ? 'jpeg' : 'png'),
      set: (f) => (s().format = f),
      after: () => ctx.rememberSoon(),
    },
    host,
  );
  const quality = slider(
    {
      id: 'quality',
      min: 40,
      max: 100,
      get: () => s().quality,
      set: (v) => (s().quality = Math.round(v)),
      release: () => ctx.rememberSoon(),
    },
    host,
  );
  const qualityRow = row('Качество', quality);
  const hint = note('', 'hint');
  hint.id = 'scale-hint';
  const fileGroup = group('Файл');
  fileGroup.body.append(row('Формат', format), qualityRow, hint);

  const body = el('div', 'pane-body', wm.el, fileGroup.el);

  const sync = () => {
    enabled.sync();
    show(offHint, !s().wm_enabled);
    show(wmRows, s().wm_enabled);
    wmText.sync();
    wmColour.sync();
    logo.sync();
    for (const c of cells) c.classList.toggle('on', c.dataset.value === s().wm_position);
    scale.sync();
    opacity.sync();
    margin.sync();
    format.sync();
    show(qualityRow, isJpeg(s().format));
    quality.sync();
    hint.textContent = scaleHint(s());
  };
  sync();
  return { el: body, sync };
}
