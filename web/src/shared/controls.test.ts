import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  closeMenus,
  colour,
  dropdown,
  hexToRgb,
  rgbToHex,
  segmented,
  slider,
  text,
  toggle,
  toggleSwitch,
  type ControlHost,
} from './controls';

// A host that writes down what each control asked of it, in order.
function recorder() {
  const asked: string[] = [];
  const host: ControlHost = {
    changed: () => void asked.push('changed'),
    schedule: () => void asked.push('schedule'),
    refresh: () => void asked.push('refresh'),
  };
  return { host, asked };
}

function fire(el: Element, type: string): void {
  el.dispatchEvent(new Event(type, { bubbles: true }));
}

beforeEach(() => {
  document.body.replaceChildren();
});

describe('slider', () => {
  it('writes and schedules while moving, writes and refreshes on release', () => {
    const { host, asked } = recorder();
    let value = 90;
    const s = slider(
      {
        id: 'sh-alpha',
        min: 0,
        max: 255,
        get: () => value,
        set: (v) => (value = v),
        chip: (v) => `${Math.round((v / 255) * 100)}%`,
      },
      host,
    );
    document.body.append(s.el);
    expect(s.chip.id).toBe('sh-alpha-out');
    expect(s.chip.textContent).toBe('35%');
    s.input.value = '204';
    fire(s.input, 'input');
    expect([value, s.chip.textContent, s.input.style.getPropertyValue('--fill')]).toEqual([204, '80%', '80%']);
    expect(asked).toEqual(['changed', 'schedule']);
    s.input.value = '255';
    fire(s.input, 'change');
    expect([value, s.chip.textContent]).toEqual([255, '100%']);
    expect(asked).toEqual(['changed', 'schedule', 'changed', 'refresh']);
  });

  it('asks for what `release` says instead of a preview, and shows values the settings hold', () => {
    const { host, asked } = recorder();
    const release = vi.fn();
    let value = 92.4;
    const s = slider({ id: 'quality', min: 40, max: 100, get: () => value, set: (v) => (value = v), release }, host);
    expect(s.chip.textContent).toBe('92');
    s.input.value = '60';
    fire(s.input, 'change');
    expect(release).toHaveBeenCalledTimes(1);
    expect(asked).toEqual(['changed']);
    // A value out of range shows at the nearest end; sync re-reads it.
    value = 300;
    s.sync();
    expect([s.input.value, s.chip.textContent, s.input.style.getPropertyValue('--fill')]).toEqual([
      '100',
      '100',
      '100%',
    ]);
  });
});

