// @vitest-environment node
// Every file or folder the guide (docs/ARCHITECTURE.md) names exists, so a file moved or renamed
// without the guide fails here, naming the path.
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const repo = path.resolve(import.meta.dirname, '../..');
const guide = readFileSync(path.join(repo, 'docs/ARCHITECTURE.md'), 'utf8');

// The paths a code span names: `src/a/b.{hpp,cpp}` is two; a `<room>` stands for any folder, so
// only what comes before it is checked; a pattern with `*` names no one file.
function namedPaths(text: string): string[] {
  const spans = [...text.matchAll(/`([^`\s]+)`/g)].map(([, span]) => span);
  return spans
    .filter(
      (span) => /^(src|ui|tests|worker|docs|scripts|cmake)\//.test(span) && !span.includes('*'),
    )
    .map((span) => span.split('<')[0])
    .flatMap((span) => {
      const choice = /\{([^}]*)\}/.exec(span);
      return choice ? choice[1].split(',').map((part) => span.replace(choice[0], part)) : [span];
    });
}

describe('the guide', () => {
  it('reads a path of each form', () => {
    expect(
      namedPaths('`src/a/commands.{hpp,cpp}` `tests/unit/<room>/` `ui/**/*.test.ts` `ui/x.ts` `x`'),
    ).toEqual(['src/a/commands.hpp', 'src/a/commands.cpp', 'tests/unit/', 'ui/x.ts']);
  });

  it('names only paths that exist', () => {
    const paths = namedPaths(guide);
    // The steps of "A command" and "A key" name these among the rest.
    expect(paths).toEqual(
      expect.arrayContaining(['src/app/command_table.cpp', 'ui/frame/actions/listKeyActions.ts']),
    );
    expect(paths.filter((file) => !existsSync(path.join(repo, file)))).toEqual([]);
  });
});
