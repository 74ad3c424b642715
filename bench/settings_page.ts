// Figures of the settings page's history tab, in Chromium against the real
// core (the page test harness: a `morvane call --batch` child, the built
// pages over loopback):
//   1. page start → grid of 100 cards with every thumbnail shown (100 shots
//      of 1440 × 900), median of RUNS page loads;
//   2. over 500 shots with text, a query typed → the grid redrawn with its
//      results: the whole time (with the 180 ms pause the page waits for
//      typing to stop), the core's search alone, and answer → redraw.
// Run from web/ after scripts/setup:  npx vite-node ../bench/settings_page.ts [RUNS]
// Timings are printed, never asserted.
import { copyFile, mkdir, utimes, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { Harness, encodePng, type HarnessPage } from '../web/tests/harness';

const RUNS = Number(process.argv[2] ?? 5);
const SHOT_W = 1440;
const SHOT_H = 900;

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (x: number) => `${x.toFixed(1)} ms`;

// A window-like screenshot: title bar, sidebar, lines of "text".
function screenshotPixel(x: number, y: number): [number, number, number, number] {
  if (y < 44) return [228, 230, 235, 255];
  if (x < 280) return [236, 238, 243, 255];
  const line = (y - 80) % 28 < 10 && x > 320 && x < 320 + ((y * 7919) % 900) + 300;
  return line ? [60, 60, 66, 255] : [250, 250, 252, 255];
}

const WORDS = (
  'счёт январь оплата договор пароль почта сервер ключ доступ отчёт встреча проект задача ошибка ' +
  'git push origin main commit build release настройки снимок экран история поиск текст ' +
  'invoice total amount password login token server error warning deploy version'
).split(' ');

function textOf(n: number): string {
  const words: string[] = [];
  let seed = n * 2654435761;
  const count = 30 + (n % 60);
  for (let i = 0; i < count; i++) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    words.push(WORDS[seed % WORDS.length]);
  }
  return words.join(' ');
}

async function addShots(h: Harness, picture: string, from: number, count: number): Promise<void> {
  const dir = join(h.core.dataDir, 'history');
  await mkdir(dir, { recursive: true });
  for (let i = from; i < from + count; i++) {
    const ms = 1_700_000_000_000 + i * 60_000;
    const path = join(dir, `shot_${ms}.png`);
    await copyFile(picture, path);
    await writeFile(
      join(dir, `shot_${ms}.json`),
      JSON.stringify({ ts: ms, w: SHOT_W, h: SHOT_H, text: textOf(i), lines: [], source_app: '' }),
    );
    await utimes(path, ms / 1000, ms / 1000);
  }
}

async function openHistory(h: Harness): Promise<HarnessPage> {
  const p = await h.page({ viewport: { width: 760, height: 540 } });
  await p.goto('/settings.html?tab=history');
  return p;
}

async function gridFigures(h: Harness): Promise<void> {
  const times: number[] = [];
  const cardsAt: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    const p = await openHistory(h);
    // Times on the page's own clock, which starts with the navigation.
    const cards = await p.page.waitForFunction(
      () => (document.querySelectorAll('#history-grid .shot').length === 100 ? performance.now() : 0),
      undefined,
      { polling: 'raf', timeout: 120_000 },
    );
    const done = await p.page.waitForFunction(
      () => {
        const imgs = Array.from(document.querySelectorAll<HTMLImageElement>('#history-grid img.thumb'));
        return imgs.length === 100 && imgs.every((i) => i.complete && i.naturalWidth > 0) ? performance.now() : 0;
      },
      undefined,
      { polling: 'raf', timeout: 120_000 },
    );
    cardsAt.push((await cards.jsonValue()) as number);
    times.push((await done.jsonValue()) as number);
    const thumbs = p.callsOf('history_thumb');
    if (run === 0)
      console.log(`# thumbnail request, core alone: median ${ms(median(thumbs.map((c) => (c.end ?? c.start) - c.start)))}`);
    await p.close();
  }
  console.log(`window shown → 100 cards: median ${ms(median(cardsAt))} (runs: ${cardsAt.map((t) => t.toFixed(0)).join(', ')})`);
  console.log(`window shown → 100 cards with thumbnails: median ${ms(median(times))} (runs: ${times.map((t) => t.toFixed(0)).join(', ')})`);
}

