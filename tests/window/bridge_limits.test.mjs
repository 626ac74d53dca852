// What the bridge does with calls a hostile or careless page sends: nesting too deep, text the
// core cannot read, a replaced JSON.stringify, thousands of random calls. The program stays up,
// every call is answered, and the per-run secret stays inside the bridge.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { BridgeRejection, startApp } from './harness.mjs';

const limitText =
  'Refused a bridge message: it is nested deeper than 64 levels or larger than 16 MiB';

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.quit();
});

async function assertAlive() {
  assert.equal(await app.invoke('test_echo', { tag: 'alive' }), 'alive');
}

// A payload nested `depth` levels: the payload object itself, then arrays down to a 0.
const nestedPayloadScript = `
  const nested = (depth) => {
    let value = 0;
    for (let level = 1; level < depth; ++level) value = [value];
    return { tag: value };
  };`;

test('a payload 64 levels deep is answered, a deeper one is refused and the core lives on', async () => {
  const outcomes = await app.executeAsync(
    `${nestedPayloadScript}
     const done = arguments[arguments.length - 1];
     const { invoke } = window.__tallowmereTest;
     const settle = (depth) => invoke('test_echo', nested(depth)).then(
       (value) => { let d = 1; while (Array.isArray(value)) { value = value[0]; ++d; } return 'ok ' + d; },
       (error) => 'error ' + String(error));
     Promise.all([64, 65, 10000, 200000].map(settle)).then(done);`,
  );
  assert.deepEqual(outcomes.slice(0, 3), ['ok 64', `error ${limitText}`, `error ${limitText}`]);
  // The page's own JSON.stringify gives up on 200,000 levels before anything is sent.
  assert.match(outcomes[3], /^error (RangeError: )?Maximum call stack size exceeded/);
  await assertAlive();
});

test('a hand-built message 200,000 levels deep, posted past the bridge, does not end the program', async () => {
  await app.execute(`
    const depth = 200000;
    const text = '{"secret":"guess","page":1,"id":1,"cmd":"test_echo","payload":{"tag":'
      + '['.repeat(depth) + ']'.repeat(depth) + '}}';
    window.webkit.messageHandlers.tallowmere.postMessage(text);
    window.webkit.messageHandlers.tallowmere.postMessage('['.repeat(depth));`);
  await assertAlive();
});

test('a lone surrogate in a subject is read as U+FFFD and the call is answered at once', async () => {
  const started = Date.now();
  await app.invoke('set_reminder', {
    accountId: 'gmail:a@x.test',
    threadId: 'surrogate1',
    wakeAtMs: 4102444800000,
    subject: 'cut \ud83d',
  });
  assert.ok(Date.now() - started < 20_000, 'answered, not left waiting');
  const reminders = await app.invoke('list_reminders');
  const stored = reminders.find((r) => r.thread_id === 'surrogate1');
  assert.equal(stored.subject, 'cut \ufffd');
  assert.equal(
    await app.invoke('test_echo', { tag: ['\udc00x', 'a\ud800\ud800'] }).then(String),
    '\ufffdx,a\ufffd\ufffd',
  );
  await app.invoke('remove_reminder', { threadId: 'surrogate1' });
});

test('a replaced JSON.stringify or Object.prototype.toJSON never sees the secret, and calls still work', async () => {
  const outcome = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    const { invoke } = window.__tallowmereTest;
    const original = JSON.stringify;
    const seen = [];
    const record = (value) => {
      if (value && typeof value === 'object') seen.push(Object.keys(value).join(','));
    };
    JSON.stringify = function (...args) { record(args[0]); return original.apply(this, args); };
    Object.defineProperty(Object.prototype, 'toJSON', {
      configurable: true,
      value: function () { record(this); return this; },
    });
    const restore = () => { JSON.stringify = original; delete Object.prototype.toJSON; };
    invoke('test_echo', { tag: { nested: [1, 'two'] } }).then(
      (value) => { restore(); done({ value, seen }); },
      (error) => { restore(); done({ error: String(error), seen }); });`);
  assert.deepEqual(outcome.value, { nested: [1, 'two'] });
  assert.ok(
    outcome.seen.every((keys) => !keys.split(',').includes('secret')),
    `a replacement saw the secret: ${JSON.stringify(outcome.seen)}`,
  );
});

test('3,000 random calls (unknown names, wrong types, odd strings) are each answered once', async () => {
  const outcome = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    const { invoke } = window.__tallowmereTest;
    let seed = 12345;
    const random = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
    const pick = (list) => list[Math.floor(random() * list.length)];
    // Commands that reach no outside host, open nothing and wait for nothing.
    const names = ['get_client_id', 'list_accounts', 'get_active_account', 'switch_account',
      'is_authenticated', 'get_access_token', 'list_chat', 'create_chat_record', 'rename_chat',
      'delete_chat', 'list_message', 'add_message', 'add_message_parts', 'list_agent_activity',
      'get_agent_config', 'save_agent_config', 'delete_agent_config', 'list_agent_action_item',
      'resolve_agent_action_item', 'dismiss_agent_action_item', 'list_agent_unsubscribe',
      'reject_agent_unsubscribe', 'set_reminder', 'list_reminders', 'remove_reminder', 'test_echo',
      'plugin:app|version', 'plugin:path|resolve_directory', 'plugin:event|unlisten', 'plugin:nope|x',
      'nope', '', 'GET_CLIENT_ID', 'set_reminder\\u0000'];
    const keys = ['accountId', 'threadId', 'wakeAtMs', 'subject', 'title', 'chatId', 'id', 'role',
      'content', 'parts', 'draft', 'tag', 'event', 'eventId', 'directory', 'messageId'];
    const strings = ['', ' ', 'gmail:a@x.test', '\\ud800', '\\udfff', 'a\\ud83d', '\\ud83d\\ude00',
      '\\u0000', '\\u2028', '"quoted"', '\\\\', 'user', 'auto', 'x'.repeat(300), '../x', '%00'];
    const value = (depth) => {
      switch (Math.floor(random() * (depth > 3 ? 6 : 8))) {
        case 0: return pick(strings);
        case 1: return pick([0, -1, 1.5, 2 ** 64, -0, 1e308, 42, Number.MAX_SAFE_INTEGER]);
        case 2: return pick([true, false, null]);
        case 3: return pick(strings) + pick(strings);
        case 4: return Math.floor(random() * 1e15);
        case 5: return pick(strings).split('');
        case 6: return Array.from({ length: Math.floor(random() * 4) }, () => value(depth + 1));
        default: {
          const object = {};
          for (let n = Math.floor(random() * 5); n > 0; --n) object[pick(keys)] = value(depth + 1);
          return object;
        }
      }
    };
    const total = 3000;
    let answered = 0;
    const calls = [];
    for (let n = 0; n < total; ++n) {
      const payload = random() < 0.8 ? value(0) : pick([undefined, [], 'text', 5, null]);
      calls.push(invoke(pick(names), payload).then(() => 'ok', () => 'error').then((kind) => { ++answered; return kind; }));
    }
    const timer = setTimeout(() => done({ answered, timedOut: true }), 60000);
    Promise.all(calls).then((kinds) => {
      clearTimeout(timer);
      done({ answered, ok: kinds.filter((k) => k === 'ok').length });
    });`);
  assert.equal(outcome.timedOut, undefined, `only ${outcome.answered} of 3000 answered`);
  assert.equal(outcome.answered, 3000);
  await assertAlive();
});
