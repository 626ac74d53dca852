// The fake core's controls (window.__fake) outside a page, for the checks that compare the fake's
// copies of the core's tables with the core's own: the script runs in a context of its own.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const fakeFile = path.resolve(path.dirname(fileURLToPath(import.meta.url)), 'fakeCore.js');

// The globals the fake installs (__fake, __TALLOWMERE__), in a fresh context with a clock.
export function fakeCoreGlobals() {
  const context = { console, setTimeout };
  context.globalThis = context;
  vm.createContext(context);
  vm.runInContext(readFileSync(fakeFile, 'utf8'), context, { filename: fakeFile });
  return context;
}

export function fakeCoreControls() {
  return fakeCoreGlobals().__fake;
}