async function searchFigures(h: Harness): Promise<void> {
  const p = await openHistory(h);
  const settle = async () => {
    await p.page.waitForFunction(
      () => Array.from(document.querySelectorAll<HTMLImageElement>('#history-grid img.thumb')).every((i) => i.complete && !i.hidden),
      undefined,
      { polling: 250, timeout: 300_000 },
    );
    // Thumbnails that failed would stay hidden; none fail here.
    while (p.calls.some((c) => c.end === undefined)) await p.page.waitForTimeout(50);
  };
  await p.page.waitForFunction(() => document.querySelectorAll('#history-grid .shot').length === 500, undefined, {
    timeout: 120_000,
  });
  await settle();
  // Marks the keystroke and the first frame after the grid changed, on the page's clock.
  await p.page.evaluate(() => {
    const w = window as unknown as { __typed: number; __drawn: number };
    const field = document.getElementById('history-query')!;
    field.addEventListener('input', () => {
      w.__typed = performance.now();
      w.__drawn = 0;
    });
    new MutationObserver(() => {
      if (w.__drawn === 0) requestAnimationFrame(() => (w.__drawn = performance.now()));
    }).observe(document.getElementById('history-grid')!, { childList: true });
    const empty = document.getElementById('history-empty')!;
    new MutationObserver(() => {
      if (w.__drawn === 0) requestAnimationFrame(() => (w.__drawn = performance.now()));
    }).observe(empty, { attributes: true, childList: true, characterData: true });
  });
  const queries = ['пароль', 'счет январь', 'git', 'invoice total', 'кенгуру', 'доступ', 'er', ''];
  const whole: number[] = [];
  const core: number[] = [];
  const draw: number[] = [];
  let previous = '\u0000';
  for (let round = 0; round < 3; round++) {
    for (const q of queries) {
      if (q === previous) continue;
      previous = q;
      const before = p.callsOf('history_search').length;
      await p.page.fill('#history-query', q);
      const call = await p.waitForCall('history_search', before + 1);
      const [typed, drawn] = (await (
        await p.page.waitForFunction(() => {
          const w = window as unknown as { __typed: number; __drawn: number };
          return w.__drawn > 0 ? [w.__typed, w.__drawn] : null;
        })
      ).jsonValue()) as [number, number];
      const found = await p.page.$$eval('#history-grid .shot', (cs) => cs.length);
      const search = (call.end as number) - call.start;
      whole.push(drawn - typed);
      core.push(search);
      // The harness clock and the page's differ; the call's own length is on the harness side.
      draw.push(drawn - typed - 180 - search);
      if (round === 0) console.log(`# «${q}»: ${found} results, core ${ms(search)}, keystroke → redrawn ${ms(drawn - typed)}`);
      await settle();
    }
  }
  console.log(`search over 500 shots, keystroke → redrawn (with the 180 ms pause): median ${ms(median(whole))}`);
  console.log(`search over 500 shots, the core's search (as the page waits for it): median ${ms(median(core))}`);
  console.log(`search over 500 shots, the rest (bridge, cards, layout, first frame): median ${ms(median(draw))}`);
  await p.close();
}

async function main(): Promise<void> {
  const h = await Harness.start();
  try {
    const picture = join(h.work, 'screenshot.png');
    await writeFile(picture, encodePng(SHOT_W, SHOT_H, screenshotPixel));
    // The history lists as many shots as it keeps (50 by default).
    const cfg = await h.core.call('get_config');
    cfg.history.max_items = 500;
    await h.core.call('set_config', { cfg });
    await addShots(h, picture, 0, 100);
    console.log(`# ${RUNS} runs, 100 shots of ${SHOT_W} × ${SHOT_H}`);
    await gridFigures(h);
    await addShots(h, picture, 100, 400);
    await searchFigures(h);
  } finally {
    await h.close();
  }
}

void main().catch((e: unknown) => {
  console.error(e);
  process.exitCode = 1;
});
