// What the beautify page knows and the rules it keeps, without a document:
// the working settings and what came with them, the background pane's
// memory, the ready-made tables, and every page-side rule (background
// sources, colour stops, crop and canvas choices, hints, styles, drops,
// the keyboard and the wheel). The views render from this; node tests
// drive it directly.

import type { PresetList, StyleThumb, WallpaperThumb } from '../shared/commands';
import type { BgKind, CanvasSize, Rgb, Settings } from '../shared/contract.gen';

/** The page's own texts. */
export const TEXT = {
  title: 'Оформление',
  dropHint: 'Отпустите, чтобы оформить эту картинку',
  notAPicture: 'Это не картинка: подойдут PNG, JPEG, WebP и BMP',
  opening: 'Открываю…',
  working: '…',
  copied: 'Скопировано — вставьте Ctrl+V куда угодно',
  macDragOut: 'Перетаскивание наружу пока недоступно на macOS — используйте «Копировать» или «Сохранить».',
  presetTitle: 'Пресет',
  presetUpdate: 'Перезаписать пресет текущими настройками',
  presetUpdateNamed: (name: string) => `Перезаписать пресет «${name}» текущими настройками`,
  presetUpdated: (name: string) => `Пресет «${name}» обновлён`,
  presetSaved: (name: string) => `Пресет «${name}» сохранён`,
  presetDeleteAsk: (name: string) => `Удалить пресет «${name}»?`,
  styleTitle: (name: string) => `Стиль «${name}»: фон, поля, тень и рамка`,
  bareNote: 'Включено «Без фона» — рисуется только рамка.',
  noPicture: 'Картинка не выбрана — фон залит цветом',
  pickFile: 'Выбрать файл…',
  pickPng: 'Выбрать PNG…',
  autoSwatch: 'Авто',
  autoSwatchTitle: 'Авто: цвета самого снимка',
  cropConflict: 'Не действует вместе с обрезкой по пропорциям',
  cannotTrim: 'У снимка нет однотонных полей — убирать нечего',
  cannotCenter: 'Содержимое уже по центру или у снимка нет однотонных полей',
  trimTitle: 'Обрезать однотонные поля по краям снимка',
  centerTitle: 'Поставить содержимое снимка по центру',
  exactSize: (w: number, h: number) => `Сохраняется размером ровно ${w}×${h} px.`,
  retina: (t: string) => `Сохраняется в масштабе ×${t} — чётко на экранах Retina.`,
  screen: (t: string) => `Сохраняется в масштабе ×${t} — как на экране.`,
} as const;

/** The file dialog's filters: pictures the core opens, and the logo's. */
export const PICTURE_FILTER = { name: 'Изображение', extensions: ['png', 'jpg', 'jpeg', 'webp', 'bmp'] };
export const LOGO_FILTER = { name: 'Изображение', extensions: ['png', 'jpg', 'jpeg'] };

export type SourceMode = 'fill' | 'wall' | 'file';
export type FillKind = Exclude<BgKind, 'image'>;

/** The background pane's memory besides the settings. */
export interface BgMemory {
  mode: SourceMode;
  /** The gradient kind to return to from a picture background. */
  lastFillKind: FillKind;
  lastWallpaper: string;
  lastFile: string;
}

export interface PageState {
  settings: Settings;
  width: number;
  height: number;
  canTrim: boolean;
  canCenter: boolean;
  /** The crop ratio chosen since the page loaded. */
  cropRatio: number | null;
  autoColors: Rgb[];
  wallpapers: WallpaperThumb[];
  styles: StyleThumb[];
  presets: PresetList;
  bg: BgMemory;
}

export const WALLPAPER_PREFIX = 'wallpaper:';
const FALLBACK_STOP: Rgb = [32, 34, 40];

export function initialBgMemory(s: Settings): BgMemory {
  const image = s.bg_kind === 'image';
  const wall = image && s.bg_image.startsWith(WALLPAPER_PREFIX);
  return {
    mode: wall ? 'wall' : image ? 'file' : 'fill',
    lastFillKind: s.bg_kind === 'image' ? 'linear' : s.bg_kind,
    lastWallpaper: wall ? s.bg_image : '',
    lastFile: image && !wall ? s.bg_image : '',
  };
}

export function newState(opened: {
  settings: Settings;
  width: number;
  height: number;
  can_trim: boolean;
  can_center: boolean;
}): PageState {
  const state: PageState = {
    settings: opened.settings,
    width: opened.width,
    height: opened.height,
    canTrim: opened.can_trim,
    canCenter: opened.can_center,
    cropRatio: null,
    autoColors: [],
    wallpapers: [],
    styles: [],
    presets: { names: [], active: '' },
    bg: initialBgMemory(opened.settings),
  };
  keepStops(state.settings);
  return state;
}

