// Writes ui/shell/bridge.generated.ts from the core's description of the bridge:
//
//   node ui/scripts/generateBridge.mjs <bridge_description binary>
//
// (the test build's `bridge_generated` target runs it). The file holds the page's command map
// (arguments and reply types), the event map (event name → payload type), every enumeration that
// crosses the bridge (a const array of its names and the union of them) and the error kinds a
// rejection carries. test/bridge.check.mjs fails when the committed file is not what this makes.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import prettier from 'prettier';

const here = path.dirname(fileURLToPath(import.meta.url));
export const generatedFile = path.resolve(here, '../shell/bridge.generated.ts');

const header = `// Generated from the core's description of the bridge (tests/unit/app/bridge_description_main.cpp)
// by ui/scripts/generateBridge.mjs: do not edit. After a change to a command, an event, a reply
// record or an enumeration of the core, build the test build's \`bridge_generated\` target, or run
//   node ui/scripts/generateBridge.mjs <test build>/tests/unit/app/bridge_description
`;

const quoted = (text) => `'${text.replaceAll('\\', '\\\\').replaceAll("'", "\\'")}'`;
const key = (text) => (/^[A-Za-z_$][\w$]*$/.test(text) ? text : quoted(text));
const namesOf = (name) => `${name[0].toLowerCase()}${name.slice(1)}Names`;

// The TypeScript type of a printed shape (commands/reply_shape.hpp).
function typeOf(shape) {
  if (typeof shape === 'string') return shape;
  if ('literal' in shape) return quoted(shape.literal);
  if ('record' in shape) return shape.record;
  if ('enum' in shape) return shape.enum;
  if ('nullable' in shape) {
    const inner = typeOf(shape.nullable);
    return inner === 'unknown' ? inner : `${inner} | null`;
  }
  if ('array' in shape) {
    const inner = typeOf(shape.array);
    return inner.includes(' ') ? `(${inner})[]` : `${inner}[]`;
  }
  if ('oneOf' in shape) return shape.oneOf.map(typeOf).join(' | ');
  throw new Error(`generateBridge: a shape it cannot read: ${JSON.stringify(shape)}`);
}

// An argument as the page sends it: a required one never null.
function argType({ type, values }) {
  if (type === 'enum') return values.map(quoted).join(' | ');
  if (type === 'object') return 'Record<string, unknown>';
  if (type === 'any') return 'unknown';
  return type;
}

function argsType(args) {
  if (args.length === 0) return 'NoArgs';
  const members = args.map((arg) =>
    arg.optional ? `${key(arg.key)}?: ${argType(arg)} | null` : `${key(arg.key)}: ${argType(arg)}`,
  );
  return `{ ${members.join('; ')} }`;
}

function commandMap(name, rows) {
  const lines = rows.map(
    (row) => `  ${key(row.name)}: Command<${argsType(row.args)}, ${typeOf(row.reply)}>;`,
  );
  return `export interface ${name} {\n${lines.join('\n')}\n}\n`;
}

function enumeration(name, names) {
  return (
    `export const ${namesOf(name)} = [${names.map(quoted).join(', ')}] as const;\n` +
    `export type ${name} = (typeof ${namesOf(name)})[number];\n`
  );
}

function record(name, fields) {
  const lines = fields.map(
    (field) => `  ${key(field.key)}${field.optional ? '?' : ''}: ${typeOf(field.shape)};`,
  );
  return `export interface ${name} {\n${lines.join('\n')}\n}\n`;
}

// The file's text for a description, formatted as the page's other files.
export async function generateBridge(description) {
  const isPlugin = (row) => row.name.startsWith('plugin:');
  const core = description.commands.filter((row) => !isPlugin(row) && !row.testHook);
  const testHooks = description.commands.filter((row) => !isPlugin(row) && row.testHook);
  const shell = description.commands.filter(isPlugin);
  const parts = [
    header,
    "// The enumerations that cross the bridge: their names in the core's order.",
    ...Object.entries(description.enums).map(([name, names]) => enumeration(name, names)),
    '// What a rejection of the core may say it means, beside its message.',
    enumeration('ErrorKind', description.errorKinds),
    '// The records of replies and event payloads, keys in the order the core writes them.',
    ...Object.entries(description.records).map(([name, fields]) => record(name, fields)),
    'export interface Command<Args, Reply> {\n  args: Args;\n  reply: Reply;\n}\n',
    'export type NoArgs = Record<string, never>;\n',
    "// The core's command table, in its order.",
    commandMap('CoreCommands', core),
    '// The commands of test-hook builds only.',
    commandMap('TestHookCommands', testHooks),
    "// The shell's own commands, from its plugin table.",
    commandMap('ShellCommands', shell),
    '// Every event the core emits, with its payload.',
    `export interface BridgeEvents {\n${description.events
      .map((event) => `  ${key(event.name)}: ${typeOf(event.payload)};`)
      .join('\n')}\n}\n`,
  ];
  const options = (await prettier.resolveConfig(generatedFile)) ?? {};
  return prettier.format(parts.join('\n'), { ...options, filepath: generatedFile });
}

// The description `binary` prints.
export function printedDescription(binary) {
  return JSON.parse(execFileSync(binary, { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 }));
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const binary = process.argv[2];
  if (!binary) {
    console.log('generateBridge: usage: node generateBridge.mjs <bridge_description binary>');
    process.exit(1);
  }
  writeFileSync(generatedFile, await generateBridge(printedDescription(binary)));
  console.log(`generateBridge: wrote ${path.relative(process.cwd(), generatedFile)}`);
}
