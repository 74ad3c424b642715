// The style strip under the presets: one thumbnail button per style the
// core composed from the current settings.

import type { StyleThumb } from '../../shared/commands';
import { el } from '../../shared/dom';
import { TEXT } from '../state';

export interface StyleStrip {
  show(styles: readonly StyleThumb[]): void;
}

export function styleStrip(strip: HTMLElement, chosen: (style: StyleThumb) => void): StyleStrip {
  const thumb = (style: StyleThumb) => {
    const img = el('img');
    img.src = style.thumb;
    img.alt = '';
    const b = el('button', { className: 'style', title: TEXT.styleTitle(style.name), type: 'button' }, img);
    b.setAttribute('aria-label', b.title);
    b.addEventListener('click', () => chosen(style));
    return b;
  };
  return {
    show(styles) {
      strip.replaceChildren(...styles.map(thumb));
      strip.hidden = styles.length === 0;
    },
  };
}
