import { describe, expect, it } from 'vitest';
import type { Rgb, Settings } from '../shared/contract.gen';
import {
  BACKGROUNDS,
  CANVAS_CHOICES,
  STYLE_FIELDS,
  TEXT,
  addStop,
  applyBackground,
  applyCanvas,
  applyStyle,
  autoMarked,
  backgroundMarked,
  canvasChosen,
  chooseBackgroundFile,
  chooseFillKind,
  chooseWallpaper,
  fileDrop,
  fileName,
  initialBgMemory,
  isEditable,
  isPicturePath,
  keepStops,
  newState,
  normalizePath,
  previewSide,
  removeStop,
  restorePane,
  scaleHint,
  shortcut,
  statusBarShown,
  storePane,
  stylesSide,
  swatchPaint,
  switchSource,
  trimRows,
  wheelSize,
  type PageState,
} from './state';

// The core's defaults, as `beautify_open` would send them.
const DEFAULTS: Settings = {
  bg_kind: 'linear',
  bg_stops: [
    [244, 63, 94],
    [147, 51, 234],
  ],
  bg_angle: 135,
  bg_image: '',
  bg_blur: 0,
  bg_dim: 0,
  padding: 0.09,
  radius: 12,
  shadow_blur: 38,
  shadow_alpha: 90,
  shadow_dy: 16,
  frame: 'none',
  auto_trim: false,
  center: false,
  square: false,
  wm_enabled: false,
  wm_text: '',
  wm_image: '',
  wm_position: 'bottom_right',
  wm_opacity: 180,
  wm_scale: 1,
  wm_margin: 24,
  wm_color: [255, 255, 255],
  status_bar: true,
  status_time: '9:41',
  status_carrier: '',
  status_battery: 100,
  status_dark: null,
  frame_light: false,
  aspect: null,
  scale: 2,
  bare: false,
  format: 'png',
  quality: 92,
  phone_landscape: false,
  phone_fill: false,
  frame_title: '',
  canvas_size: null,
};

const settings = (over: Partial<Settings> = {}): Settings => ({ ...structuredClone(DEFAULTS), ...over });
const state = (over: Partial<Settings> = {}, more: Partial<PageState> = {}): PageState => ({
  ...newState({ settings: settings(over), width: 900, height: 560, can_trim: true, can_center: true }),
  ...more,
});
const WALLPAPERS = [
  { value: 'wallpaper:aurora', name: 'Сияние', thumb: '' },
  { value: 'wallpaper:sonoma', name: 'Сонома', thumb: '' },
];

describe('background source', () => {
  it.each([
    ['a gradient', { bg_kind: 'radial' }, { mode: 'fill', lastFillKind: 'radial', lastWallpaper: '', lastFile: '' }],
    [
      'a wallpaper',
      { bg_kind: 'image', bg_image: 'wallpaper:forest' },
      { mode: 'wall', lastFillKind: 'linear', lastWallpaper: 'wallpaper:forest', lastFile: '' },
    ],
    [
      'a picture file',
      { bg_kind: 'image', bg_image: '/home/u/bg.jpg' },
      { mode: 'file', lastFillKind: 'linear', lastWallpaper: '', lastFile: '/home/u/bg.jpg' },
    ],
    [
      'a picture kind without a picture',
      { bg_kind: 'image' },
      { mode: 'file', lastFillKind: 'linear', lastWallpaper: '', lastFile: '' },
    ],
  ] as const)('starts from %s', (_name, over, memory) => {
    expect(initialBgMemory(settings(over as Partial<Settings>))).toEqual(memory);
  });

  it('returns to the gradient kind in use and to the last wallpaper', () => {
    const st = state({}, { wallpapers: WALLPAPERS });
    chooseFillKind(st, 'radial');
    expect(switchSource(st, 'wall')).toBe('preview');
    // No wallpaper yet: the first the core listed.
    expect([st.settings.bg_kind, st.settings.bg_image]).toEqual(['image', 'wallpaper:aurora']);
    chooseWallpaper(st, 'wallpaper:forest');
    expect(switchSource(st, 'fill')).toBe('preview');
    expect(st.settings.bg_kind).toBe('radial');
    switchSource(st, 'wall');
    expect(st.settings.bg_image).toBe('wallpaper:forest');
    // Without a list from the core, the built-in first one.
    const bare = state();
    switchSource(bare, 'wall');
    expect(bare.settings.bg_image).toBe('wallpaper:sonoma');
  });

  it('asks for a picture the first time, then comes back to the one chosen', () => {
    const st = state({ bg_kind: 'solid' });
    expect(switchSource(st, 'file')).toBe('pick');
    expect([st.settings.bg_kind, st.settings.bg_image]).toEqual(['image', '']);
    chooseBackgroundFile(st, '/tmp/a.png');
    switchSource(st, 'fill');
    expect(st.settings.bg_kind).toBe('solid');
    expect(switchSource(st, 'file')).toBe('preview');
    expect(st.settings.bg_image).toBe('/tmp/a.png');
  });

  // prettier-ignore
  it.each([
    [[], [[32, 34, 40], [32, 34, 40]]],
    [[[1, 2, 3]], [[1, 2, 3], [1, 2, 3]]],
    [[[1, 2, 3], [4, 5, 6], [7, 8, 9]], [[1, 2, 3], [4, 5, 6], [7, 8, 9]]],
  ] as [Rgb[], Rgb[]][])('keeps at least two stops: %j', (stops, want) => {
    const s = settings({ bg_stops: stops });
    keepStops(s);
    expect(s.bg_stops).toEqual(want);
    // Two entries, not one colour shared twice.
    s.bg_stops[0][0] = 99;
    expect(s.bg_stops[1][0]).not.toBe(99);
  });
});

