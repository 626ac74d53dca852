// Drives the real program through WebKitWebDriver, for node:test real-window tests.
//
//   import { startApp } from './harness.mjs';
//   const app = await startApp({ env: { TALLOWMERE_GMAIL_API_ORIGIN: fake.origin } });
//   assert.equal(await app.invoke('plugin:app|version'), '0.1.24');
//   await app.quit();
//
// Environment: WebKitWebDriver starts the program with its own environment, so each startApp()
// starts its own driver with the environment wanted: this process's, plus a temporary
// XDG_DATA_HOME (or `dataHome`), NO_AT_BRIDGE=1, the fake xdg-open first on PATH (it logs to
// app.openerLog), and `env` last (a value of undefined removes a variable). Test-hook builds read
// the TALLOWMERE_* variables at start-up.
//
// Paths: the program is $TALLOWMERE_BINARY (CTest sets it), else build/tallowmere; screenshots go
// to $TALLOWMERE_WINDOW_ARTIFACTS, else window-artifacts/ beside the program.
//
// Only 127.0.0.1 is ever contacted.

import { spawn } from 'node:child_process';
import { mkdtemp, mkdir, readFile, readdir, readlink, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const fakeOpenerDir = path.join(repo, 'tests/fakes/recording-opener');
const elementKey = 'element-6066-11e4-a52e-4f735466cecf';

export const binaryPath = process.env.TALLOWMERE_BINARY ?? path.join(repo, 'build/tallowmere');
export const artifactsDir =
  process.env.TALLOWMERE_WINDOW_ARTIFACTS ??
  path.join(path.dirname(binaryPath), 'window-artifacts');

// The page's rejection, with the core's message as `message`.
export class BridgeRejection extends Error {
  constructor(message) {
    super(message);
    this.name = 'BridgeRejection';
  }
}

// Removes a test's scratch folder. The web view's helper processes may still be writing their
// caches for a moment after the program quits, so a folder that refills is retried.
export async function removeScratch(dir) {
  await rm(dir, {
    recursive: true,
    force: true,
    maxRetries: 10,
    retryDelay: 100,
  });
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `fn` until it returns a truthy value (which it returns), or fails after `timeout` ms.
export async function waitFor(fn, { timeout = 10_000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await fn();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
    }
    await sleep(interval);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function driverEnvironment(dataHome, openerLog, env) {
  const merged = {
    ...process.env,
    XDG_DATA_HOME: dataHome,
    NO_AT_BRIDGE: '1',
    PATH: `${fakeOpenerDir}:${process.env.PATH ?? '/usr/bin:/bin'}`,
    TALLOWMERE_TEST_OPENER_LOG: openerLog,
  };
  for (const [name, value] of Object.entries(env)) {
    if (value === undefined) delete merged[name];
    else merged[name] = String(value);
  }
  return merged;
}

async function request(base, method, route, body) {
  const response = await fetch(`${base}${route}`, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let reply;
  try {
    reply = JSON.parse(text);
  } catch {
    throw new Error(`${method} ${route}: ${response.status} ${text}`);
  }
  if (!response.ok) {
    const { error, message } = reply.value ?? {};
    throw new Error(`${method} ${route}: ${response.status} ${error ?? ''} ${message ?? text}`);
  }
  return reply.value;
}

// The pids of processes running `binary` whose parent is `parent`.
async function childrenRunning(parent, binary) {
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid !== parent) continue;
      const exe = await readlink(`/proc/${entry}/exe`);
      if (exe === binary || exe === `${binary} (deleted)`) found.push(Number(entry));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

// Starts the program itself, without a driver, for tests of the process (signals, exit codes).
// Same environment rules as startApp. Resolves to { child, exit, dataHome, stop() } where `exit`
// resolves to { code, signal } and stop() kills what is left and removes the temporary folders.
export async function spawnApp({ env = {}, binary = binaryPath, args = [] } = {}) {
  const scratch = await mkdtemp(path.join(tmpdir(), 'tallowmere-window-'));
  const data = path.join(scratch, 'data');
  await mkdir(data, { recursive: true });
  const openerLog = path.join(scratch, 'opener.log');
  const child = spawn(binary, args, {
    env: driverEnvironment(data, openerLog, env),
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const exit = new Promise((resolve) =>
    child.once('exit', (code, signal) => resolve({ code, signal })),
  );
  return {
    child,
    exit,
    dataHome: data,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      await exit;
      await removeScratch(scratch);
    },
  };
}

// Starts a driver and a session of the program. Options: env (see above), dataHome (reuse a data
// folder, e.g. to relaunch; it is then kept), binary, args (default ['--automation']),
// waitForBridge (default true: resolves once window.__tallowmereTest is there).
export async function startApp({
  env = {},
  dataHome,
  binary = binaryPath,
  args = ['--automation'],
  waitForBridge = true,
} = {}) {
  const scratch = await mkdtemp(path.join(tmpdir(), 'tallowmere-window-'));
  const data = dataHome ?? path.join(scratch, 'data');
  await mkdir(data, { recursive: true });
  const openerLog = path.join(scratch, 'opener.log');
  await writeFile(openerLog, '');

  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: driverEnvironment(data, openerLog, env),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let driverOutput = '';
  driver.stdout.on('data', (chunk) => (driverOutput += chunk));
  driver.stderr.on('data', (chunk) => (driverOutput += chunk));
  const driverExited = new Promise((resolve) => driver.once('exit', resolve));

  const stopDriver = async () => {
    if (driver.exitCode === null && driver.signalCode === null) driver.kill('SIGTERM');
    await Promise.race([driverExited, sleep(3000)]);
    if (driver.exitCode === null && driver.signalCode === null) driver.kill('SIGKILL');
    // The program's helper processes inherit the driver's output pipes and may hold them open.
    driver.stdout.destroy();
    driver.stderr.destroy();
  };

  let sessionId;
  try {
    await waitFor(() => request(base, 'GET', '/status').then((s) => s.ready !== false), {
      timeout: 10_000,
      what: 'WebKitWebDriver to listen',
    });
    const session = await request(base, 'POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } },
      },
    });
    sessionId = session.sessionId;
  } catch (error) {
    await stopDriver();
    await removeScratch(scratch);
    throw new Error(`could not start ${binary}: ${error.message}\n${driverOutput}`);
  }

  const route = (suffix) => `/session/${sessionId}${suffix}`;
  const call = (method, suffix, body) => request(base, method, route(suffix), body);

  const app = {
    binary,
    dataHome: data,
    openerLog,
    driverOutput: () => driverOutput,

    execute: (script, scriptArgs = []) =>
      call('POST', '/execute/sync', { script, args: scriptArgs }),
    // `script` ends by calling arguments[arguments.length - 1] with its result.
    executeAsync: (script, scriptArgs = []) =>
      call('POST', '/execute/async', { script, args: scriptArgs }),

    // The page's own invoke; rejects with a BridgeRejection carrying the core's message.
    async invoke(name, invokeArgs) {
      const outcome = await app.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__tallowmereTest.invoke(arguments[0], arguments[1]).then(
           (value) => done({ ok: true, value: value === undefined ? null : value }),
           (error) => done({ ok: false, error: typeof error === 'string' ? error : '[not a string] ' + String(error) }));`,
        invokeArgs === undefined ? [name] : [name, invokeArgs],
      );
      if (!outcome.ok) throw new BridgeRejection(outcome.error);
      return outcome.value;
    },

    async screenshot(file) {
      const png = await call('GET', '/screenshot');
      await mkdir(artifactsDir, { recursive: true });
      const target = path.join(artifactsDir, file);
      await writeFile(target, Buffer.from(png, 'base64'));
      return target;
    },

    windowRect: () => call('GET', '/window/rect'),
    setWindowRect: (rect) => call('POST', '/window/rect', rect),
    url: () => call('GET', '/url'),
    navigate: (url) => call('POST', '/url', { url }),
    refresh: () => call('POST', '/refresh', {}),

    async findElement(css) {
      const found = await call('POST', '/element', {
        using: 'css selector',
        value: css,
      });
      return found[elementKey];
    },
    click: (element) => call('POST', `/element/${element}/click`, {}),
    switchToFrame: (element) => call('POST', '/frame', { id: { [elementKey]: element } }),
    switchToParentFrame: () => call('POST', '/frame/parent', {}),
    // W3C actions, e.g. a click with keys held: see clickWithKeys below.
    performActions: (actions) => call('POST', '/actions', { actions }),
    releaseActions: () => call('DELETE', '/actions'),

    // Clicks the element's centre while `keys` (WebDriver key codes such as '\uE009' for Ctrl) are
    // held: the keys go down in the first ticks, the pointer moves, presses and releases in the
    // next three, and only then do the keys come up.
    async clickWithKeys(element, keys) {
      const pointerSteps = [
        {
          type: 'pointerMove',
          duration: 0,
          origin: { [elementKey]: element },
          x: 0,
          y: 0,
        },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
      ];
      await app.performActions([
        {
          type: 'key',
          id: 'keyboard',
          actions: [
            ...keys.map((value) => ({ type: 'keyDown', value })),
            ...pointerSteps.map(() => ({ type: 'pause', duration: 0 })),
            ...keys.map((value) => ({ type: 'keyUp', value })),
          ],
        },
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [...keys.map(() => ({ type: 'pause', duration: 0 })), ...pointerSteps],
        },
      ]);
      await app.releaseActions();
    },

    // Each line group the fake xdg-open logged: one array of its arguments per start.
    async openedLinks() {
      const text = await readFile(openerLog, 'utf8');
      return text
        .split('\n\n')
        .filter((group) => group.length > 0)
        .map((group) => group.replace(/\n$/, '').split('\n'));
    },

    // The program's pid (the driver's child running the binary).
    async pid() {
      const pids = await waitFor(
        () => childrenRunning(driver.pid, binary).then((p) => p.length && p),
        {
          what: 'the program to run',
        },
      );
      return pids[0];
    },

    async quit() {
      try {
        await call('DELETE', '');
      } catch {
        // the program may have ended already (SIGTERM and restart tests)
      }
      await stopDriver();
      await removeScratch(scratch);
    },
  };

  if (waitForBridge) {
    try {
      await waitFor(() => app.execute('return typeof window.__tallowmereTest === "object";'), {
        timeout: 15_000,
        what: 'the page and its bridge',
      });
    } catch (error) {
      await app.quit();
      throw error;
    }
  }
  return app;
}
