// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { TEXT, answered, begin, end, mainAction, newState, shown, type PageState } from './state';

const state = (over: Partial<PageState> = {}): PageState => ({ ...newState(), ...over });

describe('onboarding state', () => {
  it.each<[string, Partial<PageState>, ReturnType<typeof shown>]>([
    [
      'before any answer',
      {},
      { status: TEXT.checking, ok: false, main: TEXT.allow, retry: true, busy: false, error: '' },
    ],
    [
      'access there',
      { granted: true },
      { status: TEXT.granted, ok: true, main: TEXT.first, retry: false, busy: false, error: '' },
    ],
    [
      'access missing, an action on its way',
      { granted: false, running: true },
      { status: TEXT.denied, ok: false, main: TEXT.allow, retry: true, busy: true, error: '' },
    ],
    [
      'a failure',
      { granted: false, error: 'capture: no display' },
      { status: TEXT.denied, ok: false, main: TEXT.allow, retry: true, busy: false, error: 'capture: no display' },
    ],
  ])('shows %s', (_case, over, want) => {
    expect(shown(state(over))).toEqual(want);
  });

  it.each([
    [true, true],
    [false, false],
    ['yes', false],
    [1, false],
    [null, false],
  ])('counts the answer %j as access: %s', (answer, granted) => {
    const s = state();
    answered(s, answer);
    expect(s.granted).toBe(granted);
    expect(mainAction(s)).toBe(granted ? 'finish' : 'request');
  });

  it('asks for access until an answer says it is there', () => {
    expect(mainAction(state())).toBe('request');
    expect(mainAction(state({ granted: false }))).toBe('request');
    expect(mainAction(state({ granted: true }))).toBe('finish');
  });

  it('runs one action at a time; a new one clears the last failure', () => {
    const s = state();
    expect(begin(s)).toBe(true);
    expect(begin(s)).toBe(false);
    end(s, 'Не удалось открыть настройки');
    expect([s.running, s.error]).toEqual([false, 'Не удалось открыть настройки']);
    // A failure stays until the next action starts, which then may succeed.
    expect(begin(s)).toBe(true);
    expect([s.running, s.error]).toEqual([true, '']);
    end(s);
    expect([s.running, s.error]).toEqual([false, '']);
  });
});
