// The invoke bridge end to end: names, answers reaching their own callers, and events in order.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { BridgeRejection, startApp, waitFor } from './harness.mjs';

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.quit();
});

test('unknown and case-altered names are refused with "Command {} not found"', async () => {
  const names = [
    'Logout',
    'get_client_id ',
    ' get_client_id',
    'GET_CLIENT_ID',
    'get_client_i',
    'get_client_idd',
    'nope',
    '',
    'get_client_id\u0000',
    'pluginapp|version',
  ];
  for (const name of names) {
    await assert.rejects(
      app.invoke(name, {}),
      new BridgeRejection(`Command ${name} not found`),
      name,
    );
  }
});

test('shell commands outside the grant are refused by the permission check', async () => {
  for (const name of [
    'plugin:window|set_title',
    'plugin:process|exit',
    'plugin:http|fetch',
    'plugin:app|version|x',
  ]) {
    await assert.rejects(
      app.invoke(name, {}),
      new BridgeRejection(`Command ${name} not allowed by ACL`),
      name,
    );
  }
  await assert.rejects(
    app.invoke('plugin:window|title'),
    new BridgeRejection('plugin:window|title is not supported on this platform'),
  );
});

test('two async calls answered in reverse order reach their own callers', async () => {
  const outcome = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    const { invoke } = window.__tallowmereTest;
    const finished = [];
    const slow = invoke('test_delayed_echo', { delayMs: 400, tag: { call: 'slow' } })
      .then((value) => { finished.push('slow'); return value; });
    const fast = invoke('test_delayed_echo', { delayMs: 10, tag: { call: 'fast' } })
      .then((value) => { finished.push('fast'); return value; });
    Promise.all([slow, fast]).then(([slowValue, fastValue]) => done({ finished, slowValue, fastValue }),
      (error) => done({ error: String(error) }));`);
  assert.deepEqual(outcome, {
    finished: ['fast', 'slow'],
    slowValue: { call: 'slow' },
    fastValue: { call: 'fast' },
  });
});

test('sync calls are answered in the order they were made', async () => {
  const answers = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    const { invoke } = window.__tallowmereTest;
    const order = [];
    const calls = Array.from({ length: 50 }, (_, i) => invoke('test_echo', { tag: i }).then((v) => order.push(v)));
    Promise.all(calls).then(() => done(order), (error) => done(String(error)));`);
  assert.deepEqual(
    answers,
    Array.from({ length: 50 }, (_, i) => i),
  );
});

test('payloads arrive as sent: JSON values as JSON, typed arrays as raw bytes', async () => {
  const tag = {
    text: 'é ✓ \u2028 "quoted" </script>',
    n: -5,
    big: 2 ** 53,
    list: [null, true, 1.5],
    nested: { b: 1, a: 2 },
  };
  assert.deepEqual(await app.invoke('test_echo', { tag }), tag);
  const rejected = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__tallowmereTest.invoke('test_echo', new Uint8Array([1, 2, 3])).then(
      (value) => done({ value }), (error) => done({ error: error.message, kind: error.kind }));`);
  assert.deepEqual(rejected, {
    error:
      'invalid args `tag` for command `test_echo`: command test_echo expected a value for key tag but the IPC call used a bytes payload',
    kind: null,
  });
  const clientId = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__tallowmereTest.invoke('get_client_id', new Uint8Array([0, 255]).buffer).then(
      (value) => done({ value }), (error) => done({ error }));`);
  assert.equal(typeof clientId.value, 'string');
});

test('1,000 events arrive in order, all before the answer of the call that sent them', async () => {
  const outcome = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    const { invoke, listen } = window.__tallowmereTest;
    const seen = [];
    listen('e2e-tick', (payload) => seen.push(payload.n)).then(async (unlisten) => {
      await invoke('test_emit_events', { event: 'e2e-tick', count: 1000 });
      const atAnswer = seen.length;
      unlisten();
      await invoke('test_emit_events', { event: 'e2e-tick', count: 5 });
      done({ atAnswer, seen });
    }).catch((error) => done({ error: String(error) }));`);
  assert.equal(outcome.atAnswer, 1000);
  assert.deepEqual(
    outcome.seen,
    Array.from({ length: 1000 }, (_, i) => i),
  );
});

test('an event reaches only the listeners of its name', async () => {
  const outcome = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    const { invoke, listen } = window.__tallowmereTest;
    const seen = [];
    Promise.all([listen('e2e-a', (p) => seen.push('a' + p.n)), listen('e2e-b', (p) => seen.push('b' + p.n))])
      .then(async (unlisteners) => {
        await invoke('test_emit_events', { event: 'e2e-b', count: 2 });
        unlisteners.forEach((unlisten) => unlisten());
        done(seen);
      }).catch((error) => done(String(error)));`);
  assert.deepEqual(outcome, ['b0', 'b1']);
});

test('a reload forgets the listeners of the page before it', async () => {
  await app.execute(`
    window.__tallowmereTest.listen('e2e-reload', () => {});`);
  await app.refresh();
  await waitFor(() => app.execute('return typeof window.__tallowmereTest === "object";'));
  const outcome = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    const seen = [];
    // The new page's first callback gets the id the old page's handler had.
    window.__TALLOWMERE__.transformCallback((data) => seen.push(data));
    window.__tallowmereTest.invoke('test_emit_events', { event: 'e2e-reload', count: 3 })
      .then(() => done(seen), (error) => done(String(error)));`);
  assert.deepEqual(outcome, []);
});