describe('ready-made backgrounds', () => {
  const byName = (n: string) => BACKGROUNDS.find((b) => b.name === n)!;

  it('holds the 23 fills in their order, with Чёрный the one solid', () => {
    expect(BACKGROUNDS.map((b) => b.name).join(' ')).toBe(
      'Роза Небо Закат Инста Мечта Океан Север Мохито Цитрус Леденец Персик Сирень Радуга Сумерки Аметист Лёд ' +
        'Индиго Янтарь Бирюза Ночь Графит Облако Чёрный',
    );
    expect(BACKGROUNDS.filter((b) => b.kind === 'radial').map((b) => b.name)).toEqual([
      'Индиго',
      'Янтарь',
      'Бирюза',
      'Ночь',
    ]);
  });

  it('applies kind, copies of the stops and the angle of linear ones', () => {
    const s = settings({ bg_angle: 33 });
    applyBackground(s, byName('Индиго'));
    expect([s.bg_kind, s.bg_angle, s.bg_stops]).toEqual(['radial', 33, byName('Индиго').stops]);
    s.bg_stops[0][0] = 0;
    expect(byName('Индиго').stops[0][0]).toBe(126);
    applyBackground(s, byName('Чёрный'));
    expect(s.bg_stops).toEqual([
      [17, 24, 39],
      [17, 24, 39],
    ]);
    applyBackground(s, byName('Закат'));
    expect([s.bg_kind, s.bg_angle]).toEqual(['linear', 120]);
  });

  // prettier-ignore
  it.each([
    ['the same linear fill', 'Роза', {}, 'fill', true],
    ['an angle that rounds the same', 'Роза', { bg_angle: 134.6 }, 'fill', true],
    ['another angle', 'Роза', { bg_angle: 90 }, 'fill', false],
    ['outside the fill source', 'Роза', {}, 'wall', false],
    ['a radial fill at any angle', 'Индиго', { bg_kind: 'radial', bg_angle: 77, bg_stops: [[126, 132, 247], [59, 47, 120]] }, 'fill', true],
    ['solid: only the first stop counts', 'Чёрный', { bg_kind: 'solid', bg_stops: [[17, 24, 39], [1, 1, 1]] }, 'fill', true],
    ['another kind', 'Роза', { bg_kind: 'radial' }, 'fill', false],
    ['one stop more', 'Роза', { bg_stops: [[244, 63, 94], [147, 51, 234], [0, 0, 0]] }, 'fill', false],
  ] as const)('marks %s: %s', (_case, name, over, mode, marked) => {
    expect(backgroundMarked(settings(over as Partial<Settings>), mode, byName(name))).toBe(marked);
  });

  // prettier-ignore
  it.each([
    ['its colours at 135°', { bg_stops: [[1, 2, 3], [4, 5, 6]] }, [[1, 2, 3], [4, 5, 6]], true],
    ['one colour only', { bg_stops: [[1, 2, 3], [1, 2, 3]] }, [[1, 2, 3]], false],
    ['another angle', { bg_stops: [[1, 2, 3], [4, 5, 6]], bg_angle: 45 }, [[1, 2, 3], [4, 5, 6]], false],
  ] as const)('marks "Авто" for %s', (_case, over, colours, marked) => {
    expect(autoMarked(settings(over as unknown as Partial<Settings>), 'fill', colours as unknown as Rgb[])).toBe(marked);
  });

  // prettier-ignore
  it.each([
    ['solid', 'solid', 0, [[1, 2, 3], [9, 9, 9]], 'rgb(1, 2, 3)'],
    ['a single stop', 'linear', 45, [[1, 2, 3]], 'rgb(1, 2, 3)'],
    ['nothing', 'linear', 45, [], 'rgb(0, 0, 0)'],
    ['radial', 'radial', 0, [[1, 2, 3], [4, 5, 6]], 'radial-gradient(circle at 50% 45%, rgb(1, 2, 3), rgb(4, 5, 6))'],
    ['linear, turned by 90°', 'linear', 135, [[1, 2, 3], [4, 5, 6]], 'linear-gradient(225deg, rgb(1, 2, 3), rgb(4, 5, 6))'],
  ] as const)('paints %s', (_case, kind, angle, stops, css) => {
    expect(swatchPaint(kind, angle, stops as unknown as Rgb[])).toBe(css);
  });
});

