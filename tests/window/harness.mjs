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

import { execFileSync, spawn } from 'node:child_process';
import { rmSync } from 'node:fs';
import { mkdtemp, mkdir, readFile, readdir, readlink, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

import { startFakeOllama } from '../fakes/fake_ollama.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const fakeOpenerDir = path.join(repo, 'tests/fakes/recording-opener');
// The member of a WebDriver element reference (what execute returns for an element, and takes
// back as an argument).
export const elementKey = 'element-6066-11e4-a52e-4f735466cecf';

// WebDriver key codes for Element Send Keys and app.typeKeys.
export const keys = {
  // Releases the keys held in the same Element Send Keys text.
  releaseAll: '\uE000',
  backspace: '\uE003',
  tab: '\uE004',
  enter: '\uE007',
  shift: '\uE008',
  control: '\uE009',
  alt: '\uE00A',
  escape: '\uE00C',
  pageUp: '\uE00E',
  pageDown: '\uE00F',
  end: '\uE010',
  home: '\uE011',
};

// Why a test that needs the Secret Service is skipped, or false when a session bus is there.
export const noKeyring = process.env.DBUS_SESSION_BUS_ADDRESS
  ? false
  : 'no D-Bus session bus: run under tests/run-with-keyring.sh';

export const binaryPath = process.env.TALLOWMERE_BINARY ?? path.join(repo, 'build/tallowmere');
export const artifactsDir =
  process.env.TALLOWMERE_WINDOW_ARTIFACTS ??
  path.join(path.dirname(binaryPath), 'window-artifacts');

// The page's rejection, with the core's message as `message` and the kind it gave the failure as
// `kind` (null when none).
export class BridgeRejection extends Error {
  constructor(message, kind = null) {
    super(message);
    this.name = 'BridgeRejection';
    this.kind = kind;
  }
}

// The web view's helper processes may still be writing their caches for a moment after the
// program quits, so a scratch folder that refills is retried.
const scratchRemoval = { recursive: true, force: true, maxRetries: 10, retryDelay: 100 };

// Removes a test's scratch folder.
export async function removeScratch(dir) {
  await rm(dir, scratchRemoval);
}

// A scratch folder in the system's temporary folder, named from `prefix`, made now. With a test's
// context `t` it is removed once that test has ended; else once the file's process ends, after
// every after hook has quit the programs that wrote in it (node:test runs a file's after hooks in
// the order they were added, so one added here would run before the file's own).
export async function scratchFolder(prefix = 'tallowmere-window-', t) {
  const dir = await mkdtemp(path.join(tmpdir(), prefix));
  if (t) t.after(() => removeScratch(dir));
  else process.once('exit', () => rmSync(dir, scratchRemoval));
  return dir;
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

// A loopback port that nothing listens on: free for a server to take, or an origin that never
// answers.
export function closedPort() {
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

// How long one WebDriver request may take before it counts as hung; starting a session launches
// the program and gets longer.
export const requestLimitMs = 30_000;
const sessionLimitMs = 60_000;

// One WebDriver request: its value, or an error that names the request (method and path).
export async function webDriverRequest(
  base,
  method,
  route,
  body,
  { limitMs = requestLimitMs } = {},
) {
  const name = `${method} ${route}`;
  let response;
  let text;
  try {
    response = await fetch(`${base}${route}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(limitMs),
    });
    text = await response.text();
  } catch (error) {
    if (error.name === 'TimeoutError') throw new Error(`${name}: no answer within ${limitMs} ms`);
    throw new Error(`${name}: ${error.message}`);
  }
  let reply;
  try {
    reply = JSON.parse(text);
  } catch {
    throw new Error(`${name}: ${response.status} ${text}`);
  }
  if (!response.ok) {
    const { error, message } = reply.value ?? {};
    throw new Error(`${name}: ${response.status} ${error ?? ''} ${message ?? text}`);
  }
  return reply.value;
}

// The pids of every process there is now.
export async function processIds() {
  return (await readdir('/proc')).filter((entry) => /^\d+$/.test(entry)).map(Number);
}

// The state and parent of a process, from /proc/PID/stat; null once it is gone (a zombie counts as
// gone). The command name before them is in parentheses and may hold spaces and ')' itself.
export async function processStatus(pid) {
  try {
    const stat = await readFile(`/proc/${pid}/stat`, 'utf8');
    const [state, parent] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return state === 'Z' ? null : { state, parent: Number(parent) };
  } catch {
    return null;
  }
}

// The pids of processes running `binary` whose parent is `parent`.
async function childrenRunning(parent, binary) {
  const found = [];
  for (const pid of await processIds()) {
    try {
      if ((await processStatus(pid))?.parent !== parent) continue;
      const exe = await readlink(`/proc/${pid}/exe`);
      if (exe === binary || exe === `${binary} (deleted)`) found.push(pid);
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
// waitForBridge (default true: resolves once window.__tallowmereTest is there and the window is
// on screen), size ({ width, height }: the window is set to it once on screen).
export async function startApp({
  env = {},
  dataHome,
  binary = binaryPath,
  args = ['--automation'],
  waitForBridge = true,
  size,
} = {}) {
  const scratch = await mkdtemp(path.join(tmpdir(), 'tallowmere-window-'));
  const data = dataHome ?? path.join(scratch, 'data');
  await mkdir(data, { recursive: true });
  const openerLog = path.join(scratch, 'opener.log');
  await writeFile(openerLog, '');

  const port = await closedPort();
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
    await waitFor(() => webDriverRequest(base, 'GET', '/status').then((s) => s.ready !== false), {
      timeout: 10_000,
      what: 'WebKitWebDriver to listen',
    });
    const session = await webDriverRequest(
      base,
      'POST',
      '/session',
      { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } } },
      { limitMs: sessionLimitMs },
    );
    sessionId = session.sessionId;
  } catch (error) {
    await stopDriver();
    await removeScratch(scratch);
    throw new Error(`could not start ${binary}: ${error.message}\n${driverOutput}`);
  }

  const route = (suffix) => `/session/${sessionId}${suffix}`;
  const call = (method, suffix, body) => webDriverRequest(base, method, route(suffix), body);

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

    // The page's own invoke; rejects with a BridgeRejection carrying the core's message and kind.
    async invoke(name, invokeArgs) {
      const outcome = await app.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__tallowmereTest.invoke(arguments[0], arguments[1]).then(
           (value) => done({ ok: true, value: value === undefined ? null : value }),
           (error) => done(error instanceof Error && error.name === 'BridgeError'
             ? { ok: false, error: error.message, kind: error.kind }
             : { ok: false, error: '[not a BridgeError] ' + String(error), kind: null }));`,
        invokeArgs === undefined ? [name] : [name, invokeArgs],
      );
      if (!outcome.ok) throw new BridgeRejection(outcome.error, outcome.kind);
      return outcome.value;
    },

    // Stores an agent configuration for `accountId`: agentConfigDraft(changes).
    saveAgentConfig: (accountId, changes) =>
      app.invoke('save_agent_config', { accountId, draft: agentConfigDraft(changes) }),

    // Starts keeping the agent's runtime events in the page, in order; resolves with null once the
    // page listens (else the error's text).
    listenToAgentEvents: () =>
      app.executeAsync(`const done = arguments[arguments.length - 1];
        window.__agentEvents = [];
        window.__tallowmereTest
          .listen('agent-runtime-event', (event) => window.__agentEvents.push(event))
          .then(() => done(null), (error) => done(String(error)));`),
    // The agent events kept so far, serialised in the page.
    agentEvents: async () =>
      JSON.parse(await app.execute('return JSON.stringify(window.__agentEvents);')),

    // Starts a call in the page and keeps its outcome under `key`, without waiting for it.
    startCall: (name, callArgs, key = 'call') =>
      app.execute(
        `const [name, args, key] = arguments;
         window.__pendingCalls = window.__pendingCalls ?? {};
         window.__pendingCalls[key] = window.__tallowmereTest.invoke(name, args).then(
           (value) => ({ ok: true, value }),
           (error) => ({ ok: false, error: String(error) }));
         return null;`,
        [name, callArgs, key],
      ),
    // The outcome of the call started under `key`, once it settles: { ok, value } or { ok, error }.
    async settleCall(key = 'call') {
      return JSON.parse(
        await app.executeAsync(
          `const [key, done] = arguments;
           window.__pendingCalls[key].then((outcome) => done(JSON.stringify(outcome)));`,
          [key],
        ),
      );
    },

    async screenshot(file) {
      const png = await call('GET', '/screenshot');
      await mkdir(artifactsDir, { recursive: true });
      const target = path.join(artifactsDir, file);
      await writeFile(target, Buffer.from(png, 'base64'));
      return target;
    },

    windowRect: () => call('GET', '/window/rect'),
    // Resolves once the page itself sees the new size: the driver answers when the window has it,
    // and a view laid out in between (a panel opened from a stored share) would use the old one.
    async setWindowRect(rect) {
      const set = await call('POST', '/window/rect', rect);
      await waitFor(
        () =>
          app.execute('return innerWidth === arguments[0] && innerHeight === arguments[1];', [
            set.width,
            set.height,
          ]),
        { what: `the page at ${set.width} × ${set.height}` },
      );
      // The page sees the size before it lays out at it: its resize observers (the panel groups
      // keep the sidebar's pixel width that way) run in the next rendering update, and a panel
      // opened before then measured the sidebar at its old share of the new width.
      await app.executeAsync(
        `const done = arguments[arguments.length - 1];
         requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done)));`,
      );
      return set;
    },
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
    // The first `selector` element whose aria-label, else trimmed text, is `name`; null if none.
    async named(selector, name) {
      const found = await app.execute(
        `return [...document.querySelectorAll(arguments[0])].find(
           (e) => (e.getAttribute('aria-label') ?? e.textContent.trim()) === arguments[1]) ?? null;`,
        [selector, name],
      );
      return found ? found[elementKey] : null;
    },
    // Waits for that element, clicks it and resolves with it.
    async press(selector, name, { timeout } = {}) {
      const element = await waitFor(() => app.named(selector, name), {
        timeout,
        what: `${selector} "${name}"`,
      });
      await app.click(element);
      return element;
    },
    // Presses the sidebar's entry `name` (Agent, Inbox, a label; an unread count beside it is no
    // part of the name) once the frame shows it.
    pressSidebar: (name) =>
      app.pressFound(
        `return [...document.querySelectorAll('nav[aria-label=Sidebar] .nav-item-main')].find(
           (b) => b.querySelector('.nav-item-label')?.textContent === arguments[0]) ?? null;`,
        [name],
        { timeout: 30_000, what: `the sidebar's ${name}` },
      ),
    // Waits until `script` returns an element, clicks it and resolves with it.
    async pressFound(script, scriptArgs, { timeout, what = 'the element' } = {}) {
      const found = await waitFor(() => app.execute(script, scriptArgs), { timeout, what });
      await app.click(found[elementKey]);
      return found[elementKey];
    },
    // Element Send Keys: types into a field (WebDriver key codes such as '\uE007' for Enter), or
    // sets newline-separated file paths on a file input.
    sendKeys: (element, text) => call('POST', `/element/${element}/value`, { text }),
    clear: (element) => call('POST', `/element/${element}/clear`, {}),
    switchToFrame: (element) => call('POST', '/frame', { id: { [elementKey]: element } }),
    switchToParentFrame: () => call('POST', '/frame/parent', {}),
    // W3C actions, e.g. a click with keys held: see clickWithKeys below.
    performActions: (actions) => call('POST', '/actions', { actions }),
    releaseActions: () => call('DELETE', '/actions'),

    // Key presses as a keyboard sends them, to the focused element: each value is one key (a
    // character or one of `keys`); an array is a chord, pressed in order and released in reverse.
    typeKeys: (...values) => app.typeKeysPaced(0, ...values),
    // The same with a pause of `ms` after each press, in one sequence the driver times, so the
    // gaps are the driver's and not this process's.
    async typeKeysPaced(ms, ...values) {
      await app.performActions([
        {
          type: 'key',
          id: 'keyboard',
          actions: values.flatMap((value) => {
            const chord = Array.isArray(value) ? value : [value];
            return [
              ...chord.map((key) => ({ type: 'keyDown', value: key })),
              ...[...chord].reverse().map((key) => ({ type: 'keyUp', value: key })),
              ...(ms > 0 ? [{ type: 'pause', duration: ms }] : []),
            ];
          }),
        },
      ]);
      await app.releaseActions();
    },
    // Types `text` one key press a character.
    typeText: (text) => app.typeKeys(...text),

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

    // Ends the program as a desktop session does at logout, and resolves once it has ended by
    // itself; quit() then only stops the driver.
    async terminate() {
      const pid = await app.pid();
      process.kill(pid, 'SIGTERM');
      await waitFor(async () => (await processStatus(pid)) === null, {
        timeout: 30_000,
        what: `the program (pid ${pid}) to end on SIGTERM`,
      });
    },

    async quit() {
      const running = await childrenRunning(driver.pid, binary);
      try {
        await call('DELETE', '');
      } catch {
        // the program may have ended already (SIGTERM and restart tests)
      }
      await stopDriver();
      // A copy still ending holds its data folder: a start on it right after would hand over to it.
      for (const pid of running) {
        const gone = await waitFor(async () => (await processStatus(pid)) === null, {
          timeout: 30_000,
          what: `the program (pid ${pid}) to end`,
        }).catch(() => false);
        if (!gone) {
          try {
            process.kill(pid, 'SIGKILL');
          } catch {
            // ended at last
          }
        }
      }
      await removeScratch(scratch);
    },
  };

  if (waitForBridge) {
    try {
      await waitFor(() => app.execute('return typeof window.__tallowmereTest === "object";'), {
        timeout: 15_000,
        what: 'the page and its bridge',
      });
      // The bridge can be there before the window is mapped, and a resize sent to a window not
      // yet on screen may wait for a state change that never comes.
      await waitFor(() => app.execute('return document.visibilityState === "visible";'), {
        timeout: 15_000,
        what: 'the window on screen',
      });
    } catch (error) {
      await app.quit();
      throw error;
    }
  }
  if (size) {
    try {
      await app.setWindowRect(size);
    } catch (error) {
      await app.quit();
      throw error;
    }
  }
  return app;
}

// ---- the mail stand-ins: the fake Google and the fake Gmail ------------------------------------

const fakeGoogleBinary =
  process.env.TALLOWMERE_FAKE_GOOGLE ??
  path.join(path.dirname(binaryPath), 'tests/unit/accounts/fake_google');
const fakeGmailScript = path.join(repo, 'tests/fakes/fake_gmail.mjs');
const browserStandInDir = path.join(repo, 'tests/fakes/browser');

export const testClient = { id: 'window-test-client', secret: 'window-test-secret' };

// A program that prints its port on its first line (fake_google) or as "PORT=<n>" (fake Gmail).
async function startPortPrinter(command, args) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const port = await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) =>
      reject(new Error(`${path.basename(command)} ended early (${code})`)),
    );
    lines.once('line', (line) => resolve(Number(line.replace(/^PORT=/, ''))));
  });
  return {
    child,
    origin: `http://127.0.0.1:${port}`,
    stop: () => child.kill('SIGTERM'),
  };
}