/** The background memory after the settings were replaced whole: the source follows them. */
export function rebasedBg(bg: BgMemory, s: Settings): BgMemory {
  const now = initialBgMemory(s);
  return {
    mode: now.mode,
    lastFillKind: s.bg_kind === 'image' ? bg.lastFillKind : now.lastFillKind,
    lastWallpaper: now.lastWallpaper || bg.lastWallpaper,
    lastFile: now.lastFile || bg.lastFile,
  };
}

/** At least two stops: fewer repeat the first (or a dark grey when there is none). */
export function keepStops(s: Settings): void {
  if (!Array.isArray(s.bg_stops)) s.bg_stops = [];
  if (s.bg_stops.length >= 2) return;
  const first = s.bg_stops[0] ?? FALLBACK_STOP;
  s.bg_stops = [[...first] as Rgb, [...first] as Rgb];
}

/** Remembers what a background leaves behind when the source changes or a picture is chosen. */
function rememberBackground(bg: BgMemory, s: Settings): void {
  if (bg.mode === 'fill' && s.bg_kind !== 'image') bg.lastFillKind = s.bg_kind;
  if (s.bg_image.startsWith(WALLPAPER_PREFIX)) bg.lastWallpaper = s.bg_image;
  else if (s.bg_image !== '') bg.lastFile = s.bg_image;
}

/**
 * Switches the background source. "pick" means the picture dialog opens
 * instead of a preview (the file source without a remembered file).
 */
export function switchSource(state: PageState, mode: SourceMode): 'preview' | 'pick' {
  const { bg, settings: s } = state;
  rememberBackground(bg, s);
  bg.mode = mode;
  if (mode === 'fill') {
    s.bg_kind = bg.lastFillKind;
    return 'preview';
  }
  s.bg_kind = 'image';
  if (mode === 'wall') {
    s.bg_image = bg.lastWallpaper || state.wallpapers[0]?.value || `${WALLPAPER_PREFIX}sonoma`;
    return 'preview';
  }
  s.bg_image = bg.lastFile;
  return bg.lastFile ? 'preview' : 'pick';
}

export function chooseWallpaper(state: PageState, value: string): void {
  state.settings.bg_kind = 'image';
  state.settings.bg_image = value;
  state.bg.lastWallpaper = value;
}

/** A picture file chosen for the background. */
export function chooseBackgroundFile(state: PageState, path: string): void {
  state.settings.bg_kind = 'image';
  state.settings.bg_image = path;
  state.bg.lastFile = path;
  state.bg.mode = 'file';
}

export function clearBackgroundFile(state: PageState): void {
  state.settings.bg_image = '';
  state.bg.lastFile = '';
}

/** The gradient kind picked in the fill section; also the one to return to. */
export function chooseFillKind(state: PageState, kind: FillKind): void {
  state.settings.bg_kind = kind;
  state.bg.lastFillKind = kind;
}

// ---- ready-made backgrounds ------------------------------------------------------

export interface ReadyBackground {
  name: string;
  kind: FillKind;
  angle: number;
  stops: Rgb[];
}

const bg = (name: string, kind: FillKind, angle: number, ...stops: Rgb[]): ReadyBackground => ({
  name,
  kind,
  angle,
  stops,
});