describe('colour stops', () => {
  // prettier-ignore
  it.each([
    ['the mean of the last two, before the last', [[0, 0, 0], [255, 255, 255]], [[0, 0, 0], [128, 128, 128], [255, 255, 255]]],
    ['rounded per channel', [[9, 9, 9], [10, 20, 31], [11, 21, 32]], [[9, 9, 9], [10, 20, 31], [11, 21, 32], [11, 21, 32]]],
    ['not past five', [[0, 0, 0], [1, 1, 1], [2, 2, 2], [3, 3, 3], [4, 4, 4]], [[0, 0, 0], [1, 1, 1], [2, 2, 2], [3, 3, 3], [4, 4, 4]]],
  ] as [string, Rgb[], Rgb[]][])('adds %s', (_case, stops, want) => {
    expect(addStop(stops)).toEqual(want);
  });

  // prettier-ignore
  it.each([
    [[[0, 0, 0], [1, 1, 1], [2, 2, 2]], 1, [[0, 0, 0], [2, 2, 2]]],
    [[[0, 0, 0], [1, 1, 1]], 0, [[0, 0, 0], [1, 1, 1]]],
    [[[0, 0, 0], [1, 1, 1], [2, 2, 2]], 7, [[0, 0, 0], [1, 1, 1], [2, 2, 2]]],
  ] as [Rgb[], number, Rgb[]][])('removes from %j at %i', (stops, at, want) => {
    expect(removeStop(stops, at)).toEqual(want);
  });
});

describe('canvas and scale', () => {
  const choice = (label: string) => CANVAS_CHOICES.find((c) => c.label === label)!;

  it.each([
    ['По снимку', { aspect: null, square: false, canvas_size: null }],
    ['1:1', { aspect: 1, square: true, canvas_size: null }],
    ['Instagram', { aspect: 1, square: true, canvas_size: [1080, 1080] }],
    ['LinkedIn', { aspect: 1200 / 627, square: false, canvas_size: [1200, 627] }],
  ] as const)('"%s" sets aspect, square and size, and is then the one chosen', (label, want) => {
    const s = settings({ square: true, canvas_size: [5, 5] });
    applyCanvas(s, choice(label));
    expect({ aspect: s.aspect, square: s.square, canvas_size: s.canvas_size }).toEqual(want);
    expect(CANVAS_CHOICES.filter((c) => canvasChosen(s, c)).map((c) => c.label)).toEqual([label]);
  });

  it('knows 16:9 back from the core in 32-bit floats, apart from the sized X / Twitter', () => {
    const s = settings({ aspect: Math.fround(16 / 9) });
    expect(CANVAS_CHOICES.filter((c) => canvasChosen(s, c)).map((c) => c.label)).toEqual(['16:9']);
    s.canvas_size = [1600, 900];
    expect(CANVAS_CHOICES.filter((c) => canvasChosen(s, c)).map((c) => c.label)).toEqual(['X / Twitter']);
  });

  it.each([
    [{ canvas_size: [1080, 1080] }, 'Сохраняется размером ровно 1080×1080 px.'],
    [{ canvas_size: [1080, 1080], bare: true, scale: 2 }, 'Сохраняется в масштабе ×2 — чётко на экранах Retina.'],
    [{ scale: 1 }, 'Сохраняется в масштабе ×1 — как на экране.'],
    [{ scale: 0 }, 'Сохраняется в масштабе ×1 — как на экране.'],
    [{ scale: 1.996 }, 'Сохраняется в масштабе ×2 — чётко на экранах Retina.'],
    [{ scale: 1.5 }, 'Сохраняется в масштабе ×1.5 — как на экране.'],
    [{ scale: 3.25 }, 'Сохраняется в масштабе ×3.25 — чётко на экранах Retina.'],
  ] as const)('hints %j', (over, hint) => {
    expect(scaleHint(settings(over as unknown as Partial<Settings>))).toBe(hint);
  });

  it.each([
    [82, -100, false, 84],
    [82, 100, false, 80],
    [100, -3, false, null],
    [40, 5, false, null],
    [99, -1, false, 100],
    [82, -100, true, null],
    [82, 0, false, null],
  ])('the wheel from %i by %i (bare %s) gives %s', (from, dy, bare, want) => {
    expect(wheelSize(from, dy, bare)).toBe(want);
  });
});

