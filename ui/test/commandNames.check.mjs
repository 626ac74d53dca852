// Compares the page's command map and the fake core with the core's command table, part of
// bridge.check.mjs; alone:
//
//   node ui/test/commandNames.check.mjs <bridge_description binary>
//
// The binary prints the bridge's description; its `commands` are each command's name and the
// arguments its adapter reads (key, type, optional, an enum's values), then the rows of the shell's
// plugin table (names "plugin:…"). The page's side is `CoreCommands` in ui/shell/bridge.generated.ts,
// read with the TypeScript compiler: it must hold exactly the table's names (test-hook rows left
// out), each with the same argument keys, types and optionality. Every command of its
// `ShellCommands` must be a plugin row with the same arguments. The fake core (ui/test/fakeCore.js)
// must read, for every table command and plugin row it answers (test-hook rows included), the same
// arguments.
// Prints the names in one and not the other, else one line per argument difference, and exits 1; or
// prints one line and exits 0 when all agree.
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import ts from 'typescript';
import { fail, printedJson } from './coreOutput.mjs';
import { fakeCoreControls } from './fakeCoreControls.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const mapFile = path.resolve(here, '../shell/bridge.generated.ts');

// An argument as the check compares it: "string", "number", "boolean", "any", "object", or
// "enum(a|b)" with the names sorted; "?" after it when it may be absent or null.
function argText({ type, optional, values }) {
  const base = type === 'enum' ? `enum(${[...values].sort().join('|')})` : type;
  return base + (optional ? '?' : '');
}

// What one property type of an args object is (null and undefined set aside), or why the page's
// type is none the core reads.
function pageArgType(checker, type) {
  const flags = ts.TypeFlags;
  if (type.flags & (flags.Unknown | flags.Any)) return { type: 'any' };
  const parts = type.isUnion() ? type.types : [type];
  const hasNull = parts.some((part) => part.flags & flags.Null);
  const kept = parts.filter((part) => !(part.flags & (flags.Null | flags.Undefined)));
  if (kept.length === 0) return { error: 'only null' };
  if (kept.every((part) => part.flags & flags.BooleanLiteral)) return { type: 'boolean', hasNull };
  if (kept.every((part) => part.isStringLiteral()))
    return { type: 'enum', values: kept.map((part) => part.value), hasNull };
  if (kept.length > 1) return { error: `a union ${checker.typeToString(type)}` };
  const [only] = kept;
  if (only.flags & flags.String) return { type: 'string', hasNull };
  if (only.flags & flags.Number) return { type: 'number', hasNull };
  if (only.flags & flags.Object) return { type: 'object', hasNull };
  return { error: `the type ${checker.typeToString(only)}` };
}

// name → [{key, text}] from the interface `name` (`CoreCommands` or `ShellCommands`), in declaration
// order.
let compiled = null;
export function pageCommands(name = 'CoreCommands') {
  // Only the map's own file and the base library: its types need nothing more, and the check stays quick.
  compiled ??= ts.createProgram([mapFile], {
    strict: true,
    noEmit: true,
    noResolve: true,
    types: [],
    lib: ['lib.es5.d.ts'],
  });
  const program = compiled;
  const checker = program.getTypeChecker();
  const source = program.getSourceFile(mapFile);
  const map = source.statements.find(
    (node) => ts.isInterfaceDeclaration(node) && node.name.text === name,
  );
  if (!map) fail(`commandNames: no interface ${name} in ${mapFile}`);
  const commands = new Map();
  for (const command of checker.getTypeAtLocation(map).getProperties()) {
    const commandType = checker.getTypeOfSymbolAtLocation(command, map);
    const argsSymbol = commandType.getProperty('args');
    const argsType = checker.getTypeOfSymbolAtLocation(argsSymbol, map);
    const args = checker.getPropertiesOfType(argsType).map((arg) => {
      const optional = (arg.flags & ts.SymbolFlags.Optional) !== 0;
      const described = pageArgType(checker, checker.getTypeOfSymbolAtLocation(arg, map));
      if (described.error) return { key: arg.name, text: `(${described.error})` };
      // A required key the page may send as null is one the core refuses.
      const text = argText({ ...described, optional });
      return { key: arg.name, text: described.hasNull && !optional ? `${text} | null` : text };
    });
    commands.set(command.name, args);
  }
  return commands;
}

