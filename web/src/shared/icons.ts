// Line icons shared by the pages. Every icon lives on a 24 × 24 grid and is
// stroked in the surrounding text colour, so a button recolours its icon just
// by changing `color`.

/** A colour as the core sends it: [r, g, b], each 0–255. */
export type Rgb = readonly [number, number, number];

const FILL = 'fill="currentColor" stroke="none"';

// The inner markup of each icon. Parts drawn filled say so themselves;
// everything else inherits the stroke set on the <svg> element.
// prettier-ignore
const ICONS: Readonly<Record<string, string>> = {
  // Actions and common controls.
  copy:
    '<rect x="8.5" y="8.5" width="12" height="12" rx="2"/>' +
    '<path d="M15.5 8.5V5.5a2 2 0 0 0-2-2h-8a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h3"/>',
  save: '<path d="M12 3.5v11.5"/><path d="m7.5 10.5 4.5 4.5 4.5-4.5"/><path d="M4.5 15.5v2.5a2 2 0 0 0 2 2h11a2 2 0 0 0 2-2v-2.5"/>',
  pin: '<path d="M9 3.5h6"/><path d="M10 3.5v5.5l-3.5 4.5h11L14 9V3.5"/><path d="M12 13.5v7"/>',
  beautify:
    '<path d="M4 20 13 11"/>' +
    '<path d="M16.5 3c.45 2.3 1.7 3.55 4 4-2.3.45-3.55 1.7-4 4-.45-2.3-1.7-3.55-4-4 2.3-.45 3.55-1.7 4-4z"/>' +
    '<path d="M6.5 4v3M5 5.5h3"/>',
  scroll:
    '<rect x="6.5" y="3" width="11" height="18" rx="2"/>' +
    '<path d="M12 8v8"/><path d="M9.75 10 12 7.75 14.25 10"/><path d="M9.75 14 12 16.25 14.25 14"/>',
  new:
    '<path d="M4 9V6a2 2 0 0 1 2-2h3M15 4h3a2 2 0 0 1 2 2v3M20 15v3a2 2 0 0 1-2 2h-3M9 20H6a2 2 0 0 1-2-2v-3"/>' +
    '<path d="M12 8.5v7M8.5 12h7"/>',
  cancel: '<path d="M6 6 18 18M18 6 6 18"/>',
  close: '<path d="M6 6 18 18M18 6 6 18"/>',
  check: '<path d="m4.5 12.5 4.75 4.75L19.5 7"/>',
  chevron: '<path d="m6.5 9.5 5.5 5.5 5.5-5.5"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  minus: '<path d="M5 12h14"/>',
  folder:
    '<path d="M3.5 7a2 2 0 0 1 2-2h3.8l2.2 2.5h7a2 2 0 0 1 2 2V17a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z"/>' +
    '<path d="M3.5 10.5h17"/>',
  trash:
    '<path d="M4.5 6.5h15"/><path d="M9.5 6.5V4.5h5v2"/>' +
    '<path d="M6.5 6.5 7.4 19a1.6 1.6 0 0 0 1.6 1.5h6a1.6 1.6 0 0 0 1.6-1.5l.9-12.5"/><path d="M10 10.5v6M14 10.5v6"/>',
  undo: '<path d="M9 14.5 4.5 10 9 5.5"/><path d="M4.5 10H15a4.75 4.75 0 0 1 0 9.5h-3.5"/>',
  redo: '<path d="M15 14.5 19.5 10 15 5.5"/><path d="M19.5 10H9a4.75 4.75 0 0 0 0 9.5h3.5"/>',
  search: '<circle cx="10.5" cy="10.5" r="6.5"/><path d="m15.5 15.5 5 5"/>',
  sliders:
    '<path d="M4 7h8.5M17.5 7H20M4 17h2.5M11.5 17H20"/>' +
    '<circle cx="15" cy="7" r="2.5"/><circle cx="9" cy="17" r="2.5"/>',
  gear:
    '<path d="M18.5 9.99L20.82 10.21L20.82 13.79L18.5 14.01L18.01 15.17L19.5 16.97L16.97 19.5L15.17 18.01L14.01 18.5' +
    'L13.79 20.82L10.21 20.82L9.99 18.5L8.83 18.01L7.03 19.5L4.5 16.97L5.99 15.17L5.5 14.01L3.18 13.79L3.18 10.21' +
    'L5.5 9.99L5.99 8.83L4.5 7.03L7.03 4.5L8.83 5.99L9.99 5.5L10.21 3.18L13.79 3.18L14.01 5.5L15.17 5.99L16.97 4.5' +
    'L19.5 7.03L18.01 8.83z"/><circle cx="12" cy="12" r="3"/>',
  panel:
    '<rect x="3.5" y="4.5" width="17" height="15" rx="2"/><path d="M3.5 15h17"/>' +
    '<path d="M7.5 17.25h.01M11 17.25h.01M14.5 17.25h.01"/>',
  clock: '<circle cx="12" cy="12" r="8.5"/><path d="M12 7v5l3.5 2"/>',
  doc:
    '<path d="M13.5 3.5H7a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V9z"/>' +
    '<path d="M13.5 3.5V9H19"/><path d="M8.5 13h7M8.5 16.5h5"/>',
  image:
    '<rect x="3.5" y="4.5" width="17" height="15" rx="2"/><circle cx="9" cy="9.5" r="1.75"/>' +
    '<path d="m4 17.5 4.5-4.5 3.5 3.5 2.5-2.5 5.5 5"/>',

  // Beautify panes: background, layout and frame choices.
  bg:
    '<rect x="3" y="3" width="18" height="18" rx="3"/><rect x="7" y="7.5" width="10" height="9" rx="1.2"/>' +
    '<path d="M3.5 8.5 8.5 3.5M15.5 20.5l5-5"/>',
  center:
    '<path d="M12 3v3M12 18v3M3 12h3M18 12h3"/>' +
    '<rect x="8" y="8" width="8" height="8" rx="1.5"/><path d="M12 12h.01"/>',
  scan:
    '<path d="M4 8.5V6a2 2 0 0 1 2-2h2.5M15.5 4H18a2 2 0 0 1 2 2v2.5M20 15.5V18a2 2 0 0 1-2 2h-2.5M8.5 20H6a2 2 0 0 1-2-2v-2.5"/>' +
    '<path d="M7 12h10"/>',
  expand: '<path d="M14 4h6v6M10 20H4v-6M20 4l-6 6M4 20l6-6"/>',
  g_linear:
    '<rect x="3.5" y="3.5" width="17" height="17" rx="2.5"/>' +
    '<path d="M3.75 12.5 12.5 3.75M7 20.25 20.25 7M14.5 20.25l5.75-5.75"/>',
  g_radial:
    '<rect x="3.5" y="3.5" width="17" height="17" rx="2.5"/>' +
    '<circle cx="12" cy="12" r="5.5"/><circle cx="12" cy="12" r="1.5" ' + FILL + '/>',
  g_solid:
    '<rect x="3.5" y="3.5" width="17" height="17" rx="2.5"/>' +
    '<rect x="7" y="7" width="10" height="10" rx="1.2" ' + FILL + '/>',
  f_none: '<rect x="3.5" y="5" width="17" height="14" rx="2"/><path d="M5 20.5 19 3.5"/>',
  f_mac:
    '<rect x="3" y="4.5" width="18" height="15" rx="2.5"/><path d="M3 9h18"/>' +
    '<circle cx="6" cy="6.75" r=".9" ' + FILL + '/><circle cx="8.6" cy="6.75" r=".9" ' + FILL + '/>' +
    '<circle cx="11.2" cy="6.75" r=".9" ' + FILL + '/>',
  f_win:
    '<path d="M3 4.5h18v15H3z"/><path d="M3 9h18"/>' +
    '<path d="M12 6.75h1.4M15.3 6h1.5v1.5h-1.5zM18.5 6l1.3 1.5M19.8 6l-1.3 1.5"/>',
  phone: '<rect x="6.5" y="2.5" width="11" height="19" rx="2.5"/><path d="M10.5 5h3"/>',
  phone_land: '<rect x="2.5" y="6.5" width="19" height="11" rx="2.5"/><path d="M5 10.5v3"/>',
  sun:
    '<circle cx="12" cy="12" r="4"/>' +
    '<path d="M12 2.5v2M12 19.5v2M2.5 12h2M19.5 12h2M5.3 5.3l1.4 1.4M17.3 17.3l1.4 1.4M5.3 18.7l1.4-1.4M17.3 6.7l1.4-1.4"/>',
  moon: '<path d="M19.5 14.5A8 8 0 1 1 9.5 4.5a6.5 6.5 0 0 0 10 10z"/>',
  rotate_auto:
    '<path d="M20 12a8 8 0 1 1-2.35-5.65"/><path d="M20 3.5v4.5h-4.5"/>' +
    '<path d="M9.5 15.5 12 9l2.5 6.5M10.4 13.25h3.2"/>',
  style:
    '<path d="M19.5 4.5 12 12"/>' +
    '<path d="M11 13c-2.4-.6-4.5.9-4.5 3.5 0 1.2-.7 2.3-2 3 3.8.9 7.6.1 8.2-3.1.3-1.5-.3-2.9-1.7-3.4z"/>',

  // Drawing tools and their controls.
  move:
    '<path d="M12 3v18M3 12h18"/>' +
    '<path d="M9.5 5.5 12 3l2.5 2.5M9.5 18.5 12 21l2.5-2.5M5.5 9.5 3 12l2.5 2.5M18.5 9.5 21 12l-2.5 2.5"/>',
  ocr:
    '<path d="M4 8.5V6a2 2 0 0 1 2-2h2.5M15.5 4H18a2 2 0 0 1 2 2v2.5M20 15.5V18a2 2 0 0 1-2 2h-2.5M8.5 20H6a2 2 0 0 1-2-2v-2.5"/>' +
    '<path d="M8.5 8.5h7M12 8.5v7.5"/>',
  close_sel:
    '<path d="M4 8V6a2 2 0 0 1 2-2h2M11 4h2M16 4h2a2 2 0 0 1 2 2v2M20 11v2M20 16v2a2 2 0 0 1-2 2h-2M13 20h-2M8 20H6a2 2 0 0 1-2-2v-2M4 13v-2"/>' +
    '<path d="m9.5 9.5 5 5M14.5 9.5l-5 5"/>',
  pen: '<path d="M4 20l1.1-4.4L15.6 5.1a2.1 2.1 0 0 1 3 0l.3.3a2.1 2.1 0 0 1 0 3L8.4 18.9z"/><path d="m13.5 7.2 3.3 3.3"/>',
  marker:
    '<path d="m9 15.5-2.5-2.5L15.5 4a1.8 1.8 0 0 1 2.5 0l2 2a1.8 1.8 0 0 1 0 2.5z"/>' +
    '<path d="m6.5 13-2 4.5 2 2 4.5-2"/><path d="M14 20.5h6.5" stroke-width="2.6"/>',
  line: '<path d="M5 19 19 5"/>',
  arrow: '<path d="M4.5 19.5C6 12 10.5 7.5 18.5 6"/><path d="M13.5 3.75 18.5 6l-3 4.5"/>',
  arrow_straight: '<path d="M5 19 18.5 5.5"/><path d="M10 5.5h8.5V14"/>',
  rect: '<rect x="4" y="5.5" width="16" height="13" rx="1.5"/>',
  ellipse: '<ellipse cx="12" cy="12" rx="8.5" ry="6.5"/>',
  text: '<path d="M5.5 7V4.5h13V7M12 4.5v15M9 19.5h6"/>',
  step: '<circle cx="12" cy="12" r="8.5"/><path d="M10.25 9.5 12.5 7.75V16.5"/>',
  blur:
    '<path d="M12 3.5c3.2 3.8 5.75 6.9 5.75 10.1a5.75 5.75 0 0 1-11.5 0C6.25 10.4 8.8 7.3 12 3.5z"/>' +
    '<path d="M9.5 14.25a2.75 2.75 0 0 0 2.5 2.6"/>',
  pixelate:
    '<rect x="3.5" y="3.5" width="17" height="17" rx="2"/>' +
    '<path d="M4 4h5.6v5.6H4zM15 4h5v5.6h-5zM9.6 9.6h5.4V15H9.6zM4 15h5.6v5H4zM15 15h5v5h-5z" ' + FILL + '/>',
  stroke:
    '<path d="M4 6h16" stroke-width="1.2"/><path d="M4 11.5h16" stroke-width="2.2"/>' +
    '<path d="M4 17.5h16" stroke-width="3.4"/>',
  ratio: '<path d="M7 3v14h14"/><path d="M3 7h14v14"/>',
  color:
    '<path d="M12 3.5a8.5 8.5 0 1 0 0 17c1.2 0 1.8-.8 1.8-1.7 0-1.1-.8-1.5-.8-2.5 0-.9.7-1.6 1.6-1.6h2.1' +
    'a3.8 3.8 0 0 0 3.8-3.8C20.5 6.9 16.7 3.5 12 3.5z"/>' +
    '<circle cx="7.6" cy="11.2" r="1.2" ' + FILL + '/><circle cx="9.8" cy="7.4" r="1.2" ' + FILL + '/>' +
    '<circle cx="14.4" cy="7.4" r="1.2" ' + FILL + '/>',
  picker:
    '<path d="m12.5 7.5 4 4"/><path d="m14.5 5.5 1.8-1.8a2.1 2.1 0 0 1 3 3l-1.8 1.8"/>' +
    '<path d="M14.5 9.5 7 17l-3 1.5L5.5 15.5 13 8"/><path d="m13 6 5 5"/>',
  clear:
    '<path d="M8.5 19.5 4.2 15.2a1.5 1.5 0 0 1 0-2.1l9.4-9.4a1.5 1.5 0 0 1 2.1 0l4.1 4.1a1.5 1.5 0 0 1 0 2.1L11 19.5z"/>' +
    '<path d="M8.5 19.5H20M9 8.5l6.5 6.5"/>',

  // Plain coloured dots (window-button colours).
  red: '<circle cx="12" cy="12" r="6" fill="#ff5f57" stroke="none"/>',
  yellow: '<circle cx="12" cy="12" r="6" fill="#febc2e" stroke="none"/>',
  blue: '<circle cx="12" cy="12" r="6" fill="#0a84ff" stroke="none"/>',
};