describe('switch, text, colour and toggle', () => {
  it.each([
    [
      'switch refreshes',
      (host: ControlHost, log: unknown[]) => {
        const c = toggleSwitch({ id: 'bare', get: () => false, set: (v) => log.push(v) }, host);
        c.input.checked = true;
        fire(c.input, 'change');
      },
      [true],
      ['changed', 'refresh'],
    ],
    [
      'text schedules',
      (host: ControlHost, log: unknown[]) => {
        const c = text({ id: 'wm-text', placeholder: '@username', get: () => '', set: (v) => log.push(v) }, host);
        expect(c.input.placeholder).toBe('@username');
        expect(c.input.spellcheck).toBe(false);
        c.input.value = '@me';
        fire(c.input, 'input');
      },
      ['@me'],
      ['changed', 'schedule'],
    ],
    [
      'colour writes [r, g, b] and schedules',
      (host: ControlHost, log: unknown[]) => {
        const c = colour(
          { id: 'wm-color', title: 'Цвет текста', get: () => [255, 255, 255], set: (v) => log.push(v) },
          host,
        );
        expect(c.input.value).toBe('#ffffff');
        expect(c.input.title).toBe('Цвет текста');
        c.input.value = '#ff8000';
        fire(c.input, 'input');
      },
      [[255, 128, 0]],
      ['changed', 'schedule'],
    ],
    [
      'toggle flips and refreshes',
      (host: ControlHost, log: unknown[]) => {
        let on = false;
        const c = toggle(
          {
            id: 'frame-light',
            get: () => on,
            set: (v) => {
              on = v;
              log.push(v);
            },
            icon: (v) => (v ? 'sun' : 'moon'),
            title: (v) => (v ? 'светлое' : 'тёмное'),
          },
          host,
        );
        expect([c.button.title, c.button.querySelector('svg')?.getAttribute('data-icon')]).toEqual(['тёмное', 'moon']);
        c.button.click();
        expect([c.button.title, c.button.querySelector('svg')?.getAttribute('data-icon')]).toEqual(['светлое', 'sun']);
        expect(c.button.getAttribute('aria-pressed')).toBe('true');
      },
      [true],
      ['changed', 'refresh'],
    ],
    [
      'a chip toggle shows its text and flips',
      (host: ControlHost, log: unknown[]) => {
        let on = true;
        const c = toggle(
          { get: () => on, set: (v) => ((on = v), log.push(v)), label: 'eng', title: () => 'eng' },
          host,
        );
        expect([c.button.textContent, c.button.className, c.button.getAttribute('aria-pressed')]).toEqual([
          'eng',
          'chip-btn toggle on',
          'true',
        ]);
        c.button.click();
        expect([c.button.textContent, c.button.classList.contains('on')]).toEqual(['eng', false]);
      },
      [false],
      ['changed', 'refresh'],
    ],
    [
      'a number field keeps its bounds as a hint and schedules',
      (host: ControlHost, log: unknown[]) => {
        const c = text(
          { id: 'keep', type: 'number', min: 1, max: 500, get: () => '50', set: (v) => log.push(v) },
          host,
        );
        expect([c.input.type, c.input.min, c.input.max, c.input.value]).toEqual(['number', '1', '500', '50']);
        c.input.value = '1000';
        fire(c.input, 'input');
      },
      ['1000'],
      ['changed', 'schedule'],
    ],
  ] as const)('%s', (_name, act, written, wanted) => {
    const { host, asked } = recorder();
    const log: unknown[] = [];
    act(host, log);
    expect(log).toEqual(written);
    expect(asked).toEqual(wanted);
  });

  it.each([
    [[0, 0, 0], '#000000'],
    [[255, 128, 7], '#ff8007'],
    [[300, -4, 12.6], '#ff000d'],
    [[Number.NaN, 1, 2], '#000102'],
  ])('colour %j is %s', (rgb, hex) => {
    expect(rgbToHex(rgb)).toBe(hex);
  });

  it.each([
    ['#FF8007', [255, 128, 7]],
    [' #0a0b0c ', [10, 11, 12]],
    ['#fff', [0, 0, 0]],
    ['red', [0, 0, 0]],
  ])('%s reads as %j', (hex, rgb) => {
    expect(hexToRgb(hex)).toEqual(rgb);
  });
});

describe('segmented', () => {
  const choices = [
    { value: null as boolean | null, label: 'Авто', icon: 'rotate_auto' },
    { value: false as boolean | null, label: 'Стоя', icon: 'phone' },
    { value: true as boolean | null, label: 'Набок' },
  ];

  it('shows icons alone with the label as title, marks the choice and refreshes', () => {
    const { host, asked } = recorder();
    let value: boolean | null = false;
    const s = segmented({ id: 'phone-orient', choices, get: () => value, set: (v) => (value = v) }, host);
    const marks = () => s.buttons.map((b) => b.classList.contains('on'));
    expect(
      s.buttons.map((b) => [b.title, b.getAttribute('aria-label'), b.textContent, !!b.querySelector('svg')]),
    ).toEqual([
      ['Авто', 'Авто', '', true],
      ['Стоя', 'Стоя', '', true],
      ['', null, 'Набок', false],
    ]);
    expect(marks()).toEqual([false, true, false]);
    // null, false and true are three choices, not one falsy one.
    s.buttons[0].click();
    expect(value).toBeNull();
    expect(marks()).toEqual([true, false, false]);
    expect(asked).toEqual(['changed', 'refresh']);
  });

  it('runs `after` instead of a preview', () => {
    const { host, asked } = recorder();
    const after = vi.fn();
    let value = 'png';
    const s = segmented(
      {
        id: 'format',
        choices: [
          { value: 'png', label: 'PNG' },
          { value: 'jpeg', label: 'JPEG' },
        ],
        get: () => value,
        set: (v) => (value = v),
        after,
      },
      host,
    );
    s.buttons[1].click();
    expect([value, after.mock.calls.length, asked]).toEqual(['jpeg', 1, ['changed']]);
  });
});

