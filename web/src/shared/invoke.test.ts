import { afterEach, describe, expect, it } from 'vitest';
import { NO_CHANNEL, invoke, onFileDrag, previewUrl, type FileDragListener, type MorvaneBridge } from './invoke';

afterEach(() => {
  delete window.__morvane;
});

describe('invoke', () => {
  it('passes the name and named arguments and resolves with the JSON result', async () => {
    const answers: Record<string, unknown> = {
      history_thumb: 'data:image/png;base64,AAAA',
      screen_recording_status: true,
      beautify_set_ratio: null,
    };
    const seen: unknown[] = [];
    window.__morvane = {
      invoke: async (name, args) => {
        seen.push([name, args]);
        return answers[name];
      },
    };
    const thumb: string = await invoke('history_thumb', { path: '/tmp/a.png', maxSide: 640 });
    expect(thumb).toBe('data:image/png;base64,AAAA');
    await expect(invoke('screen_recording_status')).resolves.toBe(true);
    await expect(invoke('beautify_set_ratio')).resolves.toBeNull();
    expect(seen).toEqual([
      ['history_thumb', { path: '/tmp/a.png', maxSide: 640 }],
      ['screen_recording_status', {}],
      ['beautify_set_ratio', {}],
    ]);
  });

  it.each([
    ['a plain text', 'history save: disk full'],
    ['an Error', new Error('not a history file')],
  ])('rejects with the plain text when the channel rejects with %s', async (_kind, reason) => {
    window.__morvane = { invoke: () => Promise.reject(reason) };
    const got = await invoke('history_open', { path: 'x', action: 'copy' }).catch((e: unknown) => e);
    expect(got).toBe(reason instanceof Error ? reason.message : reason);
  });

  it('turns a channel that throws, or no channel at all, into a rejection', async () => {
    window.__morvane = {
      invoke: () => {
        throw new Error('bad arguments');
      },
    };
    await expect(invoke('get_config')).rejects.toBe('bad arguments');
    delete window.__morvane;
    await expect(invoke('get_config')).rejects.toBe(NO_CHANNEL);
  });
});

// Shells that predate a member, or fail in it, leave the page without the
// feature instead of breaking it.
describe('previewUrl and onFileDrag', () => {
  const full = (over: Partial<MorvaneBridge>): Partial<MorvaneBridge> => ({
    invoke: async () => null,
    isMac: false,
    previewUrl: (gen) => `preview://localhost/${gen}`,
    onFileDrag: () => undefined,
    ...over,
  });
  const broken = () => {
    throw new Error('not yet');
  };

  it.each([
    ['no bridge', undefined, null],
    ['a bridge without previewUrl', { invoke: async () => null }, null],
    ['a previewUrl that throws', full({ previewUrl: broken }), null],
    ['a previewUrl that gives nothing', full({ previewUrl: () => '' }), null],
    ['a working previewUrl', full({}), 'preview://localhost/12'],
  ] as const)('previewUrl with %s', (_case, bridge, expected) => {
    if (bridge) window.__morvane = bridge;
    expect(previewUrl(12)).toBe(expected);
  });

  it.each([
    ['no bridge', undefined, false],
    ['a bridge without onFileDrag', { invoke: async () => null }, false],
    ['an onFileDrag that throws', full({ onFileDrag: broken }), false],
  ] as const)('onFileDrag with %s', (_case, bridge, expected) => {
    if (bridge) window.__morvane = bridge;
    expect(onFileDrag(() => undefined)).toBe(expected);
  });

  it('hands the listener to the shell, which calls it with phase and paths', () => {
    const registered: FileDragListener[] = [];
    window.__morvane = full({ onFileDrag: (l) => void registered.push(l) });
    const heard: unknown[] = [];
    expect(onFileDrag((phase, paths) => heard.push([phase, paths]))).toBe(true);
    expect(registered).toHaveLength(1);
    registered[0]('enter', ['/tmp/a.png']);
    registered[0]('drop', ['/tmp/a.png', '/tmp/b.txt']);
    expect(heard).toEqual([
      ['enter', ['/tmp/a.png']],
      ['drop', ['/tmp/a.png', '/tmp/b.txt']],
    ]);
  });
});
