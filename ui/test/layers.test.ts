// @vitest-environment node
// The page's rooms import one way: shell ← mail ← agent ← frame. A room that imports one above it
// fails here, so a helper two rooms need moves down to the lower one instead of forming a circle.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const uiDir = path.resolve(import.meta.dirname, '..');
const rooms = ['shell', 'mail', 'agent', 'frame'];

function roomOf(file: string): string | undefined {
  const first = path.relative(uiDir, file).split(path.sep)[0];
  return rooms.includes(first) ? first : undefined;
}

// Static and dynamic imports and re-exports; only relative specifiers can reach another room.
const specifierPattern = /(?:\bfrom\s+|\bimport\s*\(\s*|\bimport\s+)['"](\.{1,2}\/[^'"]+)['"]/g;

function upwardImports(file: string, source: string): string[] {
  const room = roomOf(file);
  if (room === undefined) return [];
  const found: string[] = [];
  for (const [, specifier] of source.matchAll(specifierPattern)) {
    const target = roomOf(path.resolve(path.dirname(file), specifier));
    if (target !== undefined && rooms.indexOf(target) > rooms.indexOf(room))
      found.push(`${path.relative(uiDir, file)} imports ${specifier} (${room} → ${target})`);
  }
  return found;
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(full);
    return /\.(ts|tsx|js|mjs)$/.test(entry.name) ? [full] : [];
  });
}

describe('import direction', () => {
  it.each([
    ['shell/a.ts', "import { x } from '../mail/b';", 1],
    ['mail/gmail/a.ts', "import type { X } from '../../frame/b';", 1],
    ['agent/a.ts', "export * from '../frame/b';", 1],
    ['shell/a.ts', "const m = import('../agent/b');", 1],
    ['mail/a.ts', "import '../frame/b.css';", 1],
    ['frame/a.tsx', "import { x } from '../shell/b';\nimport { y } from '../mail/c';", 0],
    ['mail/a.ts', "import { x } from './model/b';\nimport { fake } from '../test/fake';", 0],
    ['test/a.ts', "import { x } from '../frame/b';", 0],
    ['main.tsx', "import { AppRoot } from './frame/AppRoot';", 0],
  ])('%s with %j finds %i', (file, source, count) => {
    expect(upwardImports(path.join(uiDir, file), source)).toHaveLength(count);
  });

  it('holds for every file of the page', () => {
    const files = rooms.flatMap((room) => {
      try {
        return sourceFiles(path.join(uiDir, room));
      } catch {
        return [];
      }
    });
    expect(files.length).toBeGreaterThan(0);
    expect(files.flatMap((file) => upwardImports(file, readFileSync(file, 'utf8')))).toEqual([]);
  });
});
