// Shutdown and restart stop the local agent worker first (test-hook builds record each stop).
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { before, test } from 'node:test';

import { scratchFolder, spawnApp, startApp, waitFor } from './harness.mjs';

let scratch;
before(async () => {
  scratch = await scratchFolder('tallowmere-shutdown-');
});

const isRunning = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    assert.equal(error.code, 'ESRCH');
    return false;
  }
};

async function logLines(file) {
  try {
    return (await readFile(file, 'utf8')).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// The worker pids recorded in the log, in order.
async function workers(file) {
  return (await logLines(file))
    .filter((line) => line.startsWith('worker '))
    .map((line) => Number(line.slice(7)));
}

test('SIGTERM stops the running worker, stops again on exit and ends with code 0', async () => {
  const log = path.join(scratch, 'sigterm.log');
  const app = await spawnApp({
    env: {
      TALLOWMERE_TEST_EXIT_LOG: log,
      TALLOWMERE_TEST_WORKER_CHILD: 'sleep 100',
    },
  });
  try {
    const [worker] = await waitFor(() => workers(log).then((pids) => pids.length && pids), {
      what: 'the worker to start',
    });
    assert.ok(isRunning(worker));
    app.child.kill('SIGTERM');
    assert.deepEqual(await app.exit, { code: 0, signal: null });
    assert.deepEqual(await logLines(log), [
      'start',
      `worker ${worker}`,
      'stop exit-request',
      'stop exit',
    ]);
    assert.equal(isRunning(worker), false);
  } finally {
    await app.stop();
  }
});

test('SIGTERM without a worker exits with code 0 all the same', async () => {
  const log = path.join(scratch, 'no-worker.log');
  const app = await spawnApp({ env: { TALLOWMERE_TEST_EXIT_LOG: log } });
  try {
    await waitFor(() => logLines(log).then((lines) => lines.includes('start')));
    app.child.kill('SIGTERM');
    assert.deepEqual(await app.exit, { code: 0, signal: null });
    assert.deepEqual(await logLines(log), ['start', 'stop exit-request', 'stop exit']);
  } finally {
    await app.stop();
  }
});

test('plugin:process|restart stops the worker, then starts the program again in place', async () => {
  const log = path.join(scratch, 'restart.log');
  const app = await startApp({
    env: {
      TALLOWMERE_TEST_EXIT_LOG: log,
      TALLOWMERE_TEST_WORKER_CHILD: 'sleep 100',
    },
  });
  let pid;
  try {
    pid = await app.pid();
    const [first] = await waitFor(() => workers(log).then((pids) => pids.length && pids));
    // The call is never answered: the process is replaced first. It is made a moment after this
    // script has returned, so the driver hears back before the program goes.
    await app.execute(
      "setTimeout(() => window.__tallowmereTest.invoke('plugin:process|restart'), 200); return true;",
    );
    const [, second] = await waitFor(() => workers(log).then((pids) => pids.length === 2 && pids), {
      what: 'the restarted program to start its worker',
    });
    assert.deepEqual(await logLines(log), [
      'start',
      `worker ${first}`,
      'stop exit-request',
      'stop exit',
      'start',
      `worker ${second}`,
    ]);
    assert.equal(isRunning(first), false);
    assert.ok(isRunning(pid), 'the program runs on under the same process id');
    assert.ok(isRunning(second));
  } finally {
    if (pid && isRunning(pid)) process.kill(pid, 'SIGTERM');
    await app.quit();
  }
});
