// @vitest-environment node
// No function of the page or of the agent worker runs past a screenful or two: a longer one does
// several jobs, and those go into hooks, sub-components and helpers of their own. Tests and
// fixtures are outside the rule.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const uiDir = path.resolve(import.meta.dirname, '..');
const maxLines = 150;

type LongFunction = { line: number; name: string; lines: number };

// What a reader would call the function: its own name, or that of what holds it.
function nameOf(node: ts.SignatureDeclaration, source: ts.SourceFile): string {
  if (node.name !== undefined) return node.name.getText(source);
  let holder: ts.Node = node;
  while (
    ts.isParenthesizedExpression(holder.parent) ||
    ts.isAsExpression(holder.parent) ||
    ts.isSatisfiesExpression(holder.parent) ||
    (ts.isCallExpression(holder.parent) && holder.parent.expression !== holder)
  )
    holder = holder.parent;
  const parent = holder.parent;
  if (
    (ts.isVariableDeclaration(parent) ||
      ts.isPropertyAssignment(parent) ||
      ts.isPropertyDeclaration(parent)) &&
    parent.name !== undefined
  )
    return parent.name.getText(source);
  if (ts.isExportAssignment(parent)) return 'default export';
  if (ts.isCallExpression(holder)) return `function passed to ${holder.expression.getText(source)}`;
  return 'anonymous function';
}

function longFunctions(fileName: string, text: string, limit = maxLines): LongFunction[] {
  const source = ts.createSourceFile(fileName, text, ts.ScriptTarget.Latest, true);
  const lineOf = (position: number) => source.getLineAndCharacterOfPosition(position).line + 1;
  const found: LongFunction[] = [];
  const visit = (node: ts.Node) => {
    if (ts.isFunctionLike(node) && 'body' in node && node.body !== undefined) {
      const line = lineOf(node.getStart(source));
      const lines = lineOf(node.getEnd()) - line + 1;
      if (lines > limit) found.push({ line, name: nameOf(node, source), lines });
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

function pageFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory())
      return ['node_modules', 'dist', 'test'].includes(entry.name) ? [] : pageFiles(full);
    const source = /\.[cm]?[jt]sx?$/.test(entry.name);
    return source && !/\.test\.[cm]?[jt]sx?$|\.d\.ts$/.test(entry.name) ? [full] : [];
  });
}

function report(file: string): string[] {
  return longFunctions(file, readFileSync(path.join(uiDir, file), 'utf8')).map(
    ({ line, name, lines }) => `${file}:${line} ${name} is ${lines} lines (at most ${maxLines})`,
  );
}

describe('function length', () => {
  const body = (n: number) =>
    Array.from({ length: n }, (_, i) => `  const v${i} = ${i};`).join('\n');
  // Each shape wraps a body of n lines in two lines of braces, so 148 lines make 150.
  it.each([
    ['a declaration', (n: number) => `function tall() {\n${body(n)}\n}`, 'tall', 2],
    ['an arrow held by a const', (n: number) => `const Tall = () => {\n${body(n)}\n};`, 'Tall', 2],
    [
      'a hook callback',
      (n: number) => `const onKey = useCallback((e) => {\n${body(n)}\n}, []);`,
      'onKey',
      2,
    ],
    [
      'an effect',
      (n: number) => `function C() {\n  useEffect(() => {\n${body(n)}\n  });\n}`,
      'function passed to useEffect',
      3,
    ],
    ['a method', (n: number) => `class K {\n  run() {\n${body(n)}\n  }\n}`, 'run', 3],
    [
      'a property',
      (n: number) => `const store = { load: function () {\n${body(n)}\n} };`,
      'load',
      2,
    ],
  ])('finds %s over the limit by name and line, and not at it', (_, make, name, line) => {
    // The comment above a function is not part of its length.
    const named = (n: number) =>
      longFunctions('a.tsx', `// why\n${make(n)}`).filter((found) => found.name === name);
    expect(named(maxLines - 2)).toEqual([]);
    expect(named(maxLines - 1)).toEqual([{ line, name, lines: maxLines + 1 }]);
  });

  it('holds for every function of the page', () => {
    const files = pageFiles(uiDir).map((file) => path.relative(uiDir, file));
    expect(files).toContain('main.tsx');
    expect(files.flatMap(report)).toEqual([]);
  });

  it('holds for every function of the agent worker', () => {
    const files = pageFiles(path.join(uiDir, '../worker')).map((file) =>
      path.relative(uiDir, file),
    );
    expect(files).toContain('../worker/agent-worker.js');
    expect(files.flatMap(report)).toEqual([]);
  });
});
