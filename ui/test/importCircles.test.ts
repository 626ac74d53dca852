// @vitest-environment node
// No file of the page reaches itself through its imports, type-only ones included: a circle of
// types is a room whose shared types want a file of their own, and a circle of values may run a
// module before the one it needs has loaded.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const uiDir = path.resolve(import.meta.dirname, '..');

const sourceExtensions = ['.ts', '.tsx', '.js', '.mjs'];

type Graph = ReadonlyMap<string, readonly string[]>;

// The file a relative specifier names, as the bundler finds it; undefined for styles and the like.
function resolve(from: string, specifier: string, exists: (file: string) => boolean) {
  const base = path.resolve(path.dirname(from), specifier);
  const candidates = [
    base,
    ...sourceExtensions.map((extension) => base + extension),
    ...sourceExtensions.map((extension) => path.join(base, `index${extension}`)),
  ];
  return candidates.find((file) => sourceExtensions.includes(path.extname(file)) && exists(file));
}

function importGraph(sources: ReadonlyMap<string, string>): Graph {
  const graph = new Map<string, string[]>();
  for (const [file, source] of sources) {
    // Static and dynamic imports and re-exports, read by TypeScript's scanner, so a specifier in a
    // comment or a string is none.
    const targets = ts
      .preProcessFile(source, true, true)
      .importedFiles.map(({ fileName }) => fileName)
      .filter((specifier) => /^\.{1,2}\//.test(specifier))
      .map((specifier) => resolve(file, specifier, (target) => sources.has(target)))
      .filter((target): target is string => target !== undefined);
    graph.set(file, [...new Set(targets)]);
  }
  return graph;
}

// The circles a walk of the imports meets (at least one wherever there is any), each once, as
// its files from the first in sorted order back to that one.
function circles(graph: Graph): string[][] {
  const found = new Map<string, string[]>();
  const done = new Set<string>();
  const walk = (file: string, trail: string[]) => {
    const at = trail.indexOf(file);
    if (at >= 0) {
      const circle = trail.slice(at);
      const first = circle.indexOf([...circle].sort()[0]);
      const turned = [...circle.slice(first), ...circle.slice(0, first)];
      found.set(turned.join(' → '), [...turned, turned[0]]);
      return;
    }
    if (done.has(file)) return;
    for (const target of graph.get(file) ?? []) walk(target, [...trail, file]);
    done.add(file);
  };
  for (const file of [...graph.keys()].sort()) walk(file, []);
  return [...found.values()];
}

// The page's own files: the rooms, the tests and their helpers, the scripts and the entry point.
function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory())
      return ['node_modules', 'dist'].includes(entry.name) ? [] : sourceFiles(full);
    return sourceExtensions.includes(path.extname(entry.name)) ? [full] : [];
  });
}

describe('import circles', () => {
  const graphOf = (files: Record<string, string>) =>
    importGraph(
      new Map(Object.entries(files).map(([file, source]) => [path.join(uiDir, file), source])),
    );
  const named = (found: string[][]) =>
    found.map((circle) => circle.map((file) => path.relative(uiDir, file)));

  it.each([
    [
      'a type-only import back',
      {
        'agent/chat/a.ts': "import type { B } from './b';",
        'agent/chat/b.ts': "import { a } from './a';",
      },
      [['agent/chat/a.ts', 'agent/chat/b.ts', 'agent/chat/a.ts']],
    ],
    [
      'three files across rooms, through an index and a re-export',
      {
        'shell/a.ts': "export * from '../mail/b';",
        'mail/b/index.ts': "import type {\n  C,\n} from '../../agent/c';",
        'agent/c.tsx': "const m = import('../shell/a');",
      },
      [['agent/c.tsx', 'shell/a.ts', 'mail/b/index.ts', 'agent/c.tsx']],
    ],
    [
      'a file importing itself',
      { 'mail/a.ts': "import { x } from './a.ts';" },
      [['mail/a.ts', 'mail/a.ts']],
    ],
    [
      'none through a specifier in a comment or a string',
      {
        'mail/a.ts': "// mocked as vi.mock('./b', () => import('./a'))\nimport { b } from './b';",
        'mail/b.ts': 'const text = "import { a } from \'./a\'";',
      },
      [],
    ],
    [
      'imports that only go down, and styles',
      {
        'frame/a.tsx': "import { b } from '../mail/b';\nimport './a.css';",
        'mail/b.ts': "import { c } from '../shell/c';",
        'shell/c.ts': "import { d } from 'react';",
      },
      [],
    ],
  ])('finds %s', (_, files, expected) => {
    expect(named(circles(graphOf(files)))).toEqual(expected);
  });

  it('names two circles through one file each once', () => {
    const found = circles(
      graphOf({
        'mail/a.ts': "import { b } from './b';\nimport { c } from './c';",
        'mail/b.ts': "import { a } from './a';",
        'mail/c.ts': "import { a } from './a';",
      }),
    );
    expect(named(found)).toEqual([
      ['mail/a.ts', 'mail/b.ts', 'mail/a.ts'],
      ['mail/a.ts', 'mail/c.ts', 'mail/a.ts'],
    ]);
  });

  it('holds for every file of the page', () => {
    const files = sourceFiles(uiDir);
    expect(files).toContain(path.join(uiDir, 'main.tsx'));
    const sources = new Map(files.map((file) => [file, readFileSync(file, 'utf8')]));
    const graph = importGraph(sources);
    expect(named(circles(graph)).map((circle) => circle.join(' → '))).toEqual([]);
  });
});
