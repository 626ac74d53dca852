// Checks that every row of the core's command table is reached, part of bridge.check.mjs; alone:
//
//   node ui/test/commandReach.check.mjs <bridge_description binary>
//
// A row is reached by a test when a unit test (tests/unit), a page test (ui/**/*.test.*) or a
// real-window test (tests/window) names it as a quoted string; a test-hook row only tests itself,
// so it needs a test too but no page caller. An application row is reached by the page when a
// file of its rooms (ui/shell, ui/mail, ui/agent, ui/frame; tests and the generated map left out)
// names it, unless it is one of `withoutPageCaller` below, each with why. Prints the rows nothing
// reaches, naming them, and exits 1; or prints one line and exits 0.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { fail, printedJson } from './coreOutput.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// The application rows of the core's list that no view needs (yet): the tests reach them.
export const withoutPageCaller = new Map([
  ['get_client_id', 'the client id stays in the core; the bridge tests read it'],
  ['is_authenticated', 'the page asks get_active_account instead'],
  ['exchange_code', 'start_auth_flow signs in on its own; unit tests call it'],
  ['add_message', 'the turn stores its messages in the core; tests seed chats with it'],
  ['add_message_parts', 'the turn stores its messages in the core; tests seed chats with it'],
  ['list_agent_runtime_tools', 'no view lists the tools; the fake-core contract refuses alike'],
  ['list_reminders', 'the reminder checker reads them in the core; window tests list them'],
]);

const pageRooms = ['ui/shell', 'ui/mail', 'ui/agent', 'ui/frame'];
const isTest = (file) => /\.test\.[cm]?[jt]sx?$/.test(file);

// Every file below `dir` (relative to the repo) that `keep` takes, node_modules left out.
function filesBelow(dir, keep) {
  const found = [];
  const walk = (relative) => {
    for (const entry of readdirSync(path.join(repo, relative), { withFileTypes: true })) {
      const file = path.posix.join(relative, entry.name);
      if (entry.isDirectory()) {
        if (entry.name !== 'node_modules') walk(file);
      } else if (keep(file)) found.push(file);
    }
  };
  walk(dir);
  return found;
}

// The files that may reach a row, by side: {tests, page} of [{file, text}].
export function treeSources() {
  const read = (file) => ({ file, text: readFileSync(path.join(repo, file), 'utf8') });
  const tests = [
    ...filesBelow('tests/unit', (file) => /\.(cpp|hpp)$/.test(file)),
    ...filesBelow('ui', isTest),
    ...filesBelow('tests/window', (file) => /\.m?js$/.test(file)),
  ];
  const page = pageRooms.flatMap((room) =>
    filesBelow(
      room,
      (file) => /\.tsx?$/.test(file) && !isTest(file) && !file.endsWith('bridge.generated.ts'),
    ),
  );
  return { tests: tests.map(read), page: page.map(read) };
}

const names = (name, sources) =>
  sources.some(({ text }) =>
    [`'${name}'`, `"${name}"`, `\`${name}\``].some((q) => text.includes(q)),
  );

// The check's outcome for the printed rows and the sources: {ok, message}.
export function checkCommandReach(printed, sources, exempt = withoutPageCaller) {
  const rows = printed.filter((row) => !row.name.startsWith('plugin:'));
  const untested = rows.filter((row) => !names(row.name, sources.tests)).map((row) => row.name);
  const appRows = rows.filter((row) => !row.testHook).map((row) => row.name);
  const uncalled = appRows.filter((name) => !exempt.has(name) && !names(name, sources.page));
  const stale = [...exempt.keys()].filter(
    (name) => !appRows.includes(name) || names(name, sources.page),
  );
  const lines = [
    ...untested.map((name) => `${name}: no unit, page or window test calls it`),
    ...uncalled.map(
      (name) =>
        `${name}: nothing of the page calls it; call it from its store or view, or list it in withoutPageCaller (ui/test/commandReach.check.mjs) with why`,
    ),
    ...stale.map(
      (name) =>
        `${name}: listed in withoutPageCaller, but it is ${appRows.includes(name) ? 'called by the page' : 'no row of the table'}`,
    ),
  ];
  if (lines.length)
    return {
      ok: false,
      message: `commandReach: rows of the core's table nothing reaches:\n  ${lines.join('\n  ')}`,
    };
  return {
    ok: true,
    message: `commandReach: a test calls each of the core's ${rows.length} rows, and the page each of its ${appRows.length - exempt.size} application rows not kept for the core`,
  };
}

function main(binary) {
  if (!binary) fail('commandReach: usage: node commandReach.check.mjs <bridge_description binary>');
  const { commands } = printedJson('commandReach', binary, 'description');
  const { ok, message } = checkCommandReach(commands, treeSources());
  if (!ok) fail(message);
  console.log(message);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href)
  main(process.argv[2]);