describe('layout rules', () => {
  it.each([
    ['a crop ratio', 1, true, true, [true, TEXT.cropConflict], [true, TEXT.cropConflict]],
    ['plain margins to trim and centre', null, true, true, [false, TEXT.trimTitle], [false, TEXT.centerTitle]],
    ['nothing to trim', null, false, false, [true, TEXT.cannotTrim], [true, TEXT.cannotCenter]],
    ['even margins', null, true, false, [false, TEXT.trimTitle], [true, TEXT.cannotCenter]],
  ] as const)('trim and centre with %s', (_case, ratio, canTrim, canCenter, trim, center) => {
    const rows = trimRows(state({}, { cropRatio: ratio, canTrim, canCenter }));
    expect([rows.trim.disabled, rows.trim.title]).toEqual(trim);
    expect([rows.center.disabled, rows.center.title]).toEqual(center);
  });

  it.each([
    ['no phone', { frame: 'mac_os', phone_landscape: false }, 900, 560, false],
    ['upright', { frame: 'ios', phone_landscape: false }, 900, 560, true],
    ['lying', { frame: 'ios', phone_landscape: true }, 400, 700, false],
    ['auto, wide shot', { frame: 'ios', phone_landscape: null }, 900, 560, false],
    ['auto, tall shot', { frame: 'ios', phone_landscape: null }, 400, 700, true],
    ['auto, square shot', { frame: 'ios', phone_landscape: null }, 500, 500, true],
  ] as const)('status bar: %s', (_case, over, w, h, shown) => {
    expect(statusBarShown(settings(over as Partial<Settings>), w, h)).toBe(shown);
  });

  it('a style copies exactly its seventeen fields', () => {
    const s = settings({ wm_text: '@me', status_time: '10:10', format: 'jpeg', auto_trim: true, scale: 3 });
    const style = settings({
      bg_kind: 'image',
      bg_image: 'wallpaper:peach',
      bg_stops: [
        [1, 1, 1],
        [2, 2, 2],
      ],
      padding: 0.08,
      aspect: 0.8,
      canvas_size: [1080, 1350],
      frame: 'windows',
      bare: true,
      wm_text: 'other',
      auto_trim: false,
      scale: 1,
      quality: 10,
    });
    applyStyle(s, style);
    const changed = (Object.keys(DEFAULTS) as (keyof Settings)[]).filter(
      (k) =>
        JSON.stringify(s[k]) !==
        JSON.stringify(
          settings({ wm_text: '@me', status_time: '10:10', format: 'jpeg', auto_trim: true, scale: 3 })[k],
        ),
    );
    expect(changed.every((k) => (STYLE_FIELDS as readonly string[]).includes(k))).toBe(true);
    for (const k of STYLE_FIELDS) expect(s[k], k).toEqual(style[k]);
    expect([s.wm_text, s.status_time, s.format, s.auto_trim, s.scale, s.quality]).toEqual([
      '@me',
      '10:10',
      'jpeg',
      true,
      3,
      92,
    ]);
    expect(STYLE_FIELDS).toHaveLength(17);
    // Copies, not shared arrays.
    style.bg_stops[0][0] = 200;
    expect(s.bg_stops[0][0]).toBe(1);
  });
});

