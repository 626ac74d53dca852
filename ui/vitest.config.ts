import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  test: {
    environment: 'jsdom',
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', 'dist/**'],
    setupFiles: ['./vitest.setup.ts', './test/setup.ts'],
    reporters: ['default', './test/summaryReporter.ts'],
    // The suite runs beside the C++ tests under ctest -j; a busy machine must not fail a test.
    testTimeout: 20000,
  },
});
