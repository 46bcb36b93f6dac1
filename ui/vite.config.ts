import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { availableParallelism } from 'node:os';
import packageJson from './package.json' with { type: 'json' };
import { ocrAssets } from './transfer/ocrAssets.ts';

export default defineConfig({
  plugins: [react(), ocrAssets()],
  // The interface's version, sent in the client identification header.
  define: {
    'import.meta.env.VITE_SONGLOFT_VERSION': JSON.stringify(packageJson.version),
  },
  // The host serves the built files from the root of its own scheme.
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
  },
  // Loopback only: the dev server must never be reachable from the network.
  server: {
    host: '127.0.0.1',
    port: 5173,
    strictPort: true,
  },
  preview: {
    host: '127.0.0.1',
  },
  test: {
    environment: 'jsdom',
    include: ['**/*.test.{ts,tsx,mjs}'],
    exclude: ['node_modules/**', 'dist/**'],
    // Many files mount the whole workspace over a real database; with a worker per core they
    // slow each other down, and tests that take 1.5 s alone took over 5 s in the full run. The
    // limit is there to catch a test that hangs, not to time one.
    testTimeout: 20_000,
    // Many files start a real service (with its word thread) beside their jsdom worker, so a
    // worker per core oversubscribes the machine; half as many finished the suite as fast.
    maxWorkers: Math.max(1, Math.floor(availableParallelism() / 2)),
  },
});
