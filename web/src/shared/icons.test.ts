import { afterEach, describe, expect, it, vi } from 'vitest';
import { el } from './dom';
import { ICON_NAMES, applyIcons, cssColor, hasIcon, icon, iconEl, swatchIcon } from './icons';

// Names the pages ask for: panes and cards, the toolbar item table, the
// drawing tools and controls, the settings tabs and the frame choices.
// prettier-ignore
const USED = [
  'copy', 'save', 'bg', 'center', 'check', 'chevron', 'f_none', 'folder', 'plus', 'scan', 'sliders', 'trash',
  'pin', 'beautify', 'scroll', 'new', 'cancel', 'move', 'ocr', 'close_sel', 'pen', 'marker', 'line', 'arrow',
  'arrow_straight', 'rect', 'ellipse', 'text', 'step', 'blur', 'pixelate', 'stroke', 'ratio', 'color', 'picker',
  'clear', 'undo', 'redo', 'g_linear', 'g_radial', 'g_solid', 'f_mac', 'f_win', 'phone', 'phone_land', 'sun',
  'moon', 'rotate_auto', 'expand', 'gear', 'panel', 'clock', 'doc', 'search', 'red', 'yellow', 'blue',
];
// Names that intentionally share artwork.
const ALIASES = new Map([['close', 'cancel']]);

function parse(markup: string): SVGSVGElement {
  const tpl = document.createElement('template');
  tpl.innerHTML = markup;
  expect(tpl.content.children.length).toBe(1);
  const el = tpl.content.firstElementChild as SVGSVGElement;
  expect(el.tagName.toLowerCase()).toBe('svg');
  return el;
}

