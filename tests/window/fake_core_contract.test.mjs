// The page's fake core (ui/test/fakeCore.js, which the page's own tests run against) rejects a bad
// call with the very text and error kind the real core gives: each call below goes to this build's core through
// the real window and to the fake, loaded here in a context of its own, and both must refuse it
// alike. The window's keyring session and data folder are fresh, so no account exists. Every
// command the fake reads arguments for has a call here.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

import { BridgeRejection, agentConfigDraft, startApp } from './harness.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const reminder = { accountId: 'gmail:nobody@example.com', threadId: 't1', subject: 'Lunch' };
const draft = agentConfigDraft({
  includedLabelIds: ['INBOX'],
  checkFrequency: 'daily',
  providerId: 'codex',
});
const { rules: _rules, ...draftWithoutRules } = draft;
const saveArgs = (fields) => ({ accountId: 'gmail:nobody@example.com', ...fields });

const calls = [
  ['an unknown command', 'no_such_command', {}],
  ['an unknown plugin command', 'plugin:no_such|thing', {}],
  ['a missing key', 'logout', {}],
  ['a key spelt otherwise', 'logout', { account_id: 'gmail:nobody@example.com' }],
  ['a list instead of a map', 'logout', ['gmail:nobody@example.com']],
  ['an integer for a string', 'switch_account', { accountId: 5 }],
  ['null for a string', 'switch_account', { accountId: null }],
  ['a list for a string', 'get_access_token', { accountId: ['a'] }],
  ['a map for a string', 'logout', { accountId: {} }],
  ['the second key missing', 'start_auth_flow', { codeVerifier: 'v' }],
  ['two bad keys (the first counts)', 'start_auth_flow', { codeVerifier: 1, codeChallenge: 2 }],
  ['a negative count', 'set_reminder', { ...reminder, wakeAtMs: -1 }],
  ['a fraction for a count', 'set_reminder', { ...reminder, wakeAtMs: 1.5 }],
  ['a count beyond 64 bits', 'set_reminder', { ...reminder, wakeAtMs: 1e21 }],
  ['a boolean for a count', 'set_reminder', { ...reminder, wakeAtMs: true }],
  ['a string to quote', 'set_reminder', { ...reminder, wakeAtMs: 'soon "now"\\\n\t\u0001' }],
  ['a plugin argument of the wrong type', 'plugin:event|listen', { event: 'x', handler: 'h' }],
  ['a plugin argument missing', 'plugin:event|unlisten', { event: 'x' }],
  ['a granted plugin command without a body', 'plugin:event|emit', { event: 'x', payload: null }],
  ['a resource to close', 'plugin:resources|close', { rid: 1 }],
  ['an install without its update', 'plugin:updater|install', {}],
  [
    'a download of no update',
    'plugin:updater|download_and_install',
    { rid: 9, onEvent: '__CHANNEL__:1' },
  ],
  ['a download without a channel', 'plugin:updater|download', { rid: 9, onEvent: 'x' }],
  ['an unknown account to switch to', 'switch_account', { accountId: 'gmail:nobody@example.com' }],
  ['a token of an unknown account', 'get_access_token', { accountId: 'gmail:nobody@example.com' }],
  [
    'a renewal for an unknown account',
    'get_access_token',
    { accountId: 'gmail:nobody@example.com', refusedToken: 'refused' },
  ],
  [
    'the tools of an unconfigured account',
    'list_agent_runtime_tools',
    { accountId: 'gmail:nobody@example.com' },
  ],
  ['the tools without an account', 'list_agent_runtime_tools', {}],
  ['an approval answer without its request', 'respond_agent_tool_approval', { approved: true }],
  [
    'a string for a boolean',
    'respond_agent_tool_approval',
    { requestId: 'approval_1', approved: 'yes' },
  ],
  [
    'null for a boolean',
    'respond_agent_tool_approval',
    { requestId: 'approval_1', approved: null },
  ],
  [
    'an answer to no waiting call',
    'respond_agent_tool_approval',
    { requestId: 'approval_1', approved: false, arguments: { text: 'x' } },
  ],
  ['a chat title of blanks', 'rename_chat', { accountId: 'a', chatId: 'c', title: ' \t ' }],
  ['a chat without its id', 'delete_chat', { accountId: 'a' }],
  ['an integer for an optional title', 'create_chat_record', { accountId: 'a', title: 5 }],
  ['a configuration without its account', 'get_agent_config', {}],
  ['a save without a draft', 'save_agent_config', saveArgs({})],
  ['a draft that is not a map', 'save_agent_config', saveArgs({ draft: 'all' })],
  ['a draft without rules', 'save_agent_config', saveArgs({ draft: draftWithoutRules })],
  [
    'a rule without its id',
    'save_agent_config',
    saveArgs({ draft: { ...draft, rules: [{ text: 'Archive receipts' }] } }),
  ],
  ['a negative size to make room for', 'check_storage_space', { bytes: -1 }],
  ['a configuration removal without its account', 'delete_agent_config', {}],
  ["an integer for the chats' account", 'list_chat', { accountId: 1 }],
  ['messages without their chat', 'list_message', { accountId: 'a' }],
  ['a turn without its text', 'run_agent_turn', { accountId: 'a', chatId: null }],
  [
    'an approval mode the core has not',
    'run_agent_turn',
    { accountId: 'a', content: 'x', approvalMode: 'always' },
  ],
  ['a cancel without its chat', 'cancel_agent_turn', { accountId: 'a' }],
];

let app;
let fakeCore;
let fakeControls;
before(async () => {
  const fakeWindow = {};
  vm.runInNewContext(await readFile(path.join(repo, 'ui/test/fakeCore.js'), 'utf8'), {
    window: fakeWindow,
  });
  fakeCore = fakeWindow.__TALLOWMERE__;
  fakeControls = fakeWindow.__fake;
  app = await startApp();
});

// A command the fake reads arguments for has refusals to copy: at least one call here holds them
// to the core's.
test('every command the fake core reads arguments for has a case here', () => {
  const covered = new Set(calls.map(([, cmd]) => cmd));
  const uncovered = Object.entries(fakeControls.commandArgs())
    .filter(([cmd, args]) => args.length > 0 && !covered.has(cmd))
    .map(([cmd]) => cmd);
  assert.deepEqual(uncovered, [], `commands of the fake with no refusal compared: ${uncovered}`);
});
after(async () => {
  await app?.quit();
});

// The rejection's text and kind, or a failure naming the answer when the call was not refused. The
// core's comes through the page's bridge (a BridgeRejection), the fake's as the injected bridge
// rejects: {message, kind}.
async function rejection(call) {
  try {
    const value = await call();
    return `[answered ${JSON.stringify(value)}]`;
  } catch (reason) {
    const known =
      reason instanceof BridgeRejection || (typeof reason === 'object' && reason !== null);
    return known ? `${reason.message} (kind ${reason.kind})` : reason;
  }
}

for (const [what, cmd, args] of calls) {
  test(`${what}: ${cmd} is refused alike by the core and the fake`, async () => {
    const core = await rejection(() => app.invoke(cmd, args));
    const fake = await rejection(() => fakeCore.invoke(cmd, args));
    assert.ok(!core.startsWith('[answered'), `the core answered: ${core}`);
    assert.equal(fake, core);
  });
}
