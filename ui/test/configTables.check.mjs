// Compares the page's lists of the agent configuration with the core's tables, part of
// bridge.check.mjs. The core's tables are the `configTables` of the bridge's description
// (tests/unit/app/config_tables.cpp); the page's lists are read from ui/agent/config/agentConfig.ts
// itself, loaded through Vite, and the fake core's copies (its draft fields and capability clean-up)
// from its `__fake.configTables()`. Gives one line per difference, or one line when all agree.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { isDeepStrictEqual } from 'node:util';
import { runnerImport } from 'vite';
import { fakeCoreControls } from './fakeCoreControls.mjs';

const listsFile = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  '../agent/config/agentConfig.ts',
);

// The check's outcome for the core's tables: {ok, message}.
export async function checkConfigTables(core) {
  const { module: page } = await runnerImport(listsFile, { configFile: false, logLevel: 'silent' });

  const differences = [];
  function expectSame(what, pageValue, coreValue, side = 'the page') {
    if (!isDeepStrictEqual(pageValue, coreValue)) {
      differences.push(
        `${what}: ${side} has ${JSON.stringify(pageValue)}, the core ${JSON.stringify(coreValue)}`,
      );
    }
  }
  const sorted = (list) => [...list].sort();

  expectSame(
    'capabilities and their locks',
    page.capabilityOptions.map((option) => [option.id, option.lock ?? 'none']),
    core.capabilities.map((row) => [row.name, row.lock]),
  );
  expectSame(
    'locked capabilities',
    page.lockedCapabilities,
    [
      ...core.capabilities.filter((row) => row.lock === 'first'),
      ...core.capabilities.filter((row) => row.lock === 'last'),
    ].map((row) => row.name),
  );
  // The wizard lists check frequencies in its own order.
  expectSame(
    'check frequencies',
    sorted(page.checkFrequencyOptions.map((option) => option.id)),
    sorted(core.checkFrequencies),
  );
  expectSame(
    'providers',
    page.providerOptions.map((option) => option.id),
    core.providers,
  );
  expectSame(
    'draft fields',
    page.draftFields,
    core.draftFields.map((field) => field.key),
  );

  // The page's fresh configuration speaks the core's names.
  const fresh = page.defaultAgentConfig();
  expectSame('fields of a fresh draft', Object.keys(fresh), page.draftFields);
  const unknown = (names, known) => names.filter((name) => !known.includes(name));
  expectSame(
    'unknown access scope of a fresh draft',
    unknown([fresh.accessScope], core.accessScopes),
    [],
  );
  expectSame(
    'unknown check frequency of a fresh draft',
    unknown([fresh.checkFrequency], core.checkFrequencies),
    [],
  );
  expectSame('unknown provider of a fresh draft', unknown([fresh.providerId], core.providers), []);
  expectSame(
    'unknown capabilities of a fresh draft',
    unknown(
      fresh.capabilities,
      core.capabilities.map((row) => row.name),
    ),
    [],
  );

  // A stored record that lacks a field the core lets it lack reads on the page as the core reads it.
  for (const field of core.configFields.filter((field) => field.presence !== 'required')) {
    const older = { ...core.defaults };
    delete older[field.key];
    expectSame(
      `${field.key} of a stored record without it`,
      page.agentConfigToDraft(older)[field.key],
      core.defaults[field.key],
    );
  }

  // The fake core reads and cleans a saved draft as the core does. Its lists come from a context of
  // their own: copied into this one, so that they compare as plain values.
  const fake = JSON.parse(JSON.stringify(fakeCoreControls().configTables()));
  const fakeSide = 'the fake core (ui/test/fakeCore.js)';
  expectSame(
    'draft fields',
    fake.draftFields,
    core.draftFields.map((field) => field.key),
    fakeSide,
  );
  expectSame(
    'draft fields a form may leave out',
    fake.draftMayBeMissing,
    // Only a stored record may lack a field missing from older records; a draft never does.
    core.draftFields.filter((field) => field.presence === 'mayBeMissing').map((field) => field.key),
    fakeSide,
  );
  for (const lock of ['first', 'last']) {
    expectSame(
      `capabilities locked ${lock}`,
      fake.capabilityLocks[lock],
      core.capabilities.filter((row) => row.lock === lock).map((row) => row.name),
      fakeSide,
    );
  }

  if (differences.length) {
    return {
      ok: false,
      message: `configTables: the page's or the fake core's lists and the core's tables differ\n${differences.join('\n')}`,
    };
  }
  return {
    ok: true,
    message: `configTables: the page's lists, the fake core's and the core's tables agree on ${core.capabilities.length} capabilities and ${core.draftFields.length} draft fields`,
  };
}
