// The real core behind the pages under test: one `morvane call --batch` child
// with a data folder of its own, spoken to one JSON line per request. The
// child answers its lines in order, so a queue of waiting requests pairs
// every answer with its question.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import type { ArgsParam, CommandName, ResultOf } from '../../src/shared/invoke';

/** One answer of the batch protocol. */
export type CoreAnswer = { ok: unknown } | { err: string };

/** What a `{"uri", "out"}` request answers: the scheme's status and headers; the body went to the file. */
export interface UriAnswer {
  status: number;
  headers: Record<string, string>;
  bytes: number;
}

interface Waiting {
  line: string;
  settle: (answer: CoreAnswer) => void;
  fail: (e: Error) => void;
}

// Only what the core needs: no display, no session bus, no desktop of the
// machine running the tests; home and data folder are fresh.
function childEnv(root: string): NodeJS.ProcessEnv {
  return {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    LANG: 'C.UTF-8',
    HOME: join(root, 'home'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_CACHE_HOME: join(root, 'cache'),
    TMPDIR: join(root, 'tmp'),
  };
}

export class CoreChild {
  private readonly waiting: Waiting[] = [];
  private errText = '';
  private ended: Promise<void>;
  private gone: Error | null = null;

  private constructor(
    private readonly child: ChildProcessWithoutNullStreams,
    /** The temporary folder holding home, data folder and scratch files; removed by `close`. */
    readonly root: string,
  ) {
    const lines = createInterface({ input: child.stdout });
    lines.on('line', (line) => this.answer(line));
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk: string) => {
      this.errText += chunk;
    });
    child.stdin.on('error', () => undefined); // a child that died is reported through `exit`
    this.ended = new Promise((resolve) => {
      child.on('close', (code, signal) => {
        this.gone = new Error(
          `morvane call --batch ended (${signal ?? `status ${code}`}); its standard error:\n${this.errText}`,
        );
        for (const w of this.waiting.splice(0)) w.fail(this.gone);
        resolve();
      });
    });
  }

  /** Starts the child on a fresh data folder; `extra` adds to its environment (say, where Tesseract's models are). */
  static async start(executable: string, extra: Record<string, string> = {}): Promise<CoreChild> {
    const root = await mkdtemp(join(tmpdir(), 'morvane-pages-'));
    const env = { ...childEnv(root), ...extra };
    for (const dir of [env.HOME, env.XDG_DATA_HOME, env.XDG_CONFIG_HOME, env.XDG_CACHE_HOME, env.TMPDIR])
      await mkdir(dir as string, { recursive: true });
    const child = spawn(executable, ['call', '--batch'], { env, cwd: root, stdio: 'pipe' });
    const core = new CoreChild(child, root);
    await new Promise<void>((resolve, reject) => {
      child.once('spawn', resolve);
      child.once('error', reject);
    });
    return core;
  }

  /** The program's own folder inside the fresh data folder. */
  get dataDir(): string {
    return join(this.root, 'data', 'org.morvane.Morvane');
  }

  /** Everything the child wrote to standard error so far (start-up reports, diagnostics). */
  get stderr(): string {
    return this.errText;
  }

  /** Sends one request line and waits for its own answer. */
  request(req: { cmd: string; args?: unknown } | { uri: string; out: string }): Promise<CoreAnswer> {
    if (this.gone) return Promise.reject(this.gone);
    // A blank line would get no answer and shift every later one; compact JSON has none.
    const line = JSON.stringify(req);
    return new Promise((settle, fail) => {
      this.waiting.push({ line, settle, fail });
      this.child.stdin.write(line + '\n');
    });
  }

  /** Runs a command by name with whatever arguments, as a page would send them. */
  send(name: string, args: unknown = {}): Promise<CoreAnswer> {
    return this.request({ cmd: name, args });
  }

  /** Runs a command for a test's own arrangements; rejects with an Error carrying the core's text. */
  async call<K extends CommandName>(name: K, ...args: ArgsParam<K>): Promise<ResultOf<K>> {
    const answer = await this.send(name, args[0] ?? {});
    if ('err' in answer) throw new Error(`${name}: ${answer.err}`);
    return answer.ok as ResultOf<K>;
  }

  /** Has the core serve a URI of its private scheme, writing the body to `out`. */
  async fetchUri(uri: string, out: string): Promise<UriAnswer> {
    const answer = await this.request({ uri, out });
    if ('err' in answer) throw new Error(`${uri}: ${answer.err}`);
    return answer.ok as UriAnswer;
  }

  /** Ends the child (end of input ends the batch) and removes its folder. */
  async close(): Promise<void> {
    if (!this.gone) {
      this.child.stdin.end();
      // A command still running (a stuck one is a fault of its own) must not
      // keep the test run from ending.
      const stuck = setTimeout(() => this.child.kill('SIGKILL'), 10_000);
      await this.ended;
      clearTimeout(stuck);
    }
    await rm(this.root, { recursive: true, force: true });
  }

  private answer(line: string): void {
    const w = this.waiting.shift();
    if (!w) {
      this.errText += `[harness] an answer nobody asked for: ${line}\n`;
      return;
    }
    let parsed: unknown;
    try {
      parsed = JSON.parse(line);
    } catch {
      w.fail(new Error(`not a JSON answer to ${w.line}: ${line}`));
      return;
    }
    const p = parsed as Record<string, unknown>;
    if (p && typeof p === 'object' && 'ok' in p) w.settle({ ok: p.ok });
    else if (p && typeof p === 'object' && typeof p.err === 'string') w.settle({ err: p.err });
    else w.fail(new Error(`not a batch answer to ${w.line}: ${line}`));
  }
}
