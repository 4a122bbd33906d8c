import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

// The built files are compiled into the program and served under a strict
// content security policy: no inline scripts, no data: assets, no source maps.
export default defineConfig({
  plugins: [svelte()],
  base: '/',
  build: {
    outDir: process.env.VELMORA_UI_OUT ?? 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    sourcemap: false,
    manifest: false,
    target: 'es2022',
    // The polyfill would be an inline script; WebKit supports modulepreload.
    modulePreload: { polyfill: false },
  },
  test: {
    // Dates are checked in one fixed zone with daylight saving.
    env: { TZ: 'Europe/Zurich' },
    environment: 'jsdom',
    include: ['test/**/*.test.ts'],
    setupFiles: ['test/setup.ts'],
    // Waits are on conditions; the bounds only have to hold on a slow, loaded one-core machine.
    testTimeout: 30_000,
    hookTimeout: 60_000,
    expect: { poll: { timeout: 15_000 } },
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
});
