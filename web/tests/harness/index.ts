// Page tests against the real core: the built pages served over loopback with
// the app's content policy, opened in Debian's Chromium, with the bridge the
// desktop shell gives every page (`window.__morvane`) implemented over a
// `morvane call --batch` child. A test records every call a page makes, may
// answer a named command itself where the core cannot be made to fail that
// way, and feeds the answers of what needs a desktop (file choosers, dialogs).
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import type { CommandName } from '../../src/shared/invoke';
import { CoreChild, type CoreAnswer } from './core';
import { contentSecurityPolicy } from './csp';
import { encodePng, framedPixel, type Pixel } from './png';
import { PREVIEW_PATH, servePages, type PageServer } from './server';

export { CoreChild, type CoreAnswer, type UriAnswer } from './core';
export { contentSecurityPolicy, CSP_FILE } from './csp';
export { encodePng, framedPixel, type Pixel } from './png';
export { PREVIEW_PATH } from './server';

const WEB = resolve(import.meta.dirname, '../..');

export const CHROMIUM = '/usr/bin/chromium';
export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
/** The built executable; MORVANE_BIN points elsewhere. */
export const EXECUTABLE = process.env.MORVANE_BIN || resolve(WEB, '../build/morvane');
export const DIST = resolve(WEB, 'dist');

function missing(pieces: [string, boolean][]): string[] {
  const gone = pieces.filter(([, there]) => !there).map(([what]) => what);
  // scripts/test builds everything first: there, a missing piece is a fault, not a reason to skip.
  if (gone.length && process.env.MORVANE_REQUIRE_PAGE_TESTS)
    throw new Error(`page tests cannot run, missing: ${gone.join(', ')}`);
  return gone;
}

/** For `describe.skipIf`: the core child cannot start here. */
export function skipCoreTests(): boolean {
  return missing([[`the executable ${EXECUTABLE}`, existsSync(EXECUTABLE)]]).length > 0;
}

/** For `describe.skipIf`: Chromium, the executable or the built pages are missing. */
export function skipPageTests(): boolean {
  return (
    missing([
      [CHROMIUM, existsSync(CHROMIUM)],
      [`the executable ${EXECUTABLE}`, existsSync(EXECUTABLE)],
      [`the built pages in ${DIST}`, existsSync(join(DIST, 'index.html'))],
    ]).length > 0
  );
}

/** A command name of the core, or one only a desktop answers (such as a file chooser). */
export type AnyCommand = CommandName | (string & {});
export type Responder = (args: Record<string, unknown>, core: CoreChild) => CoreAnswer | Promise<CoreAnswer>;

export interface CallRecord {
  name: string;
  args: Record<string, unknown>;
  /** Who answered: the core child, a test's override, or the desktop queue. */
  by: 'core' | 'override' | 'desktop';
  /** performance.now() when the page asked. */
  start: number;
  /** When the answer went back to the page; absent while the call runs. */
  end?: number;
  answer?: CoreAnswer;
}

/** Pairs of calls that were in flight at the same time (each pair in the order they were asked). */
export function overlapping(calls: readonly CallRecord[]): [CallRecord, CallRecord][] {
  const out: [CallRecord, CallRecord][] = [];
  const byStart = [...calls].sort((a, b) => a.start - b.start);
  for (let i = 0; i < byStart.length; i++)
    for (let j = i + 1; j < byStart.length; j++) {
      const a = byStart[i];
      // A call still running overlaps everything asked after it.
      if (a.end === undefined || byStart[j].start < a.end) out.push([a, byStart[j]]);
    }
  return out;
}

/** A call kept waiting before it is answered, so that a test can look at the page meanwhile. */
export interface Hold {
  /** Settles with the call's record when the page has asked. */
  readonly arrived: Promise<CallRecord>;
  /** Lets the call go on to its answer. */
  release(): void;
}

export interface PreviewFetch {
  gen: string;
  status: number;
  bytes: number;
  start: number;
  end: number;
}

/** An answer for a page's alert, confirm or prompt: accept (with the prompt's text) or dismiss. */
export type DialogAnswer = boolean | string;

export interface DialogRecord {
  type: string;
  message: string;
  answer: DialogAnswer | null;
}

