// The built pages over loopback HTTP, with the app's content policy on every
// page file, plus the previews the core serves. Nothing outside web/dist is
// reachable.
import { readFile, stat } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, resolve, sep } from 'node:path';

/** The path previews are served under; the built pages have no such folder. */
export const PREVIEW_PATH = '/__preview/';

// The content types the desktop shell gives the packaged files.
const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
  '.woff2': 'font/woff2',
};

export interface Preview {
  status: number;
  headers: Record<string, string>;
  body: Buffer;
}

export interface PageServer {
  readonly origin: string;
  close(): Promise<void>;
}

async function distFile(dist: string, pathname: string): Promise<string | null> {
  let decoded: string;
  try {
    decoded = decodeURIComponent(pathname);
  } catch {
    return null;
  }
  // Like the shell: the root is the placeholder page.
  const file = resolve(dist, '.' + (decoded === '/' ? '/index.html' : decoded));
  if (!file.startsWith(dist + sep)) return null;
  const info = await stat(file).catch(() => null);
  return info?.isFile() ? file : null;
}

export function servePages(opts: {
  dist: string;
  csp: string;
  preview: (gen: string) => Promise<Preview>;
}): Promise<PageServer> {
  const dist = resolve(opts.dist);
  const server: Server = createServer((req, res) => {
    void (async () => {
      const { pathname } = new URL(req.url ?? '/', 'http://127.0.0.1');
      if (req.method !== 'GET' && req.method !== 'HEAD') {
        res.writeHead(405).end();
        return;
      }
      if (pathname.startsWith(PREVIEW_PATH)) {
        const p = await opts.preview(pathname.slice(PREVIEW_PATH.length));
        res.writeHead(p.status, p.headers).end(req.method === 'HEAD' ? undefined : p.body);
        return;
      }
      const file = await distFile(dist, pathname);
      if (!file) {
        res.writeHead(404).end();
        return;
      }
      const body = await readFile(file);
      res.writeHead(200, {
        'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
        'Content-Security-Policy': opts.csp,
        'Cache-Control': 'no-cache',
      });
      res.end(req.method === 'HEAD' ? undefined : body);
    })().catch((e: unknown) => {
      if (!res.headersSent) res.writeHead(500, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.end(String(e));
    });
  });
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as AddressInfo;
      ok({
        origin: `http://127.0.0.1:${port}`,
        close: () =>
          new Promise<void>((done) => {
            server.closeAllConnections();
            server.close(() => done());
          }),
      });
    });
  });
}
