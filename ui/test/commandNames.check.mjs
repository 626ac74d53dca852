// Compares the page's command map with the core's command table:
//
//   node ui/test/commandNames.check.mjs <command_names binary>
//
// The binary prints the table's names one per line (test-hook rows left out); the page's names are
// the keys of `CoreCommands` in ui/shell/commands.ts, read from its text. Prints one line and exits
// 1 when a name is in one and not the other, 0 when both agree.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const mapFile = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../shell/commands.ts');

function fail(message) {
  console.log(message);
  process.exit(1);
}

// The keys at the interface's first level: two spaces in, a name, a colon.
function pageNames(source) {
  const body = /^export interface CoreCommands \{\n([\s\S]*?)^\}/m.exec(source);
  if (!body) fail(`commandNames: no "export interface CoreCommands {" in ${mapFile}`);
  return [...body[1].matchAll(/^ {2}'?([^\s':?]+)'?\??:/gm)].map((match) => match[1]);
}

function tableNames(binary) {
  try {
    return execFileSync(binary, { encoding: 'utf8' }).split('\n').filter(Boolean);
  } catch (error) {
    return fail(`commandNames: could not run ${binary}: ${error.message}`);
  }
}

const binary = process.argv[2];
if (!binary) fail('commandNames: usage: node commandNames.check.mjs <command_names binary>');

const page = new Set(pageNames(readFileSync(mapFile, 'utf8')));
const table = new Set(tableNames(binary));
const onlyTable = [...table].filter((name) => !page.has(name));
const onlyPage = [...page].filter((name) => !table.has(name));

if (onlyTable.length || onlyPage.length) {
  const parts = [];
  if (onlyTable.length) parts.push(`in the core's table only: ${onlyTable.join(', ')}`);
  if (onlyPage.length) parts.push(`in ui/shell/commands.ts only: ${onlyPage.join(', ')}`);
  fail(`commandNames: the page's command map and the core's table differ; ${parts.join('; ')}`);
}
console.log(
  `commandNames: the page's command map and the core's table agree on ${table.size} names`,
);
