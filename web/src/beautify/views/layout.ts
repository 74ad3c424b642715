// Pane "Макет": the frame around the shot, the phone's options, crop and
// canvas, the shot's share of the canvas, corners, shadow and margins.

import type { FrameKind } from '../../shared/contract.gen';
import { dropdown, group, row, segmented, slider, text, toggle, toggleSwitch } from '../../shared/controls';
import { el } from '../../shared/dom';
import { iconEl } from '../../shared/icons';
import {
  CANVAS_CHOICES,
  CROP_CHOICES,
  applyCanvas,
  canvasChosen,
  paddingFromSize,
  sizeFromPadding,
  statusBarShown,
  trimRows,
} from '../state';
import { available, show, type PaneContext, type PaneView } from './common';

const FRAMES = [
  { value: 'none' as FrameKind, label: 'Без рамки', icon: 'f_none' },
  { value: 'mac_os' as FrameKind, label: 'Окно macOS', icon: 'f_mac' },
  { value: 'windows' as FrameKind, label: 'Окно Windows 11', icon: 'f_win' },
  { value: 'ios' as FrameKind, label: 'iPhone', icon: 'phone' },
];

const ORIENTATIONS = [
  { value: null as boolean | null, label: 'Авто: набок, если снимок широкий', icon: 'rotate_auto' },
  { value: false as boolean | null, label: 'Стоя', icon: 'phone' },
  { value: true as boolean | null, label: 'Набок', icon: 'phone_land' },
];

const GLYPHS = [
  { value: null as boolean | null, label: 'Значки по фону снимка', icon: 'rotate_auto' },
  { value: false as boolean | null, label: 'Светлые значки', icon: 'sun' },
  { value: true as boolean | null, label: 'Тёмные значки', icon: 'moon' },
];

const percent = (v: number) => `${Math.round(v)}%`;
const ofByte = (v: number) => `${Math.round((v / 255) * 100)}%`;

/** A switch row: an icon, the label, the switch at the end. */
function switchRow(iconName: string, label: string, sw: { el: HTMLElement }, title?: string): HTMLDivElement {
  const r = el(
    'div',
    'row switch-row',
    el('span', 'row-icon', iconEl(iconName, 16)),
    el('span', 'row-label', label),
    sw.el,
  );
  if (title) r.title = title;
  return r;
}

