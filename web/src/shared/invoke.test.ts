import { afterEach, describe, expect, it } from 'vitest';
import { NO_CHANNEL, invoke } from './invoke';

describe('invoke', () => {
  afterEach(() => {
    delete window.__morvane;
  });

  it('passes the name and named arguments and resolves with the JSON result', async () => {
    const seen: unknown[] = [];
    window.__morvane = {
      invoke: async (name, args) => {
        seen.push([name, args]);
        return { gen: 7 };
      },
    };
    await expect(invoke<{ gen: number }>('beautify_preview', { maxSide: 640 })).resolves.toEqual({ gen: 7 });
    await expect(invoke('screen_recording_status')).resolves.toEqual({ gen: 7 });
    expect(seen).toEqual([
      ['beautify_preview', { maxSide: 640 }],
      ['screen_recording_status', {}],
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