export type FileDragPhase = 'enter' | 'leave' | 'drop';

export interface PictureOptions {
  width?: number;
  height?: number;
  pixel?: (x: number, y: number) => Pixel;
  /** File name in the scratch folder. */
  name?: string;
}

export interface Picture {
  path: string;
  width: number;
  height: number;
}

const INVOKE_BINDING = '__morvaneHarnessInvoke';
const CLOSE_BINDING = '__morvaneHarnessClose';
const FILE_DRAG_HOOK = '__morvaneHarnessFileDrag';

// Runs in the page before its own scripts: the same frozen object the desktop
// shell defines, the command sent as the same JSON text, a failure rejected
// with the plain error text as the shell's own script does. As in the shell,
// a page's own window.close() closes its window.
function installBridge(o: { origin: string; previewPath: string; binding: string; close: string; hook: string }): void {
  const w = window as unknown as Record<string, unknown>;
  window.close = () => void (w[o.close] as () => Promise<void>)();
  const listeners: ((phase: string, paths: string[]) => void)[] = [];
  Object.defineProperty(window, '__morvane', {
    value: Object.freeze({
      invoke(cmd: string, args: unknown): Promise<unknown> {
        const send = w[o.binding] as (text: string) => Promise<string>;
        return send(JSON.stringify({ cmd, args: args ?? {} })).then((text) => {
          const answer = JSON.parse(text) as { ok?: unknown; err?: string };
          if (typeof answer.err === 'string') throw answer.err;
          return answer.ok;
        });
      },
      isMac: false,
      previewUrl(gen: number): string {
        if (!Number.isSafeInteger(gen) || gen < 0) throw new TypeError(`not a preview number: ${String(gen)}`);
        return o.origin + o.previewPath + String(gen);
      },
      onFileDrag(listener: (phase: string, paths: string[]) => void): void {
        if (typeof listener !== 'function') throw new TypeError('onFileDrag needs a function');
        listeners.push(listener);
      },
    }),
  });
  Object.defineProperty(window, o.hook, {
    value: (phase: string, paths: string[]): number => {
      for (const l of listeners) l(phase, paths.slice());
      return listeners.length;
    },
  });
}

/** One page in a context of its own (fresh storage), with its calls, problems and stand-ins. */
export class HarnessPage {
  /** Every call the page made, in the order it asked. */
  readonly calls: CallRecord[] = [];
  /** Console errors, uncaught page errors, failed or refused requests, dialogs nobody expected. */
  readonly problems: string[] = [];
  readonly dialogs: DialogRecord[] = [];
  /** The page closed its window itself (window.close()). */
  closedByPage = false;
  private readonly overrides = new Map<string, Responder>();
  private readonly desktopAnswers = new Map<string, CoreAnswer[]>();
  private readonly dialogAnswers: DialogAnswer[] = [];
  private readonly holds = new Map<string, { arrived: (r: CallRecord) => void; released: Promise<void> }[]>();
  private readonly waiters: { name: string; count: number; done: (r: CallRecord) => void }[] = [];

  constructor(
    private readonly harness: Harness,
    readonly context: BrowserContext,
    readonly page: Page,
  ) {
    page.on('pageerror', (e) => this.problems.push(`page error: ${e.message}`));
    page.on('console', (m) => {
      if (m.type() === 'error') this.problems.push(`console: ${m.text()}`);
    });
    page.on('requestfailed', (r) => this.problems.push(`failed: ${r.url()} (${r.failure()?.errorText ?? '?'})`));
    page.on('response', (r) => {
      if (r.status() >= 400) this.problems.push(`HTTP ${r.status()}: ${r.url()}`);
    });
    page.on('dialog', (d) => {
      const answer = this.dialogAnswers.shift() ?? null;
      this.dialogs.push({ type: d.type(), message: d.message(), answer });
      if (answer === null) this.problems.push(`unexpected ${d.type()}: ${d.message()}`);
      const done = answer === null || answer === false ? d.dismiss() : d.accept(answer === true ? undefined : answer);
      done.catch(() => undefined);
    });
  }

