// The demo: the test-hook build against the stand-ins for Google and Gmail on 127.0.0.1, with a
// demo mailbox, for a checkout that has no Google OAuth client. scripts/run starts it:
//   node scripts/lib/demo.mjs [program arguments]
// It runs in a session of its own (a private D-Bus session with its own keyring, and data, config
// and cache folders under build-test/demo/, fresh on every start), so the demo account never
// reaches the user's keyring or data. Sign-in follows the stand-in consent page by itself; any
// other link goes to the user's own xdg-open (scripts/lib/demo-opener/xdg-open).
import { spawn } from 'node:child_process';
import { chmod, mkdir, rm } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { demoProfile } from '../../tests/fakes/fake_gmail_seed.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const openerDir = path.join(repo, 'scripts/lib/demo-opener');
const demoDir = path.join(repo, 'build-test/demo');
// The variables a demo session replaces; the demo's opener gives them back to the user's opener.
const sessionVariables = [
  'DBUS_SESSION_BUS_ADDRESS',
  'XDG_DATA_HOME',
  'XDG_CONFIG_HOME',
  'XDG_CACHE_HOME',
  'XDG_RUNTIME_DIR',
  'WAYLAND_DISPLAY',
  'GNOME_KEYRING_CONTROL',
];

// The harness reads the program's path when it loads, so it is loaded once that is settled.
async function harness() {
  process.env.TALLOWMERE_BINARY ??= path.join(repo, 'build-test/tallowmere');
  return import('../../tests/window/harness.mjs');
}

// Starts the fake Google and the fake Gmail with the shared mail harness, the next sign-in as the
// demo account (whose mailbox the fake Gmail seeds), and resolves with {fakes, environment}: the
// program's environment at them, with the demo's opener first on `searchPath`.
export async function startDemoFakes(
  folder,
  { searchPath = process.env.PATH ?? '/usr/bin:/bin' } = {},
) {
  const { startMailFakes } = await harness();
  const fakes = await startMailFakes(folder);
  try {
    await fakes.signInAs(demoProfile.email, demoProfile.name);
  } catch (error) {
    fakes.stop();
    throw error;
  }
  return {
    fakes,
    environment: {
      ...fakes.environment,
      PATH: `${openerDir}:${searchPath}`,
      TALLOWMERE_DEMO_CONSENT_ORIGIN: fakes.google.origin,
    },
  };
}

// Runs this script again inside a fresh demo session: its own bus, an unlocked keyring of its own
// and its own folders. The user's values of what it replaces travel along for the opener.
async function runInDemoSession() {
  await rm(demoDir, { recursive: true, force: true });
  const folders = Object.fromEntries(
    ['data', 'config', 'cache', 'runtime'].map((name) => [name, path.join(demoDir, name)]),
  );
  for (const folder of Object.values(folders)) await mkdir(folder, { recursive: true });
  await chmod(folders.runtime, 0o700);
  const saved = Object.fromEntries(
    sessionVariables.map((name) => [name, process.env[name] ?? null]),
  );
  const env = {
    ...process.env,
    XDG_DATA_HOME: folders.data,
    XDG_CONFIG_HOME: folders.config,
    XDG_CACHE_HOME: folders.cache,
    XDG_RUNTIME_DIR: folders.runtime,
    TALLOWMERE_DEMO_SESSION: '1',
    TALLOWMERE_DEMO_USER_ENV: JSON.stringify(saved),
  };
  // A Wayland display is named relative to the runtime folder the demo replaced.
  const wayland = process.env.WAYLAND_DISPLAY;
  if (wayland && !path.isAbsolute(wayland) && process.env.XDG_RUNTIME_DIR)
    env.WAYLAND_DISPLAY = path.join(process.env.XDG_RUNTIME_DIR, wayland);
  const child = spawn(
    'dbus-run-session',
    [
      '--',
      'sh',
      '-c',
      'eval "$(printf demo | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null; exec "$@"',
      'sh',
      process.execPath,
      fileURLToPath(import.meta.url),
      ...process.argv.slice(2),
    ],
    { env, stdio: 'inherit' },
  );
  for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => child.kill(signal));
  child.once('exit', (code, signal) => process.exit(code ?? (signal ? 1 : 0)));
}

async function runDemo() {
  const folder = path.join(demoDir, 'fakes');
  await mkdir(folder, { recursive: true });
  const { binaryPath } = await harness();
  const { fakes, environment } = await startDemoFakes(folder);
  const app = spawn(binaryPath, process.argv.slice(2), {
    env: { ...process.env, ...environment },
    stdio: 'inherit',
  });
  for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => app.kill(signal));
  app.once('error', (error) => {
    console.error(`Could not start ${binaryPath}: ${error.message}`);
    fakes.stop();
    process.exit(1);
  });
  app.once('exit', (code, signal) => {
    fakes.stop();
    process.exit(code ?? (signal ? 1 : 0));
  });
}

if (import.meta.url === pathToFileURL(path.resolve(process.argv[1] ?? '')).href) {
  const run = process.env.TALLOWMERE_DEMO_SESSION === '1' ? runDemo : runInDemoSession;
  run().catch((error) => {
    console.error(`Demo: ${error.message}`);
    process.exit(1);
  });
}
