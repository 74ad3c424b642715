import { describe, expect, it } from 'vitest';
import { boundedQueue } from './queue';

// Jobs that finish when the test says so.
function jobs() {
  const started: number[] = [];
  const finish = new Map<number, (ok: boolean) => void>();
  const run = (n: number) =>
    new Promise<void>((ok, fail) => {
      started.push(n);
      finish.set(n, (good) => (good ? ok() : fail(new Error(`job ${n}`))));
    });
  return { started, finish: (n: number, ok = true) => finish.get(n)!(ok), run };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('bounded queue', () => {
  it('runs at most the bound at once, in order, going on after failures', async () => {
    const j = jobs();
    const q = boundedQueue(6, j.run);
    q.add(...Array.from({ length: 10 }, (_, i) => i));
    expect(j.started).toEqual([0, 1, 2, 3, 4, 5]);
    expect([q.running, q.waiting]).toEqual([6, 4]);
    j.finish(3, false);
    await tick();
    expect(j.started).toEqual([0, 1, 2, 3, 4, 5, 6]);
    j.finish(0);
    j.finish(1);
    await tick();
    expect(j.started).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8]);
    expect([q.running, q.waiting]).toEqual([6, 1]);
  });

  it('forgets what waits on clear, keeps counting what runs, and takes new jobs after it', async () => {
    const j = jobs();
    const q = boundedQueue(2, j.run);
    q.add(1, 2, 3, 4);
    q.clear();
    q.add(10, 11);
    expect(j.started).toEqual([1, 2]);
    j.finish(1);
    await tick();
    expect(j.started).toEqual([1, 2, 10]);
    j.finish(2);
    j.finish(10);
    await tick();
    expect(j.started).toEqual([1, 2, 10, 11]);
    expect([q.running, q.waiting]).toEqual([1, 0]);
  });

  it('counts a job that throws before its promise as finished', async () => {
    let calls = 0;
    const q = boundedQueue(1, (n: number) => {
      calls += 1;
      if (n === 1) throw new Error('sync');
      return Promise.resolve();
    });
    q.add(1, 2, 3);
    await tick();
    await tick();
    expect(calls).toBe(3);
    expect(q.running).toBe(0);
  });
});