  /** Opens a page of web/dist ("/onboarding.html") and waits for its load event. */
  async goto(path: string): Promise<void> {
    await this.page.goto(this.harness.origin + path);
  }

  /** From now on `name` is answered with `answer` instead of by the core. */
  override(name: AnyCommand, answer: CoreAnswer | Responder): void {
    this.overrides.set(name, typeof answer === 'function' ? answer : () => answer);
  }

  clearOverride(name: AnyCommand): void {
    this.overrides.delete(name);
  }

  /** The next calls of `name` get these answers, one each, as a desktop would give them. */
  desktop(name: AnyCommand, ...answers: CoreAnswer[]): void {
    this.desktopAnswers.set(name, [...(this.desktopAnswers.get(name) ?? []), ...answers]);
  }

  /** The page's next alert, confirm or prompt gets this answer. */
  answerDialog(answer: DialogAnswer): void {
    this.dialogAnswers.push(answer);
  }

  /** The next call of `name` waits, once the page has made it, until the test releases it. */
  hold(name: AnyCommand): Hold {
    let arrived!: (r: CallRecord) => void;
    let release!: () => void;
    const hold: Hold = {
      arrived: new Promise((r) => (arrived = r)),
      release: () => release(),
    };
    const released = new Promise<void>((r) => (release = r));
    this.holds.set(name, [...(this.holds.get(name) ?? []), { arrived, released }]);
    return hold;
  }

  callsOf(name: AnyCommand): CallRecord[] {
    return this.calls.filter((c) => c.name === name);
  }

  /** Settles when the page has had `count` answers to `name`, with the last of them. */
  waitForCall(name: AnyCommand, count = 1): Promise<CallRecord> {
    return new Promise((done) => {
      this.waiters.push({ name, count, done });
      this.wake();
    });
  }

  fileDrag(phase: FileDragPhase, paths: string[]): Promise<void> {
    return this.harness.fileDrag(this.page, phase, paths);
  }

  /** Saves a screenshot as NAME.png into $MORVANE_PAGE_SHOTS when that is set. */
  async shot(name: string): Promise<void> {
    const dir = process.env.MORVANE_PAGE_SHOTS;
    if (!dir) return;
    await mkdir(dir, { recursive: true });
    await this.page.screenshot({ path: join(dir, `${name}.png`) });
  }

  async close(): Promise<void> {
    await this.context.close();
  }

  /** @internal The page's call, answered by the desktop queue, an override or the core. */
  async handle(text: string): Promise<string> {
    const { cmd, args } = JSON.parse(text) as { cmd: string; args: Record<string, unknown> };
    const record: CallRecord = { name: cmd, args, by: 'core', start: performance.now() };
    this.calls.push(record);
    let answer: CoreAnswer;
    const held = this.holds.get(cmd)?.shift();
    if (held) {
      held.arrived(record);
      await held.released;
    }
    try {
      const queued = this.desktopAnswers.get(cmd)?.shift();
      const override = this.overrides.get(cmd);
      if (queued) {
        record.by = 'desktop';
        answer = queued;
      } else if (override) {
        record.by = 'override';
        answer = await override(args, this.harness.core);
      } else {
        answer = await this.harness.core.send(cmd, args);
      }
    } catch (e) {
      // The harness failed (the child died): the page sees a failed call, the test a problem.
      const text = e instanceof Error ? e.message : String(e);
      this.problems.push(`harness: ${cmd}: ${text}`);
      answer = { err: `harness: ${text}` };
    }
    record.answer = answer;
    record.end = performance.now();
    this.wake();
    return JSON.stringify(answer);
  }

  private wake(): void {
    for (let i = this.waiters.length - 1; i >= 0; i--) {
      const w = this.waiters[i];
      const answered = this.calls.filter((c) => c.name === w.name && c.end !== undefined);
      if (answered.length >= w.count) {
        this.waiters.splice(i, 1);
        w.done(answered[w.count - 1]);
      }
    }
  }
}

export class Harness {
  /** Every preview the pages loaded, in order. */
  readonly previews: PreviewFetch[] = [];
  private scratch = 0;