export const BACKGROUNDS: readonly ReadyBackground[] = [
  bg('Роза', 'linear', 135, [244, 63, 94], [147, 51, 234]),
  bg('Небо', 'linear', 135, [56, 189, 248], [59, 90, 246]),
  bg('Закат', 'linear', 120, [255, 94, 98], [255, 153, 102], [255, 214, 130]),
  bg('Инста', 'linear', 45, [131, 58, 180], [253, 29, 29], [252, 176, 69]),
  bg('Мечта', 'linear', 135, [102, 126, 234], [118, 75, 162], [237, 100, 166]),
  bg('Океан', 'linear', 120, [2, 27, 121], [5, 117, 230], [0, 210, 255]),
  bg('Север', 'linear', 135, [0, 201, 255], [146, 254, 157]),
  bg('Мохито', 'linear', 135, [29, 151, 108], [147, 249, 185]),
  bg('Цитрус', 'linear', 135, [253, 200, 48], [243, 115, 53]),
  bg('Леденец', 'linear', 0, [252, 70, 107], [63, 94, 251]),
  bg('Персик', 'linear', 160, [255, 236, 210], [252, 182, 159], [255, 154, 158]),
  bg('Сирень', 'linear', 135, [224, 195, 252], [142, 197, 252], [190, 242, 255]),
  bg('Радуга', 'linear', 135, [255, 110, 127], [255, 190, 118], [120, 220, 170], [110, 160, 255]),
  bg('Сумерки', 'linear', 90, [20, 30, 48], [36, 59, 85], [93, 120, 155]),
  bg('Аметист', 'linear', 135, [40, 20, 80], [120, 40, 160], [230, 90, 150]),
  bg('Лёд', 'linear', 90, [230, 240, 255], [190, 215, 245]),
  bg('Индиго', 'radial', 0, [126, 132, 247], [59, 47, 120]),
  bg('Янтарь', 'radial', 0, [254, 215, 170], [249, 115, 22], [124, 45, 18]),
  bg('Бирюза', 'radial', 0, [153, 246, 228], [20, 184, 166], [19, 78, 74]),
  bg('Ночь', 'radial', 0, [55, 65, 81], [17, 24, 39]),
  bg('Графит', 'linear', 135, [42, 46, 57], [24, 26, 32]),
  bg('Облако', 'linear', 135, [255, 255, 255], [226, 232, 240]),
  bg('Чёрный', 'solid', 0, [17, 24, 39]),
];

const copyStops = (stops: readonly Rgb[]): Rgb[] => stops.map((c) => [c[0], c[1], c[2]] as Rgb);
const sameColour = (a: readonly number[] | undefined, b: readonly number[] | undefined) =>
  !!a && !!b && a[0] === b[0] && a[1] === b[1] && a[2] === b[2];
const sameStops = (a: readonly Rgb[], b: readonly Rgb[]) =>
  a.length === b.length && a.every((c, i) => sameColour(c, b[i]));

export function applyBackground(s: Settings, b: ReadyBackground): void {
  s.bg_kind = b.kind;
  s.bg_stops = copyStops(b.stops.length === 1 ? [b.stops[0], b.stops[0]] : b.stops);
  if (b.kind === 'linear') s.bg_angle = b.angle;
}

export function applyAutoColours(s: Settings, colours: readonly Rgb[]): void {
  s.bg_kind = 'linear';
  s.bg_stops = copyStops(colours);
  s.bg_angle = 135;
}

/** Whether a ready-made background is the one the settings show (only in fill mode). */
export function backgroundMarked(s: Settings, mode: SourceMode, b: ReadyBackground): boolean {
  if (mode !== 'fill' || s.bg_kind !== b.kind) return false;
  if (b.kind === 'solid') return sameColour(s.bg_stops[0], b.stops[0]);
  if (b.kind === 'linear' && Math.round(s.bg_angle) !== Math.round(b.angle)) return false;
  const want = b.stops.length === 1 ? [b.stops[0], b.stops[0]] : b.stops;
  return sameStops(s.bg_stops, want);
}

export function autoMarked(s: Settings, mode: SourceMode, colours: readonly Rgb[]): boolean {
  return (
    mode === 'fill' &&
    colours.length >= 2 &&
    s.bg_kind === 'linear' &&
    Math.round(s.bg_angle) === 135 &&
    sameStops(s.bg_stops, colours)
  );
}

const css = (c: readonly number[]) => `rgb(${c[0]}, ${c[1]}, ${c[2]})`;

/** How a swatch paints a background: a CSS `background` value. */
export function swatchPaint(kind: FillKind, angle: number, stops: readonly Rgb[]): string {
  if (kind === 'solid' || stops.length < 2) return css(stops[0] ?? [0, 0, 0]);
  const list = stops.map(css).join(', ');
  if (kind === 'radial') return `radial-gradient(circle at 50% 45%, ${list})`;
  return `linear-gradient(${angle + 90}deg, ${list})`;
}

// ---- colour stops ------------------------------------------------------------------

export const MIN_STOPS = 2;
export const MAX_STOPS = 5;

/** A new stop before the last one: the per-channel rounded mean of the last two. */
export function addStop(stops: readonly Rgb[]): Rgb[] {
  const out = copyStops(stops);
  if (out.length >= MAX_STOPS || out.length < 2) return out;
  const a = out[out.length - 2];
  const b = out[out.length - 1];
  const mean = [0, 1, 2].map((i) => Math.round((a[i] + b[i]) / 2)) as Rgb;
  out.splice(out.length - 1, 0, mean);
  return out;
}

export function removeStop(stops: readonly Rgb[], index: number): Rgb[] {
  const out = copyStops(stops);
  if (out.length <= MIN_STOPS || index < 0 || index >= out.length) return out;
  out.splice(index, 1);
  return out;
}

