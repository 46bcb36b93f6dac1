import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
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
  },
});