  private constructor(
    /** The batch child; replaced by `resetCore`. */
    public core: CoreChild,
    private readonly browser: Browser,
    private readonly server: PageServer,
    /** Scratch folder for pictures and previews; removed by `close`. */
    readonly work: string,
    readonly csp: string,
  ) {}

  /** Starts the core child, the page server and Chromium; one harness per test file. */
  static async start(opts: { dist?: string } = {}): Promise<Harness> {
    const work = await mkdtemp(join(tmpdir(), 'morvane-harness-'));
    const csp = contentSecurityPolicy();
    const core = await CoreChild.start(EXECUTABLE);
    let harness: Harness | undefined;
    const server = await servePages({
      dist: opts.dist ?? DIST,
      csp,
      preview: (gen) => (harness as Harness).servePreview(gen),
    });
    const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
    harness = new Harness(core, browser, server, work, csp);
    return harness;
  }

  get origin(): string {
    return this.server.origin;
  }

  /** A fresh page with the bridge installed; navigate it with `goto`. */
  async page(
    opts: { viewport?: { width: number; height: number }; deviceScaleFactor?: number } = {},
  ): Promise<HarnessPage> {
    const context = await this.browser.newContext({
      viewport: opts.viewport ?? { width: 1200, height: 800 },
      deviceScaleFactor: opts.deviceScaleFactor,
    });
    let hp: HarnessPage | undefined;
    await context.exposeBinding(INVOKE_BINDING, (_source, text: string) => (hp as HarnessPage).handle(text));
    await context.exposeBinding(CLOSE_BINDING, ({ page }) => {
      (hp as HarnessPage).closedByPage = true;
      void page.close();
    });
    await context.addInitScript(installBridge, {
      origin: this.origin,
      previewPath: PREVIEW_PATH,
      binding: INVOKE_BINDING,
      close: CLOSE_BINDING,
      hook: FILE_DRAG_HOOK,
    });
    hp = new HarnessPage(this, context, await context.newPage());
    return hp;
  }

  /** Hands files dragged over the window to the listeners the page registered with `onFileDrag`. */
  async fileDrag(page: Page, phase: FileDragPhase, paths: string[]): Promise<void> {
    const heard = await page.evaluate(
      ([hook, p, list]) => (window as unknown as Record<string, (a: string, b: string[]) => number>)[hook](p, list),
      [FILE_DRAG_HOOK, phase, paths] as [string, string, string[]],
    );
    if (heard === 0) throw new Error('the page has registered no file-drag listener');
  }

  /** Writes a PNG into the scratch folder (by default an opaque picture in a plain margin). */
  async writePicture(opts: PictureOptions = {}): Promise<Picture> {
    const width = opts.width ?? 480;
    const height = opts.height ?? 300;
    const path = join(this.work, opts.name ?? `picture-${++this.scratch}.png`);
    await writeFile(path, encodePng(width, height, opts.pixel ?? framedPixel(width, height, 16)));
    return { path, width, height };
  }

  /** Makes a picture the core's current shot, as a capture would, so that `beautify_open` has one. */
  async makeShot(opts: PictureOptions = {}): Promise<Picture> {
    const picture = await this.writePicture(opts);
    await this.core.call('beautify_load_file', { path: picture.path });
    return picture;
  }

  /** Replaces the core child with a fresh one on a new data folder. */
  /** A new core child on a fresh data folder, with `env` added to its environment. */
  async resetCore(env: Record<string, string> = {}): Promise<void> {
    await this.core.close();
    this.core = await CoreChild.start(EXECUTABLE, env);
  }

  async close(): Promise<void> {
    await this.browser.close();
    await this.server.close();
    await this.core.close();
    await rm(this.work, { recursive: true, force: true });
  }

  private async servePreview(gen: string): Promise<{ status: number; headers: Record<string, string>; body: Buffer }> {
    const start = performance.now();
    const out = join(this.work, `preview-${++this.scratch}.bin`);
    const answer = await this.core.fetchUri(`preview://localhost/${gen}`, out);
    const body = await readFile(out);
    await rm(out, { force: true });
    this.previews.push({ gen, status: answer.status, bytes: answer.bytes, start, end: performance.now() });
    return { status: answer.status, headers: answer.headers, body };
  }
}