// name → [{key, text}] from the fake core's own description of what it reads.
function fakeCommands() {
  const described = fakeCoreControls().commandArgs();
  return new Map(
    Object.entries(described).map(([name, args]) => [
      name,
      args.map((arg) => ({ key: arg.key, text: argText(arg) })),
    ]),
  );
}

const signature = (args) => args.map(({ key, text }) => `${key}: ${text}`).join(', ');

// The differences of one side's commands with the table's, one line each.
function differences(side, sideCommands, tableRows) {
  const lines = [];
  const table = new Map(tableRows.map((row) => [row.name, row]));
  for (const [name, args] of sideCommands) {
    const row = table.get(name);
    if (!row) {
      lines.push(`${side} has ${name}, which the core's table has not`);
      continue;
    }
    const expected = row.args.map((arg) => ({ key: arg.key, text: argText(arg) }));
    if (signature(args) !== signature(expected))
      lines.push(`${name}: ${side} reads {${signature(args)}}, the core {${signature(expected)}}`);
  }
  return lines;
}

// The names in one and not the other, as one line; null when both hold the same names.
function nameDifference(pageNames, tableNames) {
  const onlyTable = tableNames.filter((name) => !pageNames.includes(name));
  const onlyPage = pageNames.filter((name) => !tableNames.includes(name));
  if (!onlyTable.length && !onlyPage.length) return null;
  const parts = [];
  if (onlyTable.length) parts.push(`in the core's table only: ${onlyTable.join(', ')}`);
  if (onlyPage.length) parts.push(`in ui/shell/bridge.generated.ts only: ${onlyPage.join(', ')}`);
  return `commandNames: the page's command map and the core's table differ; ${parts.join('; ')}`;
}

// The check's outcome for the printed commands: {ok, message}.
export function checkCommands(printed) {
  // The router's own rule: a "plugin:" name never reaches the command table.
  const isPlugin = (name) => name.startsWith('plugin:');
  const rows = printed.filter((row) => !isPlugin(row.name));
  const pluginRows = printed.filter((row) => isPlugin(row.name));
  const appRows = rows.filter((row) => !row.testHook);
  const page = pageCommands();
  // Names first: until they agree, the arguments of the names in both say little.
  const names = nameDifference(
    [...page.keys()],
    appRows.map((row) => row.name),
  );
  if (names) return { ok: false, message: names };
  const fakeAll = fakeCommands();
  const fake = new Map([...fakeAll].filter(([command]) => !isPlugin(command)));
  // The fake also answers granted keys the core has no row for ("… is not supported"): only the
  // plugin commands with a row read arguments to compare.
  const pluginNames = new Set(pluginRows.map((row) => row.name));
  const fakePlugins = new Map([...fakeAll].filter(([command]) => pluginNames.has(command)));
  const lines = [
    ...differences('ui/shell/bridge.generated.ts', page, appRows),
    ...differences('ui/test/fakeCore.js', fake, rows),
    ...differences(
      'ShellCommands in ui/shell/bridge.generated.ts',
      pageCommands('ShellCommands'),
      pluginRows,
    ),
    ...differences('ui/test/fakeCore.js', fakePlugins, pluginRows),
  ];
  if (lines.length)
    return {
      ok: false,
      message: `commandNames: the arguments differ from the core's table:\n  ${lines.join('\n  ')}`,
    };
  return {
    ok: true,
    message: `commandNames: the page's command map, the fake core and the core's table agree on ${appRows.length} names and their arguments, and the plugin commands they call agree with the core's ${pluginRows.length} plugin rows`,
  };
}

function main(binary) {
  if (!binary) fail('commandNames: usage: node commandNames.check.mjs <bridge_description binary>');
  const { ok, message } = checkCommands(
    printedJson('commandNames', binary, 'description').commands,
  );
  if (!ok) fail(message);
  console.log(message);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href)
  main(process.argv[2]);
