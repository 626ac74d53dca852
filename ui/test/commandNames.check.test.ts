// @vitest-environment node
// The command-name check against stand-ins for the core's name printer.
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';

const script = path.resolve(import.meta.dirname, 'commandNames.check.mjs');
const scratch = mkdtempSync(path.join(tmpdir(), 'command-names-'));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

let printers = 0;
function printerOf(names: string[]): string {
  const file = path.join(scratch, `names-${++printers}.sh`);
  writeFileSync(file, `#!/bin/sh\nprintf '%s\\n' ${names.map((n) => `'${n}'`).join(' ')}\n`);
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
  return out.split('in ui/shell/commands.ts only: ')[1].trim().split(', ');
}

describe('command-name check', () => {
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
    expect(out).toContain('in ui/shell/commands.ts only: logout');
  });

  it('fails when the printer cannot run', () => {
    const { status, out } = check(path.join(scratch, 'missing'));
    expect(status).toBe(1);
    expect(out).toMatch(/could not run/);
  });
});
