// The fake core's controls (window.__fake) outside a page, for the checks that compare the fake's
// copies of the core's tables with the core's own: the script runs in a context of its own.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const fakeFile = path.resolve(path.dirname(fileURLToPath(import.meta.url)), 'fakeCore.js');

export function fakeCoreControls() {
  const context = { console };
  context.globalThis = context;
  vm.createContext(context);
  vm.runInContext(readFileSync(fakeFile, 'utf8'), context, { filename: fakeFile });
  return context.__fake;
}
