import { defineConfig } from 'vitest/config';

// Browser flows against the built bundle and the real core (see e2e/harness.ts).
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    // Waits are on conditions; the bounds only have to hold on a slow, loaded one-core machine.
    testTimeout: 120_000,
    hookTimeout: 180_000,
    expect: { poll: { timeout: 20_000 } },
    fileParallelism: false,
  },
});