export function layoutPane(ctx: PaneContext): PaneView {
  const { state, host } = ctx;
  const s = () => state.settings;

  const frames = segmented({ id: 'frames', choices: FRAMES, get: () => s().frame, set: (f) => (s().frame = f) }, host);
  const light = toggle(
    {
      id: 'frame-light',
      get: () => s().frame_light,
      set: (on) => (s().frame_light = on),
      icon: (on) => (on ? 'sun' : 'moon'),
      title: (on) => (on ? 'Светлое окно — нажмите для тёмного' : 'Тёмное окно — нажмите для светлого'),
    },
    host,
  );
  const frameRow = row('Рамка', frames, light);

  const title = text(
    {
      id: 'frame-title',
      placeholder: 'Без заголовка',
      get: () => s().frame_title,
      set: (t) => (s().frame_title = t),
    },
    host,
  );
  const titleRow = row('Заголовок', title);

  const orient = segmented(
    {
      id: 'phone-orient',
      choices: ORIENTATIONS,
      get: () => s().phone_landscape,
      set: (v) => (s().phone_landscape = v),
    },
    host,
  );
  const phoneFill = toggle(
    {
      id: 'phone-fill',
      get: () => s().phone_fill,
      set: (on) => (s().phone_fill = on),
      icon: () => 'expand',
      title: (on) =>
        on
          ? 'Снимок заполняет экран (края обрезаны) — нажмите, чтобы вписать'
          : 'Снимок вписан целиком — нажмите, чтобы заполнить экран',
    },
    host,
  );
  const orientRow = row('Положение', orient, phoneFill);

  // The phone's status bar.
  const sbOn = toggleSwitch({ id: 'sb-on', get: () => s().status_bar, set: (on) => (s().status_bar = on) }, host);
  const statusBar = group('Строка состояния', sbOn);
  statusBar.el.id = 'status-bar';
  const time = text(
    { id: 'sb-time', placeholder: '9:41', get: () => s().status_time, set: (t) => (s().status_time = t) },
    host,
  );
  const carrier = text(
    {
      id: 'sb-carrier',
      placeholder: 'Оператор',
      get: () => s().status_carrier,
      set: (t) => (s().status_carrier = t),
    },
    host,
  );
  const battery = slider(
    {
      id: 'sb-batt',
      min: 0,
      max: 100,
      get: () => s().status_battery,
      set: (v) => (s().status_battery = v),
      chip: percent,
    },
    host,
  );
  const glyphs = segmented(
    { id: 'sb-theme', choices: GLYPHS, get: () => s().status_dark, set: (v) => (s().status_dark = v) },
    host,
  );
  const statusRows = el(
    'div',
    'group-rows',
    row('Время', time, carrier),
    row('Батарея', battery),
    row('Значки', glyphs),
  );
  statusBar.body.append(statusRows);

  // Crop: the page keeps the ratio, the core cuts the shot.
  const crop = dropdown(
    {
      id: 'crop-dd',
      title: 'Обрезает сам снимок до выбранных пропорций',
      entries: CROP_CHOICES.map((c) => ({ value: c.ratio, label: c.label })),
      chosen: (e) => e.value === state.cropRatio,
      pick: (e) => {
        state.cropRatio = e.value;
      },
      // The preview waits for the core to know the new crop.
      after: () => ctx.setCropRatio(state.cropRatio),
    },
    host,
  );
  const cropRow = row('Обрезка', crop);
  cropRow.title = 'Обрезает сам снимок до выбранных пропорций';

  const canvas = dropdown(
    {
      id: 'canvas-dd',
      title: 'Форма холста вокруг снимка или точный размер для соцсети',
      entries: CANVAS_CHOICES.map((c) => ({ value: c, label: c.label, sub: c.sub || undefined })),
      chosen: (e) => canvasChosen(s(), e.value),
      pick: (e) => applyCanvas(s(), e.value),
    },
    host,
  );
  const canvasRow = row('Холст', canvas);
  canvasRow.title = 'Форма холста вокруг снимка или точный размер для соцсети';

  const size = slider(
    {
      id: 'size',
      min: 40,
      max: 100,
      get: () => sizeFromPadding(s().padding),
      set: (v) => (s().padding = paddingFromSize(v)),
      chip: percent,
    },
    host,
  );
  const sizeRow = row('Масштаб', size);
  sizeRow.title = 'Какую часть холста занимает снимок. Колесо мыши над превью — то же самое';

  const radius = slider({ id: 'radius', min: 0, max: 60, get: () => s().radius, set: (v) => (s().radius = v) }, host);
  const radiusRow = row('Скругление', radius);

  const shadow = slider(
    {
      id: 'sh-alpha',
      min: 0,
      max: 255,
      get: () => s().shadow_alpha,
      set: (v) => (s().shadow_alpha = v),
      chip: ofByte,
    },
    host,
  );
  const shadowRow = row('Тень', shadow);
  const softness = slider(
    { id: 'sh-blur', min: 0, max: 120, get: () => s().shadow_blur, set: (v) => (s().shadow_blur = v) },
    host,
  );
  const softnessRow = row('Мягкость', softness);

  const trim = toggleSwitch({ id: 'auto-trim', get: () => s().auto_trim, set: (on) => (s().auto_trim = on) }, host);
  const trimRow = switchRow('scan', 'Убрать поля', trim);
  const center = toggleSwitch({ id: 'center', get: () => s().center, set: (on) => (s().center = on) }, host);
  const centerRow = switchRow('center', 'По центру', center);
  const bare = toggleSwitch({ id: 'bare', get: () => s().bare, set: (on) => (s().bare = on) }, host);
  const bareRow = switchRow('f_none', 'Без фона', bare, 'Только рамка: без фона, полей и тени');

  const body = el(
    'div',
    'pane-body',
    frameRow,
    titleRow,
    orientRow,
    statusBar.el,
    cropRow,
    canvasRow,
    sizeRow,
    radiusRow,
    shadowRow,
    softnessRow,
    el('div', 'switches', trimRow, centerRow, bareRow),
  );

  const sync = () => {
    const f = s().frame;
    frames.sync();
    show(light.el, f === 'mac_os' || f === 'windows');
    light.sync();
    show(titleRow, f === 'windows');
    title.sync();
    show(orientRow, f === 'ios');
    orient.sync();
    phoneFill.sync();
    show(statusBar.el, statusBarShown(s(), state.width, state.height));
    sbOn.sync();
    show(statusRows, s().status_bar);
    time.sync();
    carrier.sync();
    battery.sync();
    glyphs.sync();
    crop.sync();
    canvas.sync();
    size.sync();
    radius.sync();
    shadow.sync();
    softness.sync();
    show(radiusRow, f === 'none');
    const bareOn = s().bare;
    show(canvasRow, !bareOn);
    show(sizeRow, !bareOn);
    show(shadowRow, !bareOn);
    show(softnessRow, !bareOn && s().shadow_alpha !== 0);
    trim.sync();
    center.sync();
    bare.sync();
    show(centerRow, !s().auto_trim);
    const rows = trimRows(state);
    available(trimRow, trim.input, !rows.trim.disabled, rows.trim.title);
    available(centerRow, center.input, !rows.center.disabled, rows.center.title);
  };
  sync();
  return { el: body, sync };
}