// The fake Google as its own process. `control` sets the answers of the next requests (the e-mail
// and name a sign-in gets among them); the picture stays unset so the page loads nothing outside.
export async function startFakeGoogle({
  clientId = testClient.id,
  clientSecret = testClient.secret,
} = {}) {
  const fake = await startPortPrinter(fakeGoogleBinary, [
    '--port',
    '0',
    '--client-id',
    clientId,
    '--client-secret',
    clientSecret,
  ]);
  return {
    ...fake,
    async control(values = {}) {
      const response = await fetch(`${fake.origin}/_control`, {
        method: 'POST',
        body: JSON.stringify({ picture: null, ...values }),
      });
      if (response.status !== 200) throw new Error(`fake Google control: ${response.status}`);
    },
    log: () => fetch(`${fake.origin}/_log`).then((r) => r.json()),
    tokens: () => fetch(`${fake.origin}/_tokens`).then((r) => r.json()),
  };
}

// The fake Gmail as its own process, asking `googleOrigin` whose a token is.
export async function startFakeGmail(googleOrigin) {
  const args = [fakeGmailScript, '--port', '0', '--parent-pid', String(process.pid)];
  if (googleOrigin) args.push('--google', googleOrigin);
  const fake = await startPortPrinter(process.execPath, args);
  return {
    ...fake,
    // A control route of the fake (see fake_gmail.mjs), as the mailbox of `token` if given.
    async control(method, route, body, token) {
      const response = await fetch(`${fake.origin}${route}`, {
        method,
        headers: token ? { Authorization: `Bearer ${token}` } : {},
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      return response.status === 204 ? undefined : response.json();
    },
  };
}

// The HTTPS stand-ins of one program (tests/fakes/fake_gmail_modify_main.cpp): Gmail's thread
// modify, the images and the one-click unsubscribe, behind a throw-away CA made in `scratch` (its
// `caFile` is for TALLOWMERE_TEST_CA_FILE). Resolves once the program has printed where each
// listens: `printed(name)` gives that ("gmail" and "images" a port, "unsubscribe" an origin), and
// `lines` everything it printed, one line per request it received among them.
export async function startHttpsFakes(scratch) {
  execFileSync('sh', [path.join(repo, 'tests/fakes/make_test_ca.sh'), scratch]);
  const child = spawn(
    path.join(path.dirname(binaryPath), 'tests/unit/mail/fake_gmail_modify'),
    ['--cert', path.join(scratch, 'server.pem'), '--key', path.join(scratch, 'server.key')],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const lines = [];
  createInterface({ input: child.stdout }).on('line', (line) => lines.push(line));
  const printed = (name) =>
    lines.find((line) => line.startsWith(`${name} `))?.slice(name.length + 1);
  try {
    await waitFor(() => ['gmail', 'images', 'unsubscribe'].every(printed), {
      what: 'fake_gmail_modify to start',
    });
  } catch (error) {
    child.kill();
    throw error;
  }
  return {
    child,
    lines,
    printed,
    caFile: path.join(scratch, 'ca.pem'),
    stop: () => child.kill(),
  };
}

// The program's environment for a sign-in at the fake Google, with user info asked of `apiOrigin`.
export function googleEnvironment(googleOrigin, apiOrigin = googleOrigin) {
  return {
    TALLOWMERE_OAUTH_CLIENT_ID: testClient.id,
    TALLOWMERE_OAUTH_CLIENT_SECRET: testClient.secret,
    TALLOWMERE_GOOGLE_AUTH_ORIGIN: googleOrigin,
    TALLOWMERE_GOOGLE_TOKEN_ORIGIN: googleOrigin,
    TALLOWMERE_GOOGLE_API_ORIGIN: apiOrigin,
  };
}

// One start for every mail test: the fake Google and the fake Gmail (which knows the mailbox of
// any token the fake Google issued, refreshed ones too), and the program's environment at them,
// with the browser stand-in first on PATH so a sign-in follows the consent page by itself.
// `signInAs(email, name)` sets the account the next sign-in gets: me@example.com and
// second@example.com have seeded mailboxes.
export async function startMailFakes(scratch) {
  const google = await startFakeGoogle();
  let gmail;
  try {
    gmail = await startFakeGmail(google.origin);
  } catch (error) {
    google.stop();
    throw error;
  }
  const browserLog = path.join(scratch, 'browser.log');
  return {
    google,
    gmail,
    browserLog,
    environment: {
      PATH: `${browserStandInDir}:${fakeOpenerDir}:${process.env.PATH ?? '/usr/bin:/bin'}`,
      TALLOWMERE_TEST_BROWSER_LOG: browserLog,
      ...googleEnvironment(google.origin, gmail.origin),
      TALLOWMERE_GMAIL_API_ORIGIN: gmail.origin,
      // Favicons are asked of the fake too, which has none: the rows keep their initials.
      TALLOWMERE_FAVICON_ORIGIN: gmail.origin,
    },
    signInAs: (email, name) => google.control({ email, name }),
    stop() {
      gmail.stop();
      google.stop();
    },
  };
}

// Shows the inbox from the sidebar of a signed-in window; resolves with the number of its rows
// once at least `rows` are drawn.
export async function showInbox(app, { rows = 1 } = {}) {
  await app.pressSidebar('Inbox');
  return waitFor(
    async () => {
      const count = await app.execute('return document.querySelectorAll(".thread-row").length;');
      return count >= rows && count;
    },
    { timeout: 30_000, what: `${rows} inbox rows` },
  );
}

// Pages in the shown inbox by scrolling its list to the end until it holds `rows` rows or has not
// grown for 5 s; resolves with the number of its rows.
export async function pageInInbox(app, { rows = Infinity } = {}) {
  let grown = { count: 0, at: Date.now() };
  return waitFor(
    async () => {
      const count = await app.execute(
        `const list = document.querySelector('.mail-list-rows');
         list.scrollTop = list.scrollHeight;
         list.dispatchEvent(new Event('scroll'));
         return list.querySelectorAll('.thread-row').length;`,
      );
      if (count > grown.count) grown = { count, at: Date.now() };
      return (count >= rows || (count > 0 && Date.now() - grown.at > 5_000)) && count;
    },
    { timeout: 180_000, interval: 250, what: 'every page of the inbox' },
  );
}

// Signs an account in through the page, as the user does: "Connect Gmail" on the sign-in screen,
// else "Add account" in the active account's menu. The page listens for the flow's outcome from
// its start, before it shows either; a flow started from the test's side could end before that,
// and the window would never follow it. Then the consent page's redirect is followed (from the
// fake opener's log), unless a browser stand-in follows it already. Resolves with the new active
// account.
export async function signIn(app, { followConsent = true } = {}) {
  const before = await app.invoke('get_active_account', {});
  const opened = (await app.openedLinks()).length;
  if (before) {
    // The account shown may be signed out at any moment: a keyring that an earlier file left holds
    // tokens this file's Google refuses. Its sign-in screen then stands where the menu was.
    let cardPressedAt = 0;
    await waitFor(
      async () => {
        const start =
          (await app.named('button', 'Connect Gmail')) ??
          (await app.named('[role=menuitem]', 'Add account'));
        if (start) {
          await app.click(start);
          return true;
        }
        const card = await app.named('button', `Account ${before.email}`);
        if (card && Date.now() - cardPressedAt > 2_000) {
          cardPressedAt = Date.now();
          await app.click(card);
        }
        return false;
      },
      { timeout: 30_000, what: `"Add account" in the menu of ${before.email}, or "Connect Gmail"` },
    );
  } else {
    await app.press('button', 'Connect Gmail', { timeout: 30_000 });
  }
  if (followConsent) {
    const consent = await waitFor(
      async () =>
        (await app.openedLinks())
          .slice(opened)
          .flat()
          .find((link) => link.includes('code_challenge')),
      { what: 'the consent page to be opened' },
    );
    await fetch(consent, { redirect: 'follow' });
  }
  let fromSignInScreen = !before;
  return waitFor(
    async () => {
      const active = await app.invoke('get_active_account', {});
      if (active && active.id !== before?.id) return active;
      // The account shown before may be signed out meanwhile: a keyring that an earlier file left
      // holds tokens this file's Google refuses. Its sign-in screen then stands where the menu was.
      const connect = fromSignInScreen ? null : await app.named('button', 'Connect Gmail');
      if (connect) {
        fromSignInScreen = true;
        await app.click(connect);
      }
      return null;
    },
    { timeout: 30_000, what: 'the signed-in account' },
  );
}

// The start most mail and agent files share: a scratch folder (`scratch`, else
// scratchFolder(scratchPrefix)), startMailFakes in it, the fake Ollama when `ollama`
// (TALLOWMERE_OLLAMA_ORIGIN set to it), the next sign-in as `account` ({ email, name }) when given,
// and the program on the fakes' environment plus `env`, its data in <scratch>/data, its window set
// to `size`.
// `prepare({ scratch, fakes, ollama })` runs before the program starts and may return more
// environment (for fakes of the file's own). Then the account is signed in through the page and
// `agent` (agentConfigDraft's changes) saved as its configuration when given. Resolves with
// { app, fakes, ollama, scratch, accountId, stop() }; stop() quits the program and stops the
// fakes it started (a start that fails stops them itself).
export async function signedInApp({
  scratch: givenScratch,
  scratchPrefix,
  account,
  ollama: withOllama = false,
  prepare,
  env = {},
  size,
  agent,
} = {}) {
  const scratch = givenScratch ?? (await scratchFolder(scratchPrefix));
  const session = { scratch, fakes: null, ollama: null, app: null, accountId: null };
  session.stop = async () => {
    await session.app?.quit().catch(() => {});
    await session.ollama?.close();
    session.fakes?.stop();
  };
  try {
    session.fakes = await startMailFakes(scratch);
    if (withOllama) session.ollama = await startFakeOllama();
    const prepared =
      (await prepare?.({ scratch, fakes: session.fakes, ollama: session.ollama })) ?? {};
    if (account) await session.fakes.signInAs(account.email, account.name);
    session.app = await startApp({
      env: {
        ...session.fakes.environment,
        ...(session.ollama ? { TALLOWMERE_OLLAMA_ORIGIN: session.ollama.origin } : {}),
        ...prepared,
        ...env,
      },
      dataHome: path.join(scratch, 'data'),
      size,
    });
    session.accountId = (await signIn(session.app, { followConsent: false })).id;
    if (agent) await session.app.saveAgentConfig(session.accountId, agent);
  } catch (error) {
    await session.stop();
    throw error;
  }
  return session;
}

// An agent configuration draft as save_agent_config takes it: the inbox, read only, checked by
// hand, no rules; `changes` replaces members (the provider at least).
export const agentConfigDraft = (changes) => ({
  accessScope: 'inbox',
  includedLabelIds: [],
  excludedLabelIds: [],
  capabilities: ['read'],
  checkFrequency: 'manual',
  providerId: null,
  ollamaModel: null,
  allowAgentRuleManagement: true,
  rules: [],
  ...changes,
});
