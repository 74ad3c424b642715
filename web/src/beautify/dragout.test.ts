import { describe, expect, it } from 'vitest';
import type { Settings } from '../shared/contract.gen';
import type { InvokeFn } from '../shared/invoke';
import { dragOut } from './dragout';
import { TEXT } from './state';

// A core that answers each call when the test says so.
function core() {
  const calls: { name: string; args: unknown; answer: (ok: unknown) => void; fail: (e: string) => void }[] = [];
  const invoke = ((name: string, args?: unknown) =>
    new Promise<unknown>((answer, fail) =>
      calls.push({ name, args: structuredClone(args), answer, fail }),
    )) as unknown as InvokeFn;
  return { calls, invoke };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

function setup(isMac = false) {
  const c = core();
  const page = {
    settings: { padding: 0.1 } as unknown as Settings,
    sent: 0,
    ink: Promise.resolve(),
    status: [] as string[],
    hidden: 0,
  };
  const drag = dragOut({
    invoke: c.invoke,
    isMac,
    settings: () => page.settings,
    sent: () => page.sent,
    inkIdle: () => page.ink,
    setStatus: (t) => void page.status.push(t),
    hideDropHint: () => void (page.hidden += 1),
  });
  return { ...c, page, drag };
}

describe('drag out', () => {
  it('prepares once per look and ink, and remembers the file in a comparable form', async () => {
    const t = setup();
    const a = t.drag.prepare();
    const b = t.drag.prepare();
    await flush();
    expect(t.calls.map((c) => c.name)).toEqual(['beautify_drag_prepare']);
    t.calls[0].answer('C:\\Temp\\Shot-1.PNG');
    expect([await a, await b]).toEqual(['C:\\Temp\\Shot-1.PNG', 'C:\\Temp\\Shot-1.PNG']);
    expect(t.drag.dragFile).toBe('c:/temp/shot-1.png');
    void t.drag.prepare();
    await flush();
    expect(t.calls).toHaveLength(1);
    // A changed look, then new ink: each a new preparation.
    t.page.settings = { padding: 0.2 } as unknown as Settings;
    void t.drag.prepare();
    t.page.sent = 1;
    void t.drag.prepare();
    await flush();
    expect(t.calls.map((c) => c.args)).toEqual([
      { settings: { padding: 0.1 } },
      { settings: { padding: 0.2 } },
      { settings: { padding: 0.2 } },
    ]);
  });

  it('forgets a failed preparation, says why, and tries again next time', async () => {
    const t = setup();
    const first = t.drag.prepare();
    await flush();
    t.calls[0].fail('нет изображения для оформления');
    expect(await first).toBeNull();
    expect(t.page.status).toEqual(['нет изображения для оформления']);
    void t.drag.prepare();
    await flush();
    expect(t.calls).toHaveLength(2);
  });

  it('waits for the ink on its way, and prepares the look as it was when asked', async () => {
    const t = setup();
    let landed!: () => void;
    t.page.ink = new Promise((r) => (landed = r));
    t.page.sent = 3;
    const file = t.drag.prepare();
    (t.page.settings as unknown as { padding: number }).padding = 0.3;
    await flush();
    expect(t.calls).toEqual([]);
    landed();
    await flush();
    expect(t.calls.map((c) => [c.name, c.args])).toEqual([['beautify_drag_prepare', { settings: { padding: 0.1 } }]]);
    t.calls[0].answer('/tmp/a.png');
    expect(await file).toBe('/tmp/a.png');
  });

  it('drags the prepared file, marking the drag while it runs', async () => {
    const t = setup();
    const started = t.drag.start();
    await flush();
    t.calls[0].answer('/tmp/morvane-drag-1/screenshot-1.png');
    await flush();
    expect(t.calls.map((c) => c.name)).toEqual(['beautify_drag_prepare', 'beautify_drag_start']);
    expect([t.drag.dragging, t.page.hidden]).toEqual([true, 1]);
    t.calls[1].answer(null);
    await started;
    expect([t.drag.dragging, t.page.status]).toEqual([false, ['']]);
  });

  it.each([
    ['the shell cannot drag', 'start', 'unsupported', ['unsupported']],
    ['the file cannot be made', 'prepare', 'render failed', ['render failed']],
  ] as const)('shows why when %s', async (_case, failing, text, status) => {
    const t = setup();
    const started = t.drag.start();
    await flush();
    if (failing === 'prepare') t.calls[0].fail(text);
    else {
      t.calls[0].answer('/tmp/x.png');
      await flush();
      t.calls[1].fail(text);
    }
    await started;
    expect(t.page.status).toEqual(status);
    expect(t.drag.dragging).toBe(false);
    expect(t.calls.map((c) => c.name)).toEqual(
      failing === 'prepare' ? ['beautify_drag_prepare'] : ['beautify_drag_prepare', 'beautify_drag_start'],
    );
  });

  it('on macOS only says it cannot', async () => {
    const t = setup(true);
    await t.drag.start();
    expect(t.calls).toEqual([]);
    expect(t.page.status).toEqual([TEXT.macDragOut]);
  });
});
