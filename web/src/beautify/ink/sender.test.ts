import { describe, expect, it } from 'vitest';
import type { InkItem } from '../../shared/contract.gen';
import { inkSender } from './sender';

const line = (x: number): InkItem => ({ tool: 'line', a: [x, 0], b: [x, 9], color: [1, 2, 3], width: 4 });

/** A core that answers only when the test says so, in the order it was asked. */
function slowCore() {
  const calls: { items: InkItem[]; answer(err?: string): void }[] = [];
  const setInk = (items: InkItem[]) =>
    new Promise<null>((resolve, reject) => {
      calls.push({ items, answer: (err) => (err === undefined ? resolve(null) : reject(err)) });
    });
  return { calls, setInk };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('ink sends', () => {
  it('wait for the one before, and each carries the list as it was when sent', async () => {
    const core = slowCore();
    const failures: string[] = [];
    const sender = inkSender(core.setInk, (t) => failures.push(t));
    const list = [line(1)];
    const first = sender.send(list);
    list.push(line(2));
    const second = sender.send(list);
    list[0].width = 20;
    const third = sender.send(list);
    // Counted when asked, not when done.
    expect(sender.sent).toBe(3);
    let idle = false;
    void sender.idle().then(() => (idle = true));
    await tick();
    expect(core.calls).toHaveLength(1);
    core.calls[0].answer();
    expect(await first).toBe(true);
    await tick();
    expect(core.calls).toHaveLength(2);
    core.calls[1].answer();
    await second;
    await tick();
    expect(idle).toBe(false);
    core.calls[2].answer();
    expect(await third).toBe(true);
    await tick();
    expect(idle).toBe(true);
    expect(core.calls.map((c) => c.items.map((i) => ['a' in i ? i.a[0] : null, i.width]))).toEqual([
      [[1, 4]],
      [
        [1, 4],
        [2, 4],
      ],
      [
        [1, 20],
        [2, 4],
      ],
    ]);
    expect(failures).toEqual([]);
  });

  it('a refused send says why and the next one still goes, with the whole list', async () => {
    const core = slowCore();
    const failures: string[] = [];
    const sender = inkSender(core.setInk, (t) => failures.push(t));
    const first = sender.send([line(1)]);
    const second = sender.send([line(1), line(2)]);
    await tick();
    core.calls[0].answer('beautify state poisoned');
    expect(await first).toBe(false);
    expect(failures).toEqual(['beautify state poisoned']);
    await tick();
    expect(core.calls).toHaveLength(2);
    core.calls[1].answer();
    expect(await second).toBe(true);
    expect(core.calls[1].items).toHaveLength(2);
  });

  it('a send that throws before it is on its way is a failure like any other', async () => {
    const failures: string[] = [];
    const sender = inkSender(
      () => {
        throw new Error('no channel');
      },
      (t) => failures.push(t),
    );
    expect(await sender.send([])).toBe(false);
    expect(await sender.send([])).toBe(false);
    expect(failures).toEqual(['no channel', 'no channel']);
  });
});
