import { availableParallelism } from 'node:os';
import { resolve } from 'node:path';
import { defineConfig } from 'vitest/config';

const here = import.meta.dirname;

// Modules shared by several pages get a chunk of their own, so each is one
// script under /assets/ that every page loads.
const SHARED_CHUNKS: Record<string, string> = {
  'src/shared/icons.ts': 'icons',
  'src/shared/invoke.ts': 'invoke',
  'src/shared/window.ts': 'window',
  'src/shared/controls.ts': 'controls',
  'src/shared/dom.ts': 'dom',
  'src/shared/timers.ts': 'timers',
  'src/shared/tools.ts': 'tools',
};

export default defineConfig({
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    // Everything is a file under /assets/: the pages' image policy has no
    // reason to rely on data: addresses for our own art.
    assetsInlineLimit: 0,
    target: 'es2022',
    // The web view understands module preloading itself; no polyfill chunk.
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: resolve(here, 'index.html'),
        onboarding: resolve(here, 'onboarding.html'),
        beautify: resolve(here, 'beautify.html'),
        settings: resolve(here, 'settings.html'),
        // Built even before a page imports it, so the icon module is always shipped.
        icons: resolve(here, 'src/shared/icons.ts'),
      },
      preserveEntrySignatures: 'exports-only',
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
        manualChunks(id) {
          const rel = id.replace(/\\/g, '/');
          for (const [path, name] of Object.entries(SHARED_CHUNKS)) {
            if (rel.endsWith(`/${path}`)) return name;
          }
          return undefined;
        },
      },
    },
  },
  test: {
    include: ['src/**/*.test.ts', 'tests/**/*.test.ts'],
    // Page tests spend most of their time waiting for Chromium and the core:
    // two files at a time even on two cores.
    maxWorkers: Math.max(2, availableParallelism() - 1),
    minWorkers: 1,
    environment: 'happy-dom',
  },
});