// ---- layout: crop, canvas, scale -------------------------------------------------------

export interface CropChoice {
  label: string;
  ratio: number | null;
}

export const CROP_CHOICES: readonly CropChoice[] = [
  { label: 'Без обрезки', ratio: null },
  { label: '1:1', ratio: 1 },
  { label: '4:5', ratio: 4 / 5 },
  { label: '9:16', ratio: 9 / 16 },
  { label: '16:9', ratio: 16 / 9 },
  { label: '3:4', ratio: 3 / 4 },
  { label: '4:3', ratio: 4 / 3 },
  { label: '2:3', ratio: 2 / 3 },
];

export interface CanvasChoice {
  label: string;
  sub: string;
  aspect: number | null;
  size: CanvasSize | null;
}

export const CANVAS_CHOICES: readonly CanvasChoice[] = [
  { label: 'По снимку', sub: '', aspect: null, size: null },
  { label: '1:1', sub: 'квадрат', aspect: 1, size: null },
  { label: '4:5', sub: 'портрет', aspect: 4 / 5, size: null },
  { label: '16:9', sub: 'широкий', aspect: 16 / 9, size: null },
  { label: '9:16', sub: 'сторис', aspect: 9 / 16, size: null },
  { label: '1.91:1', sub: 'ссылка', aspect: 1.91, size: null },
  { label: 'X / Twitter', sub: '1600×900', aspect: 16 / 9, size: [1600, 900] },
  { label: 'LinkedIn', sub: '1200×627', aspect: 1200 / 627, size: [1200, 627] },
  { label: 'Instagram', sub: '1080×1080', aspect: 1, size: [1080, 1080] },
  { label: 'Instagram 4:5', sub: '1080×1350', aspect: 4 / 5, size: [1080, 1350] },
];

// Settings travel as 32-bit floats: 16/9 comes back as 1.7777777910232544.
const sameAspect = (a: number | null | undefined, b: number | null) =>
  a === null || a === undefined ? b === null : b !== null && Math.fround(a) === Math.fround(b);

export function canvasChosen(s: Settings, c: CanvasChoice): boolean {
  if (c.size) return !!s.canvas_size && s.canvas_size[0] === c.size[0] && s.canvas_size[1] === c.size[1];
  return s.canvas_size === null && sameAspect(s.aspect, c.aspect);
}

export function applyCanvas(s: Settings, c: CanvasChoice): void {
  s.aspect = c.aspect;
  s.square = c.aspect === 1;
  s.canvas_size = c.size ? [c.size[0], c.size[1]] : null;
}

/** The "Масштаб" slider shows how much of the canvas the shot takes. */
export const sizeFromPadding = (padding: number) => 100 - padding * 200;
export const paddingFromSize = (size: number) => (100 - size) / 200;

export function scaleHint(s: Settings): string {
  if (!s.bare && s.canvas_size) return TEXT.exactSize(s.canvas_size[0], s.canvas_size[1]);
  const scale = typeof s.scale === 'number' && Number.isFinite(s.scale) && s.scale !== 0 ? s.scale : 1;
  const t = Math.round(scale * 100) / 100;
  return t >= 2 ? TEXT.retina(String(t)) : TEXT.screen(String(t));
}

export interface RowState {
  disabled: boolean;
  title: string;
}

/** "Убрать поля" and "По центру": usable, and what their titles say. */
export function trimRows(state: PageState): { trim: RowState; center: RowState } {
  if (state.cropRatio !== null)
    return {
      trim: { disabled: true, title: TEXT.cropConflict },
      center: { disabled: true, title: TEXT.cropConflict },
    };
  return {
    trim: state.canTrim ? { disabled: false, title: TEXT.trimTitle } : { disabled: true, title: TEXT.cannotTrim },
    center: state.canCenter
      ? { disabled: false, title: TEXT.centerTitle }
      : { disabled: true, title: TEXT.cannotCenter },
  };
}

/** The status bar shows only on a phone standing upright. */
export function statusBarShown(s: Settings, width: number, height: number): boolean {
  if (s.frame !== 'ios') return false;
  if (s.phone_landscape === false) return true;
  return s.phone_landscape === null && width <= height;
}

// ---- styles ---------------------------------------------------------------------------

/** What a ready-made style sets; everything else of the settings stays. */
export const STYLE_FIELDS = [
  'bg_kind',
  'bg_stops',
  'bg_angle',
  'bg_image',
  'bg_blur',
  'bg_dim',
  'frame',
  'frame_light',
  'padding',
  'radius',
  'shadow_blur',
  'shadow_alpha',
  'shadow_dy',
  'aspect',
  'square',
  'canvas_size',
  'bare',
] as const satisfies readonly (keyof Settings)[];

