// @vitest-environment node
// The page names keys as the Linux keyboard it runs on shows them: no text it shows (a string, a
// template, a JSX text or attribute) names the Mac's "⌘" or "Cmd". Comments may.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const uiDir = path.resolve(import.meta.dirname, '..');
const macKey = /⌘|\bCmd\b/;

function pageFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory())
      return ['node_modules', 'dist', 'test'].includes(entry.name) ? [] : pageFiles(full);
    const source = /\.[cm]?[jt]sx?$/.test(entry.name);
    return source && !/\.test\.[cm]?[jt]sx?$|\.d\.ts$/.test(entry.name) ? [full] : [];
  });
}

// Each text of the file that names a Mac key, with its line.
function macKeyTexts(fileName: string, text: string): string[] {
  const source = ts.createSourceFile(fileName, text, ts.ScriptTarget.Latest, true);
  const found: string[] = [];
  const visit = (node: ts.Node) => {
    if (
      (ts.isStringLiteralLike(node) || ts.isJsxText(node) || ts.isTemplateLiteralToken(node)) &&
      macKey.test(node.text)
    ) {
      const line = source.getLineAndCharacterOfPosition(node.getStart(source)).line + 1;
      found.push(`${fileName}:${line} ${JSON.stringify(node.text.trim())}`);
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

describe('key names', () => {
  it.each([
    ['a chip', "const chip = '⌘K';", 1],
    ['a tooltip', 'const t = <button title="Bold (Cmd+B)" />;', 1],
    ['a JSX text', 'const t = <span>⌘</span>;', 1],
    ['a template', 'const t = `${a} Cmd+Enter`;', 1],
    ['a comment only', '// Ctrl or ⌘ must be held.\nconst a = 1;', 0],
    ['Linux names', 'const chip = \'Ctrl+K\'; const t = <b title="Bold (Ctrl+B)" />;', 0],
  ])('finds the Mac key in %s', (_, text, count) => {
    expect(macKeyTexts('case.tsx', text)).toHaveLength(count);
  });

  it('leaves none in the page', () => {
    const found = pageFiles(uiDir).flatMap((file) =>
      macKeyTexts(path.relative(uiDir, file), readFileSync(file, 'utf8')),
    );
    expect(found).toStrictEqual([]);
  });
});