/** Every icon name the module can draw, in definition order. */
export const ICON_NAMES: readonly string[] = Object.freeze(Object.keys(ICONS));

/** True when the page runs on macOS (the browser reports a "Mac…" platform). */
export const isMac: boolean =
  typeof navigator !== 'undefined' && typeof navigator.platform === 'string' && navigator.platform.startsWith('Mac');

export function hasIcon(name: string): boolean {
  return Object.prototype.hasOwnProperty.call(ICONS, name);
}

function svg(body: string, size: number, name: string): string {
  const s = Number.isFinite(size) && size > 0 ? size : 16;
  return (
    `<svg class="ic" data-icon="${name}" xmlns="http://www.w3.org/2000/svg" width="${s}" height="${s}" ` +
    'viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7" stroke-linecap="round" ' +
    `stroke-linejoin="round" aria-hidden="true" focusable="false">${body}</svg>`
  );
}

/** The named icon as SVG markup at `size` pixels; an empty string for an unknown name. */
export function icon(name: string, size = 16): string {
  return hasIcon(name) ? svg(ICONS[name], size, name) : '';
}

// Hue ring of the colour button, clockwise from the top.
const RING = ['#ff3b30', '#ffcc00', '#34c759', '#32ade6', '#0a66ff', '#af52de'];