export function applyStyle(s: Settings, style: Settings): void {
  const target = s as unknown as Record<string, unknown>;
  const from = style as unknown as Record<string, unknown>;
  for (const key of STYLE_FIELDS) target[key] = structuredClone(from[key]);
}

// ---- the wheel over the canvas ------------------------------------------------------------

export const SIZE_MIN = 40;
export const SIZE_MAX = 100;

/** The "Масштаб" value after one wheel step from `current`, or null when nothing changes. */
export function wheelSize(current: number, deltaY: number, bare: boolean): number | null {
  if (bare || deltaY === 0 || !Number.isFinite(current)) return null;
  const next = Math.min(SIZE_MAX, Math.max(SIZE_MIN, current + (deltaY < 0 ? 2 : -2)));
  return next === current ? null : next;
}

// ---- files dragged onto the window ------------------------------------------------------

const PICTURE_EXTENSIONS = new Set(PICTURE_FILTER.extensions);

export function isPicturePath(path: string): boolean {
  const name = fileName(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 && PICTURE_EXTENSIONS.has(name.slice(dot + 1).toLowerCase());
}

/** The form a drag-out file is compared in. */
export const normalizePath = (path: string) => path.replace(/\\/g, '/').toLowerCase();

export interface DropContext {
  draggingOut: boolean;
  /** The normalised path of the file prepared for dragging out, or "". */
  dragFile: string;
}

export interface DropAction {
  /** Show or hide the drop hint; absent: leave it. */
  hint?: boolean;
  open?: string;
  status?: string;
}

export function fileDrop(phase: 'enter' | 'leave' | 'drop', paths: readonly string[], ctx: DropContext): DropAction {
  // The picture being dragged out must not come back in over its own window.
  if (ctx.draggingOut || (ctx.dragFile !== '' && paths.some((p) => normalizePath(p) === ctx.dragFile)))
    return { hint: false };
  if (phase === 'enter') return { hint: paths.some(isPicturePath) };
  if (phase === 'leave') return { hint: false };
  const picture = paths.find(isPicturePath);
  if (picture !== undefined) return { hint: false, open: picture };
  return paths.length > 0 ? { hint: false, status: TEXT.notAPicture } : { hint: false };
}

// ---- small rules ---------------------------------------------------------------------

/** The text after the last slash or backslash. */
export function fileName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/** The preview's longest side for the canvas area, in device pixels. */
export function previewSide(area: { width: number; height: number }, dpr: number): number {
  return Math.round(Math.max(area.width, area.height, 320) * (dpr > 0 ? dpr : 1));
}

/** The side of the style thumbnails. */
export function stylesSide(dpr: number): number {
  return Math.round(96 * Math.min(2, dpr > 0 ? dpr : 1));
}

export const PANES = ['bg', 'layout', 'export'] as const;
export type Pane = (typeof PANES)[number];
export const PANE_KEY = 'beautify.pane';

/** The pane stored last, or "bg" without storage or a known value. */
export function restorePane(storage: () => Pick<Storage, 'getItem'> | null): Pane {
  try {
    const stored = storage()?.getItem(PANE_KEY);
    return (PANES as readonly string[]).includes(stored ?? '') ? (stored as Pane) : 'bg';
  } catch {
    return 'bg';
  }
}

export function storePane(storage: () => Pick<Storage, 'setItem'> | null, pane: Pane): void {
  try {
    storage()?.setItem(PANE_KEY, pane);
  } catch {
    // Without storage the page simply starts on "Фон" next time.
  }
}

/** Whether key presses belong to a field the user types in. */
export function isEditable(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName.toLowerCase();
  if (tag === 'textarea') return true;
  if ((el as HTMLElement).isContentEditable) return true;
  if (tag !== 'input') return false;
  const type = ((el as HTMLInputElement).type || 'text').toLowerCase();
  return !['checkbox', 'radio', 'range', 'color', 'button', 'submit', 'reset', 'image'].includes(type);
}

/** Copy or save for a key press outside editable fields; null for anything else. */
export function shortcut(
  e: Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>,
  mac: boolean,
): 'copy' | 'save' | null {
  const mod = mac ? e.metaKey : e.ctrlKey;
  if (!mod || e.altKey || e.shiftKey) return null;
  // By code as well as by key: a Russian layout types "с" and "ы" there.
  const k = e.key.toLowerCase();
  if (k === 'c' || e.code === 'KeyC') return 'copy';
  if (k === 's' || e.code === 'KeyS') return 'save';
  return null;
}