describe('dropdown', () => {
  const entries = [
    { value: null as number | null, label: 'Без обрезки' },
    { value: 1 as number | null, label: '1:1', sub: 'квадрат' },
    { value: 0.8 as number | null, label: '4:5' },
  ];

  function make(chosen: () => number | null, pick = vi.fn(), id = 'crop-dd') {
    const r = recorder();
    const dd = dropdown({ id, entries, chosen: (e) => e.value === chosen(), pick }, r.host);
    document.body.append(dd.el);
    return { dd, pick, asked: r.asked };
  }
  const items = (dd: { menu: HTMLElement }) =>
    Array.from(dd.menu.querySelectorAll('.dd-item')).map((i) => [
      i.querySelector('.dd-item-label')!.textContent,
      !!i.querySelector('.dd-check svg'),
    ]);

  it('shows the chosen entry with its sub-label and checks it in the menu; the first when none matches', () => {
    let chosen: number | null = 1;
    const { dd } = make(() => chosen);
    expect([
      dd.el.querySelector('.dd-label')!.textContent,
      dd.el.querySelector('.dd-btn .dd-sub')!.textContent,
    ]).toEqual(['1:1', 'квадрат']);
    dd.open();
    expect(items(dd)).toEqual([
      ['Без обрезки', false],
      ['1:1', true],
      ['4:5', false],
    ]);
    chosen = 0.3;
    dd.sync();
    expect(items(dd)[0]).toEqual(['Без обрезки', true]);
    expect(dd.el.querySelector('.dd-label')!.textContent).toBe('Без обрезки');
  });

  it('closes, picks, rebuilds and refreshes on a choice', () => {
    let chosen: number | null = null;
    const pick = vi.fn((e: { value: number | null }) => (chosen = e.value));
    const { dd, asked } = make(() => chosen, pick);
    dd.button.click();
    expect(dd.isOpen).toBe(true);
    (dd.menu.querySelectorAll('.dd-item')[2] as HTMLButtonElement).click();
    expect(dd.isOpen).toBe(false);
    expect(pick).toHaveBeenCalledWith(entries[2]);
    expect(dd.el.querySelector('.dd-label')!.textContent).toBe('4:5');
    expect(asked).toEqual(['changed', 'refresh']);
  });

  it('closes on a press elsewhere, on Escape, and when another opens', () => {
    const a = make(() => null, vi.fn(), 'a').dd;
    const b = make(() => null, vi.fn(), 'b').dd;
    a.open();
    b.open();
    expect([a.isOpen, b.isOpen]).toEqual([false, true]);
    // A press inside the open one keeps it.
    b.menu.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    expect(b.isOpen).toBe(true);
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    expect(b.isOpen).toBe(false);
    a.open();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(a.isOpen).toBe(false);
    a.open();
    closeMenus();
    expect(a.isOpen).toBe(false);
  });

  it('takes new entries', () => {
    const { dd } = make(() => 2);
    dd.setEntries([{ value: 2, label: 'Другой' }]);
    expect(dd.el.querySelector('.dd-label')!.textContent).toBe('Другой');
  });
});