/** Normalises a colour to a CSS value that is safe to put into markup; null when it is not a colour. */
export function cssColor(c: Rgb | string): string | null {
  if (typeof c === 'string') {
    const t = c.trim();
    return /^#(?:[0-9a-f]{3}|[0-9a-f]{4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.test(t) ? t.toLowerCase() : null;
  }
  if (!Array.isArray(c) || c.length < 3) return null;
  const hex = c
    .slice(0, 3)
    .map((v) => {
      const n = Math.round(Number(v));
      return (Number.isFinite(n) ? Math.min(255, Math.max(0, n)) : 0).toString(16).padStart(2, '0');
    })
    .join('');
  return `#${hex}`;
}

function arc(cx: number, cy: number, r: number, from: number, to: number): string {
  const pt = (deg: number): string => {
    const a = ((deg - 90) * Math.PI) / 180;
    return `${(cx + r * Math.cos(a)).toFixed(2)} ${(cy + r * Math.sin(a)).toFixed(2)}`;
  };
  return `M${pt(from)}A${r} ${r} 0 0 1 ${pt(to)}`;
}

/**
 * The colour button's icon: six coloured arcs around a disc of the given colour.
 * An unreadable colour draws the disc in black.
 */
export function swatchIcon(color: Rgb | string, size = 16): string {
  const fill = cssColor(color) ?? '#000000';
  const arcs = RING.map(
    (c, i) => `<path d="${arc(12, 12, 9.4, i * 60 + 7, i * 60 + 53)}" stroke="${c}" stroke-width="2.6"/>`,
  ).join('');
  const disc = `<circle cx="12" cy="12" r="5.4" fill="${fill}" stroke="rgba(0,0,0,.28)" stroke-width=".8"/>`;
  return svg(arcs + disc, size, 'swatch');
}

