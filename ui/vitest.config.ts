import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { inlineScriptHash } from './inlineScriptHash.ts';

// ctest keeps four cores for this suite (tests/page/CMakeLists.txt) and runs other tests on the
// rest. More workers than that, starting at once on a busy or two-core machine, can run past
// vitest's fixed minute for a worker to start. availableParallelism honours taskset.
const workers = Math.max(1, Math.min(4, availableParallelism() - 1));

export default defineConfig({
  plugins: [react(), inlineScriptHash()],
  test: {
    environment: 'jsdom',
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', 'dist/**'],
    setupFiles: ['./vitest.setup.ts', './test/setup.ts'],
    reporters: ['default', './test/summaryReporter.ts'],
    // The suite runs beside the C++ tests under ctest -j; a busy machine must not fail a test.
    testTimeout: 20000,
    maxWorkers: workers,
  },
});
