import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { inlineScriptHash } from './inlineScriptHash.ts';
import { pageFiles } from './pageFiles.ts';

// index.html reaches main.tsx through the module Vite makes of the page, which only imports it, so
// the bundler would drop main.tsx's exports that nothing in the bundle uses: loadUpdateModules and
// with it the two on-demand chunks. Re-export main.tsx from that module and keep the entry's
// signature, so the exports (the entry's contract with the chunks) survive.
function keepEntryExports(): Plugin {
  return {
    name: 'tallowmere-keep-entry-exports',
    enforce: 'post',
    transform(code, id) {
      if (!id.endsWith('/ui/index.html')) return null;
      return code.replace(/^import ("\/main\.tsx");?$/m, 'export * from $1;');
    },
  };
}

export default defineConfig({
  plugins: [react(), keepEntryExports(), inlineScriptHash(), pageFiles()],
  publicDir: false,
  server: { port: 1422, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rolldownOptions: {
      // The entry keeps main.tsx's exports and may export more: the composers chunk takes what it
      // shares with the start (React and the rest) from the main script, so no common chunk is made.
      preserveEntrySignatures: 'allow-extension',
      output: {
        hashCharacters: 'base36',
        entryFileNames: 'assets/[name]-[hash:8].js',
        chunkFileNames: 'assets/[name]-[hash:8].js',
        // With one style sheet the bundler calls it "style"; it belongs to the entry, "index".
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith('.css'))
            ? 'assets/index-[hash:8][extname]'
            : 'assets/[name]-[hash:8][extname]',
      },
    },
  },
});