describe('icon set', () => {
  it('draws every used name as a 24 × 24 round-capped line icon in the text colour', () => {
    for (const name of USED) {
      expect(hasIcon(name), name).toBe(true);
      const el = parse(icon(name, 20));
      expect(el.getAttribute('viewBox')).toBe('0 0 24 24');
      expect(el.getAttribute('width')).toBe('20');
      expect(el.getAttribute('stroke')).toBe('currentColor');
      expect(el.getAttribute('stroke-width')).toBe('1.7');
      expect(el.getAttribute('stroke-linecap')).toBe('round');
      expect(el.querySelectorAll('path, rect, circle, ellipse').length, name).toBeGreaterThan(0);
    }
  });

  it('gives each name its own artwork', () => {
    const seen = new Map<string, string>();
    for (const name of ICON_NAMES) {
      const body = icon(name).replace(/data-icon="[^"]*"/, '');
      const owner = seen.get(body);
      if (owner !== undefined) expect(ALIASES.get(name) ?? ALIASES.get(owner), `${name} = ${owner}`).toBeDefined();
      seen.set(body, name);
    }
  });

  it('keeps shapes inside the 24 × 24 grid', () => {
    for (const name of ICON_NAMES) {
      const el = parse(icon(name));
      for (const c of Array.from(el.querySelectorAll('circle, ellipse'))) {
        const cx = Number(c.getAttribute('cx'));
        const cy = Number(c.getAttribute('cy'));
        const rx = Number(c.getAttribute('r') ?? c.getAttribute('rx'));
        const ry = Number(c.getAttribute('r') ?? c.getAttribute('ry'));
        expect(cx - rx >= 0 && cx + rx <= 24 && cy - ry >= 0 && cy + ry <= 24, name).toBe(true);
      }
      for (const r of Array.from(el.querySelectorAll('rect'))) {
        const x = Number(r.getAttribute('x'));
        const y = Number(r.getAttribute('y'));
        const w = Number(r.getAttribute('width'));
        const h = Number(r.getAttribute('height'));
        expect(x >= 0 && y >= 0 && x + w <= 24 && y + h <= 24, name).toBe(true);
      }
      for (const p of Array.from(el.querySelectorAll('path'))) {
        const d = p.getAttribute('d') ?? '';
        expect(d, name).toMatch(/^[Mm]/);
        // Absolute moves and lines must stay on the grid.
        for (const m of d.matchAll(/[ML]\s*(-?[\d.]+)[\s,]+(-?[\d.]+)/g)) {
          const [x, y] = [Number(m[1]), Number(m[2])];
          expect(x >= 0 && x <= 24 && y >= 0 && y <= 24, `${name}: ${m[0]}`).toBe(true);
        }
      }
    }
  });

  it('draws the three dots as plain filled discs of different colours', () => {
    const fills = ['red', 'yellow', 'blue'].map((name) => {
      const el = parse(icon(name));
      const dots = el.querySelectorAll('circle');
      expect(dots.length).toBe(1);
      expect(dots[0].getAttribute('stroke')).toBe('none');
      return dots[0].getAttribute('fill');
    });
    expect(new Set(fills).size).toBe(3);
    expect(fills.every((f) => /^#[0-9a-f]{6}$/.test(f ?? ''))).toBe(true);
  });

  it('knows only its own names', () => {
    for (const name of ['', 'nope', 'toString', 'constructor', '__proto__', 'swatch']) {
      expect(hasIcon(name), name).toBe(false);
      expect(icon(name)).toBe('');
    }
  });
});

describe('colour swatch icon', () => {
  it('rings a disc of the given colour with six differently coloured arcs', () => {
    const el = parse(swatchIcon([255, 0, 128]));
    const arcs = Array.from(el.querySelectorAll('path')).filter((p) => /A/.test(p.getAttribute('d') ?? ''));
    expect(arcs.length).toBe(6);
    expect(new Set(arcs.map((a) => a.getAttribute('stroke'))).size).toBe(6);
    const disc = el.querySelector('circle');
    expect(disc?.getAttribute('fill')).toBe('#ff0080');
  });

  it.each([
    [[300, -5, 12.4], '#ff000c'],
    ['#ABC', '#abc'],
    ['#12345678', '#12345678'],
    ['red" onload="x()', null],
    ['url(#x)', null],
    [[1, 2] as unknown as [number, number, number], null],
  ] as const)('reads colour %j as %s', (input, want) => {
    expect(cssColor(input as never)).toBe(want);
  });

  it('never lets an unreadable colour into the markup', () => {
    const markup = swatchIcon('"/><script>alert(1)</script>' as never);
    expect(markup).not.toContain('script');
    expect(parse(markup).querySelector('circle')?.getAttribute('fill')).toBe('#000000');
  });
});

describe('applyIcons', () => {
  it('replaces marked elements by their icon at 15 px and leaves unknown names alone', () => {
    document.body.innerHTML =
      '<div id="bar"><i data-ic="copy" class="big" title="Копировать"></i><span data-ic="nope">?</span>' +
      '<button><i data-ic="trash"></i> Удалить</button></div><i data-ic="save" id="outside"></i>';
    applyIcons(document.getElementById('bar')!);
    const bar = document.getElementById('bar')!;
    const svgs = Array.from(bar.querySelectorAll('svg'));
    expect(svgs.map((s) => s.getAttribute('data-icon'))).toEqual(['copy', 'trash']);
    expect(svgs.every((s) => s.getAttribute('width') === '15' && s.getAttribute('height') === '15')).toBe(true);
    expect(svgs[0].getAttribute('class')).toBe('ic big');
    expect(svgs[0].querySelector('title')?.textContent).toBe('Копировать');
    expect(bar.querySelector('[data-ic="copy"]')).toBeNull();
    expect(bar.querySelector('span[data-ic="nope"]')?.textContent).toBe('?');
    expect(bar.querySelector('button')?.textContent).toBe(' Удалить');
    // Outside the given root nothing changes.
    expect(document.getElementById('outside')?.tagName).toBe('I');
  });
});

describe('isMac', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it.each([
    ['MacIntel', true],
    ['Linux x86_64', false],
    ['iPhone', false],
  ])('platform %s → %s', async (platform, want) => {
    vi.stubGlobal('navigator', { platform });
    vi.resetModules();
    const mod = await import('./icons');
    expect(mod.isMac).toBe(want);
  });
});

describe('iconEl', () => {
  it('makes the named icon at the size asked for', () => {
    const i = iconEl('folder', 15)!;
    expect([i.tagName.toLowerCase(), i.getAttribute('data-icon'), i.getAttribute('width')]).toEqual([
      'svg',
      'folder',
      '15',
    ]);
    expect(iconEl('folder', 17)!.getAttribute('width')).toBe('17');
  });

  it('gives a node of its own every time, so the same icon can be shown twice', () => {
    const row = el('div', '', iconEl('plus', 16), iconEl('plus', 16));
    expect(row.querySelectorAll('svg')).toHaveLength(2);
  });

  it('has nothing for a name without artwork', () => {
    expect(iconEl('no-such-icon', 16)).toBeNull();
  });
});
