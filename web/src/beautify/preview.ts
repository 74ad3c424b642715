// The picture in the middle: previews asked of the core (when, in loop.ts),
// shown in the image with the spinner meanwhile, and the settings
// remembered after a quiet spell.

import type { Placement } from '../shared/contract.gen';
import { need } from '../shared/dom';
import { errorText } from '../shared/invoke';
import type { PageContext } from './context';
import { REMEMBER_MS, previewLoop, quiet, type PreviewLoop } from './loop';
import { previewSide } from './state';

export interface Preview {
  readonly loop: PreviewLoop;
  /** Remembers the settings once nothing changed for a while. */
  readonly remember: { poke(): void };
  readonly image: HTMLImageElement;
  /** Where the picture is laid out: its size bounds the previews asked for. */
  readonly area: HTMLElement;
}

/** `placed` hears where each preview put the shot, once the picture is shown. */
export function mountPreview(page: PageContext, placed: (placement: Placement) => void): Preview {
  const { doc, win, deps, state, status } = page;
  const area = need(doc, 'canvas-area');
  const image = need<HTMLImageElement>(doc, 'preview');
  const spinner = need(doc, 'spinner');

  const remember = quiet(REMEMBER_MS, () => {
    deps.invoke('beautify_remember', { settings: state.settings }).catch(() => undefined);
  });

  async function show(): Promise<void> {
    const stamp = status.stamp;
    const maxSide = previewSide(area.getBoundingClientRect(), win.devicePixelRatio);
    try {
      const answer = await deps.invoke('beautify_preview', { settings: state.settings, maxSide });
      remember.poke();
      const url = deps.previewUrl(answer.gen);
      if (url) {
        image.src = url;
        // A picture that does not decode leaves nothing to wait for.
        await image.decode().catch(() => undefined);
      }
      placed(answer.placement);
      if (status.stamp === stamp) status.set('');
    } catch (e) {
      status.set(errorText(e));
    }
  }

  const loop = previewLoop({
    spinner: (on) => {
      spinner.hidden = !on;
    },
    request: show,
  });
  return { loop, remember, image, area };
}