describe('files dragged in', () => {
  const none = { draggingOut: false, dragFile: '' };

  it.each([
    ['enter with a picture', 'enter', ['/a/notes.txt', '/a/b.PNG'], none, { hint: true }],
    ['enter without one', 'enter', ['/a/notes.txt'], none, { hint: false }],
    ['leave', 'leave', [], none, { hint: false }],
    ['drop of a text file', 'drop', ['/a/notes.txt'], none, { hint: false, status: TEXT.notAPicture }],
    [
      'drop of a mix',
      'drop',
      ['/a/notes.txt', '/a/photo.jpeg', '/a/c.webp'],
      none,
      { hint: false, open: '/a/photo.jpeg' },
    ],
    ['drop of nothing', 'drop', [], none, { hint: false }],
    ['anything while dragging out', 'enter', ['/a/b.png'], { draggingOut: true, dragFile: '' }, { hint: false }],
    [
      'the drag-out file itself',
      'drop',
      ['/TMP/Out.png'],
      { draggingOut: false, dragFile: '/tmp/out.png' },
      { hint: false },
    ],
  ] as const)('%s', (_case, phase, paths, ctx, action) => {
    expect(fileDrop(phase, paths, ctx)).toEqual(action);
  });

  it.each([
    ['/a/b.png', true],
    ['/a/b.JpG', true],
    ['C:\\pics\\b.bmp', true],
    ['/a/b.webp', true],
    ['/a/b.gif', false],
    ['/a/png', false],
    ['/a/.png', false],
    ['/a.png/notes', false],
  ])('%s is a picture: %s', (path, yes) => {
    expect(isPicturePath(path)).toBe(yes);
  });

  it('names files and normalises the drag-out path', () => {
    expect([fileName('/a/b/c.png'), fileName('C:\\x\\y.png'), fileName('plain')]).toEqual(['c.png', 'y.png', 'plain']);
    expect(normalizePath('C:\\Temp\\Morvane\\Shot.PNG')).toBe('c:/temp/morvane/shot.png');
  });
});

describe('small rules', () => {
  it.each([
    [{ width: 900, height: 700 }, 1, 900],
    [{ width: 200, height: 100 }, 1, 320],
    [{ width: 900.4, height: 700 }, 2, 1801],
    [{ width: 900, height: 700 }, 0, 900],
  ])('preview side for %j at %s', (area, dpr, side) => {
    expect(previewSide(area, dpr)).toBe(side);
  });

  it.each([
    [1, 96],
    [1.5, 144],
    [3, 192],
  ])('style side at %s', (dpr, side) => {
    expect(stylesSide(dpr)).toBe(side);
  });

  type Store = () => Pick<Storage, 'getItem'> | null;
  const denied: Store = () => {
    throw new Error('denied');
  };
  it.each<[string, Store, string]>([
    ['stored', () => ({ getItem: () => 'export' }), 'export'],
    ['unknown', () => ({ getItem: () => 'colours' }), 'bg'],
    ['none', () => ({ getItem: () => null }), 'bg'],
    ['no storage', () => null, 'bg'],
    ['storage that throws', denied, 'bg'],
  ])('restores the pane: %s', (_case, storage, pane) => {
    expect(restorePane(storage)).toBe(pane);
  });

  it('stores the pane, and goes on without storage', () => {
    const kept: string[] = [];
    storePane(() => ({ setItem: (k: string, v: string) => void kept.push(`${k}=${v}`) }), 'layout');
    expect(kept).toEqual(['beautify.pane=layout']);
    expect(() =>
      storePane(() => {
        throw new Error('denied');
      }, 'bg'),
    ).not.toThrow();
  });

  it.each([
    ['<textarea></textarea>', true],
    ['<div contenteditable="true"></div>', true],
    ['<input>', true],
    ['<input type="search">', true],
    ['<input type="checkbox">', false],
    ['<input type="radio">', false],
    ['<input type="range">', false],
    ['<input type="color">', false],
    ['<input type="button">', false],
    ['<button></button>', false],
    ['<div></div>', false],
  ])('%s is editable: %s', (markup, editable) => {
    document.body.innerHTML = markup;
    expect(isEditable(document.body.firstElementChild)).toBe(editable);
  });

  const key = (over: Partial<KeyboardEvent>) => ({
    key: '',
    code: '',
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    ...over,
  });
  it.each([
    [key({ key: 'c', code: 'KeyC', ctrlKey: true }), false, 'copy'],
    [key({ key: 'S', code: 'KeyS', ctrlKey: true }), false, 'save'],
    [key({ key: 'с', code: 'KeyC', ctrlKey: true }), false, 'copy'],
    [key({ key: 'c', code: 'KeyC', metaKey: true }), false, null],
    [key({ key: 'c', code: 'KeyC', metaKey: true }), true, 'copy'],
    [key({ key: 'c', code: 'KeyC', ctrlKey: true, shiftKey: true }), false, null],
    [key({ key: 'v', code: 'KeyV', ctrlKey: true }), false, null],
    [key({ key: 'c', code: 'KeyC' }), false, null],
  ])('keys %j (mac %s) mean %s', (e, mac, what) => {
    expect(shortcut(e, mac)).toBe(what);
  });
});
