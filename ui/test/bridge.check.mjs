// The bridge's one check, run by ctest as `bridge_description`:
//
//   node ui/test/bridge.check.mjs <bridge_description binary>
//
// The binary prints the core's description of the bridge (tests/unit/app/bridge_description_main.cpp).
// Fails when ui/shell/bridge.generated.ts is not exactly what ui/scripts/generateBridge.mjs makes of
// it, when the fake core reads other arguments than the core's rows (commandNames.check.mjs), when
// its replies leave the rows' reply shapes (fakeReplies.check.mjs), or when the page's or the fake
// core's lists of the agent configuration differ from the core's tables (configTables.check.mjs), or
// when a row has no test or no page caller (commandReach.check.mjs).
// Prints one line per part, and exits 1 when any part fails.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { generateBridge, generatedFile } from '../scripts/generateBridge.mjs';
import { checkCommandReach, treeSources } from './commandReach.check.mjs';
import { checkCommands } from './commandNames.check.mjs';
import { checkConfigTables } from './configTables.check.mjs';
import { checkFakeReplies } from './fakeReplies.check.mjs';
import { fail, printedJson } from './coreOutput.mjs';

const binary = process.argv[2];
if (!binary) fail('bridge: usage: node bridge.check.mjs <bridge_description binary>');
const description = printedJson('bridge', binary, 'description');

function checkGenerated() {
  const wanted = generateBridge(description);
  let committed = '';
  try {
    committed = readFileSync(generatedFile, 'utf8');
  } catch {
    // A missing file differs like any other.
  }
  return wanted.then((text) =>
    text === committed
      ? { ok: true, message: `bridge: ${path.basename(generatedFile)} is what the core describes` }
      : {
          ok: false,
          message:
            `bridge: ui/shell/bridge.generated.ts is not what the core's description makes; ` +
            `regenerate it with \`cmake --build <test build> --target bridge_generated\` ` +
            `(or \`node ui/scripts/generateBridge.mjs ${binary}\`) and commit it`,
        },
  );
}

const outcomes = [
  await checkGenerated(),
  checkCommands(description.commands),
  checkCommandReach(description.commands, treeSources()),
  await checkFakeReplies(description),
  await checkConfigTables(description.configTables),
];
for (const { message } of outcomes) console.log(message);
if (outcomes.some(({ ok }) => !ok)) process.exit(1);
