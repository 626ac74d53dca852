// @vitest-environment node
// The command-name check against stand-ins for the core's description printer.
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { pageCommands } from './commandNames.check.mjs';

const script = path.resolve(import.meta.dirname, 'commandNames.check.mjs');
const scratch = mkdtempSync(path.join(tmpdir(), 'command-names-'));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

type PageArgs = Map<string, { key: string; text: string }[]>;
// The page's own arguments of each name (none for a name the page lacks), as the core prints them.
const pageArgs: PageArgs = pageCommands();
const shellArgs: PageArgs = pageCommands('ShellCommands');
function rowOf(name: string, declared = pageArgs.get(name) ?? shellArgs.get(name) ?? []) {
  const args = declared.map(({ key, text }) => {
    const optional = text.endsWith('?');
    const base = optional ? text.slice(0, -1) : text;
    return base.startsWith('enum(')
      ? { key, type: 'enum', optional, values: base.slice(5, -1).split('|') }
      : { key, type: base, optional };
  });
  return { name, testHook: false, args };
}

let printers = 0;
// The core prints its plugin rows after the table: by default those the page types, as it types them.
function printerOf(
  names: string[],
  pluginRows = [...shellArgs.keys()].map((name) => rowOf(name)),
): string {
  const file = path.join(scratch, `names-${++printers}.sh`);
  const table = JSON.stringify({
    commands: [...names.map((name) => rowOf(name)), ...pluginRows],
  });
  writeFileSync(file, `#!/bin/sh\ncat <<'TABLE'\n${table}\nTABLE\n`);
  chmodSync(file, 0o755);
  return file;
}

function check(binary: string): { status: number | null; out: string } {
  const run = spawnSync(process.execPath, [script, binary], { encoding: 'utf8' });
  return { status: run.status, out: run.stdout };
}

// With a table that has no names, the check lists every name of the page's map.
function pageNames(): string[] {
  const { out } = check(printerOf([]));
  return out.split('in ui/shell/bridge.generated.ts only: ')[1].trim().split(', ');
}

// Each check compiles the page's command map, which takes seconds on a busy machine.
describe('command-name check', { timeout: 120_000 }, () => {
  it('passes when the table and the map hold the same names, in any order', () => {
    const names = pageNames();
    expect(names).toContain('get_active_account');
    const { status, out } = check(printerOf([...names].reverse()));
    expect(status).toBe(0);
    expect(out.trim().split('\n')).toHaveLength(1);
    expect(out).toContain(`agree on ${names.length} names`);
  });

  it('fails naming the differences in both directions', () => {
    const names = pageNames().filter((name) => name !== 'logout');
    const { status, out } = check(printerOf([...names, 'new_command']));
    expect(status).toBe(1);
    expect(out).toContain("in the core's table only: new_command");
    expect(out).toContain('in ui/shell/bridge.generated.ts only: logout');
  });

  // The page's ShellCommands and the fake's plugin commands against the core's plugin rows.
  const shellRows = () => [...shellArgs.keys()].map((name) => rowOf(name));
  it.each([
    [
      'a plugin command the page types has no row',
      shellRows().filter((row) => row.name !== 'plugin:process|restart'),
      [
        "ShellCommands in ui/shell/bridge.generated.ts has plugin:process|restart, which the core's table has not",
      ],
    ],
    [
      'a row reads an argument the page leaves out',
      shellRows().map((row) =>
        row.name === 'plugin:opener|open_url'
          ? rowOf(row.name, [{ key: 'url', text: 'string' }])
          : row,
      ),
      [
        'plugin:opener|open_url: ShellCommands in ui/shell/bridge.generated.ts reads {url: string, with: string?}, the core {url: string}',
      ],
    ],
    [
      'a row reads an argument as another type than the page and the fake send',
      shellRows().map((row) =>
        row.name === 'plugin:event|listen'
          ? rowOf(row.name, [
              { key: 'event', text: 'string' },
              { key: 'handler', text: 'string' },
            ])
          : row,
      ),
      [
        'plugin:event|listen: ShellCommands in ui/shell/bridge.generated.ts reads {event: string, handler: number}, the core {event: string, handler: string}',
        'plugin:event|listen: ui/test/fakeCore.js reads {event: string, handler: number}, the core {event: string, handler: string}',
      ],
    ],
  ])('fails when %s', (_, pluginRows, expected) => {
    const { status, out } = check(printerOf(pageNames(), pluginRows));
    expect(status).toBe(1);
    for (const line of expected) expect(out).toContain(line);
  });

  it('fails when the printer cannot run', () => {
    const { status, out } = check(path.join(scratch, 'missing'));
    expect(status).toBe(1);
    expect(out).toMatch(/could not run/);
  });
});
