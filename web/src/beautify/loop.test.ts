import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { REMEMBER_MS, SCHEDULE_MS, SPINNER_DELAY_MS, previewLoop, quiet } from './loop';

// A request that stays open until the test answers it.
function requests() {
  const started: number[] = [];
  const open: (() => void)[] = [];
  const request = () => {
    started.push(Date.now());
    return new Promise<void>((done) => open.push(done));
  };
  const finish = async () => {
    open.shift()?.();
    await vi.advanceTimersByTimeAsync(0);
  };
  return { started, request, finish, open };
}

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('preview loop', () => {
  it('runs one preview at a time and at most one more, however often it is asked', async () => {
    const r = requests();
    const loop = previewLoop({ request: r.request, spinner: () => undefined });
    void loop.refresh();
    for (let i = 0; i < 10; i++) void loop.refresh();
    expect([r.started.length, loop.busy, loop.pending]).toEqual([1, true, true]);
    await r.finish();
    expect([r.started.length, loop.pending]).toEqual([2, false]);
    await r.finish();
    expect([r.started.length, loop.busy]).toEqual([2, false]);
  });

  it('lets a caller who asked meanwhile wait for the preview that follows', async () => {
    const r = requests();
    const loop = previewLoop({ request: r.request, spinner: () => undefined });
    void loop.refresh();
    let shown = false;
    void loop.refresh().then(() => (shown = true));
    await r.finish();
    expect(shown).toBe(false);
    await r.finish();
    expect(shown).toBe(true);
  });

  it.each([
    ['a quick preview shows no spinner', SPINNER_DELAY_MS - 1, []],
    ['a slow one shows it, and hides it at the end', SPINNER_DELAY_MS, [true, false]],
  ])('%s', async (_case, takes, seen) => {
    const r = requests();
    const spinner: boolean[] = [];
    const loop = previewLoop({ request: r.request, spinner: (on) => void spinner.push(on) });
    void loop.refresh();
    await vi.advanceTimersByTimeAsync(takes);
    await r.finish();
    // Hiding is harmless when it never showed; only a shown spinner counts.
    expect(spinner.filter((on, i) => on || spinner[i - 1])).toEqual(seen);
    await vi.advanceTimersByTimeAsync(1000);
    expect(spinner.at(-1) ?? false).toBe(false);
  });

  it('goes on after a request that throws', async () => {
    let calls = 0;
    const loop = previewLoop({
      request: async () => {
        calls += 1;
        throw new Error('render failed');
      },
      spinner: () => undefined,
    });
    await loop.refresh();
    await loop.refresh();
    expect([calls, loop.busy]).toEqual([2, false]);
  });

  it('asks 60 ms after the first change of a burst, without restarting the wait', async () => {
    const r = requests();
    const loop = previewLoop({ request: r.request, spinner: () => undefined });
    loop.schedule();
    await vi.advanceTimersByTimeAsync(40);
    loop.schedule();
    await vi.advanceTimersByTimeAsync(SCHEDULE_MS - 40);
    expect(r.started).toEqual([SCHEDULE_MS]);
  });

  it('under a continuous change asks every 60 ms plus the time a preview takes, and never twice at once', async () => {
    // A slider moved every 10 ms for 400 ms; each preview takes 100 ms.
    const r = requests();
    const loop = previewLoop({ request: r.request, spinner: () => undefined });
    for (let t = 0; t < 800; t += 10) {
      if (t < 400) loop.schedule();
      if (r.open.length && Date.now() - r.started.at(-1)! >= 100) await r.finish();
      await vi.advanceTimersByTimeAsync(10);
    }
    // 60: first; its 60 ms timer ran out while it was busy (120) and queued one for 160; and so on.
    expect(r.started).toEqual([60, 160, 260, 360, 460]);
    for (let i = 1; i < r.started.length; i++) expect(r.started[i] - r.started[i - 1]).toBeGreaterThanOrEqual(100);
  });
});

describe('quiet', () => {
  it('runs once after the last poke has had its quiet time', async () => {
    const fn = vi.fn();
    const q = quiet(REMEMBER_MS, fn);
    q.poke();
    await vi.advanceTimersByTimeAsync(REMEMBER_MS - 1);
    q.poke();
    await vi.advanceTimersByTimeAsync(REMEMBER_MS - 1);
    expect(fn).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(fn).toHaveBeenCalledTimes(1);
    q.poke();
    q.cancel();
    await vi.advanceTimersByTimeAsync(REMEMBER_MS * 2);
    expect(fn).toHaveBeenCalledTimes(1);
  });
});