// Parsed once per icon and size: a grid of cards asks for the same few
// hundreds of times.
const parsedIcons = new Map<string, Element | null>();

/** The named icon as an element at `size` pixels; null for a name without artwork. */
export function iconEl(name: string, size: number): Element | null {
  const key = `${name}\n${size}`;
  let parsed = parsedIcons.get(key);
  if (parsed === undefined) {
    const tpl = document.createElement('template');
    tpl.innerHTML = icon(name, size);
    parsed = tpl.content.firstElementChild;
    parsedIcons.set(key, parsed);
  }
  return parsed ? (parsed.cloneNode(true) as Element) : null;
}

/** Size at which marked elements are drawn by `applyIcons`. */
export const MARKED_ICON_SIZE = 15;

/**
 * Replaces every element marked `data-ic="name"` under `root` by that icon at 15 px.
 * The element's classes and title carry over; an unknown name leaves the element alone.
 */
export function applyIcons(root: ParentNode = document): void {
  const doc = (root as Node).ownerDocument ?? (root as Document);
  for (const el of Array.from(root.querySelectorAll<HTMLElement>('[data-ic]'))) {
    const name = el.getAttribute('data-ic') ?? '';
    if (!hasIcon(name)) continue;
    const tpl = doc.createElement('template');
    tpl.innerHTML = icon(name, MARKED_ICON_SIZE);
    const node = tpl.content.firstElementChild;
    if (!node) continue;
    const cls = el.getAttribute('class');
    if (cls) node.setAttribute('class', `ic ${cls}`);
    const title = el.getAttribute('title');
    if (title) {
      const t = doc.createElementNS('http://www.w3.org/2000/svg', 'title');
      t.textContent = title;
      node.insertBefore(t, node.firstChild);
    }
    el.replaceWith(node);
  }
}

// Pages mark static icons in their markup; module scripts run after parsing,
// so the marked elements are already there.
if (typeof document !== 'undefined') {
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', () => applyIcons(document), { once: true });
  } else {
    applyIcons(document);
  }
}
