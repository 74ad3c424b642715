// What the beautify page tests share: one harness per test file, every test
// on the default configuration with a small shot, and ways to wait for the
// page and read it.
import { performance } from 'node:perf_hooks';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { Harness, type CallRecord, type HarnessPage } from '../harness';
import type { Settings } from '../../src/shared/contract.gen';

export const VIEW = { width: 1280, height: 800 };

export interface PageTests {
  /** The file's harness, once started. */
  readonly h: Harness;
  previews(p: HarnessPage): CallRecord[];
  sent(c: CallRecord): Settings;
  /** The settings of the last preview the page asked for. */
  lastPreview(p: HarnessPage): Settings;
  /** Waits until every call has its answer and none came for longer than the page's own short waits. */
  settled(p: HarnessPage): Promise<void>;
  /** A fresh page on beautify.html, waited for until its first preview is shown and it is at rest. */
  open(
    viewport?: { width: number; height: number },
    setup?: (p: HarnessPage) => void | Promise<void>,
  ): Promise<HarnessPage>;
  /** The status line's text, or null while it is hidden. */
  status(p: HarnessPage): Promise<string | null>;
  visible(p: HarnessPage, selector: string): Promise<boolean>;
  tab(p: HarnessPage, pane: 'bg' | 'layout' | 'export'): Promise<void>;
  /** Opens a dropdown and picks the entry with exactly this label. */
  pickEntry(p: HarnessPage, dropdown: string, label: string): Promise<void>;
  /** Waits for one more preview after `before` and the page at rest; its settings. */
  nextPreview(p: HarnessPage, before: number): Promise<Settings>;
}

/** Sets up the hooks of a describe block and hands back its helpers. */
export function pageTests(): PageTests {
  let harness: Harness | undefined;
  beforeAll(async () => {
    harness = await Harness.start();
  }, 60_000);
  afterAll(() => harness?.close());
  beforeEach(async () => {
    // Presets and remembered settings live in the core's configuration: back to its defaults.
    await t.h.core.call('reset_config');
    // Small, so that the core's pictures cost little; tests that need more make their own.
    await t.h.makeShot({ width: 480, height: 300 });
  });

  const previews = (p: HarnessPage) => p.callsOf('beautify_preview');
  const t: PageTests = {
    get h() {
      if (!harness) throw new Error('the harness has not started');
      return harness;
    },
    previews: (p) => previews(p),
    sent: (c) => c.args.settings as Settings,
    lastPreview: (p) => t.sent(t.previews(p).at(-1)!),
    async settled(p) {
      let count = -1;
      let since = performance.now();
      for (;;) {
        await p.page.waitForTimeout(40);
        // An answered preview is not yet a shown one: the page still fetches
        // and decodes it before it clears the status line.
        const shown = previews(p)
          .filter((c) => c.answer && 'ok' in c.answer)
          .at(-1);
        const gen = (shown?.answer as { ok?: { gen?: number } } | undefined)?.ok?.gen;
        const want = typeof gen === 'number' ? `${t.h.origin}/__preview/${gen}` : null;
        const drawn = await p.page
          .evaluate((src) => {
            const img = document.getElementById('preview') as HTMLImageElement | null;
            return !img || !img.getAttribute('src') || (img.complete && (src === null || img.src === src));
          }, want)
          // A page on its way to a reload has nothing to read yet.
          .catch(() => false);
        const busy = !drawn || p.calls.some((c) => c.end === undefined);
        if (busy || p.calls.length !== count) {
          count = p.calls.length;
          since = performance.now();
          continue;
        }
        // Longer than the 150 ms a resize waits, the longest pause before a call but remembering.
        if (performance.now() - since >= 200) return;
      }
    },
    async open(viewport = VIEW, setup) {
      const p = await t.h.page({ viewport });
      await setup?.(p);
      await p.goto('/beautify.html');
      await p.waitForCall('beautify_preview');
      await p.page.waitForFunction(() => (document.getElementById('preview') as HTMLImageElement).naturalWidth > 0);
      await t.settled(p);
      return p;
    },
    status: (p) =>
      p.page.evaluate(() => {
        const el = document.getElementById('status')!;
        return el.hidden ? null : el.textContent;
      }),
    visible: (p, selector) => p.page.isVisible(selector),
    tab: (p, pane) => p.page.click(`#ptabs [data-pane="${pane}"]`),
    async pickEntry(p, dd, label) {
      await p.page.click(`#${dd} .dd-btn`);
      await p.page
        .locator(`#${dd} .dd-item`, { has: p.page.locator('.dd-item-label', { hasText: new RegExp(`^${label}$`) }) })
        .click();
    },
    async nextPreview(p, before) {
      await p.waitForCall('beautify_preview', before + 1);
      await t.settled(p);
      return t.lastPreview(p);
    },
  };
  return t;
}
