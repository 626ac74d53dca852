// Compares the fake core's own replies with the reply shapes the core declares, part of
// bridge.check.mjs; alone:
//
//   node ui/test/fakeReplies.check.mjs <bridge_description binary>
//
// The fake (ui/test/fakeCore.js) is driven through one session that calls every command it answers
// (`session` below), and each reply it resolves with is held to its row's `reply` shape, the records
// and enumerations taken from the same description. A command the fake answers that the session
// never calls fails the check, so a new body cannot go unchecked. Replies a test scripts with
// reply() are the test's own and are not checked here.
// Prints one line per fault, and exits 1; or one line and exits 0 when every reply fits.
import { pathToFileURL } from 'node:url';
import { fail, printedJson } from './coreOutput.mjs';
import { fakeCoreGlobals } from './fakeCoreControls.mjs';

const describeValue = (value) => (value === undefined ? 'nothing' : JSON.stringify(value));

// Why `value` is not of `shape`, one line per fault, each under the path `at`; none when it fits.
export function shapeFaults(value, shape, { records, enums }, at = 'reply') {
  const book = { records, enums };
  const wrong = (wanted) => [`${at} is ${describeValue(value)}, not ${wanted}`];
  if (typeof shape === 'string') {
    if (shape === 'unknown') return value === undefined ? wrong('a value') : [];
    const type = value === null ? 'null' : typeof value;
    return type === shape ? [] : wrong(shape === 'null' ? 'null' : `a ${shape}`);
  }
  if ('literal' in shape)
    return value === shape.literal ? [] : wrong(JSON.stringify(shape.literal));
  if ('nullable' in shape)
    return value === null ? [] : shapeFaults(value, shape.nullable, book, at);
  if ('array' in shape) {
    if (!Array.isArray(value)) return wrong('an array');
    return value.flatMap((item, index) => shapeFaults(item, shape.array, book, `${at}[${index}]`));
  }
  if ('oneOf' in shape) {
    const fits = shape.oneOf.some((member) => shapeFaults(value, member, book, at).length === 0);
    return fits ? [] : wrong(`one of ${JSON.stringify(shape.oneOf)}`);
  }
  if ('enum' in shape) {
    const names = enums[shape.enum] ?? [];
    return names.includes(value) ? [] : wrong(`a ${shape.enum} (${names.join(', ')})`);
  }
  if ('record' in shape) {
    const fields = records[shape.record];
    if (!fields) return [`${at}: the description has no record ${shape.record}`];
    if (value === null || typeof value !== 'object' || Array.isArray(value))
      return wrong(`a ${shape.record}`);
    const declared = new Set(fields.map((field) => field.key));
    const strays = Object.keys(value)
      .filter((key) => !declared.has(key))
      .map((key) => `${at}.${key} is no member of ${shape.record}`);
    const members = fields.flatMap((field) => {
      if (!Object.hasOwn(value, field.key))
        return field.optional ? [] : [`${at}.${field.key} is missing from ${shape.record}`];
      return shapeFaults(value[field.key], field.shape, book, `${at}.${field.key}`);
    });
    return [...strays, ...members];
  }
  return [`${at}: the shape ${JSON.stringify(shape)} is none the check knows`];
}

const accountId = 'acct-ann';
const ann = {
  id: accountId,
  provider: 'google',
  email: 'ann@example.com',
  name: 'Ann',
  picture: 'https://example.com/ann.png',
};
const draft = {
  accessScope: 'inbox',
  includedLabelIds: [' INBOX '],
  excludedLabelIds: [],
  capabilities: ['archive'],
  checkFrequency: 'manual',
  providerId: 'codex',
  allowAgentRuleManagement: true,
  rules: [{ id: 'r1', text: ' Keep receipts ' }],
};

// One session over the fake: each step a command and its arguments (or a function of the replies
// so far, by command), with `before` to set the fake up for it.
const session = [
  { cmd: 'list_accounts' },
  { cmd: 'get_active_account' },
  { cmd: 'switch_account', args: { accountId } },
  { cmd: 'start_auth_flow', args: { codeVerifier: 'verifier', codeChallenge: 'challenge' } },
  { cmd: 'get_access_token', args: { accountId } },
  { cmd: 'check_storage_space', args: { bytes: 1024 } },
  {
    cmd: 'set_reminder',
    args: { accountId, threadId: 't1', wakeAtMs: 1_800_000_000_000, subject: 'Lunch' },
  },
  { cmd: 'start_reminder_checker' },
  { cmd: 'get_agent_config', args: { accountId } },
  { cmd: 'save_agent_config', args: { accountId, draft } },
  { cmd: 'get_agent_config', args: { accountId } },
  { cmd: 'delete_agent_config', args: { accountId } },
  { cmd: 'list_ollama_models' },
  { cmd: 'list_agent_runtime_tools', args: { accountId } },
  { cmd: 'respond_agent_tool_approval', args: { requestId: 'req-1', approved: true } },
  { cmd: 'create_chat_record', args: { accountId, title: ' Plans ' } },
  { cmd: 'create_chat_record', args: { accountId } },
  { cmd: 'list_chat', args: { accountId } },
  {
    cmd: 'rename_chat',
    args: (replies) => ({ accountId, chatId: replies.create_chat_record.id, title: 'Trips' }),
  },
  { cmd: 'list_message', args: (replies) => ({ accountId, chatId: replies.rename_chat.id }) },
  { cmd: 'run_agent_turn', args: { accountId, content: 'Hello' } },
  {
    cmd: 'cancel_agent_turn',
    args: (replies) => ({ accountId, chatId: replies.rename_chat.id }),
  },
  { cmd: 'delete_chat', args: (replies) => ({ accountId, chatId: replies.rename_chat.id }) },
  { cmd: 'plugin:app|version' },
  { cmd: 'plugin:event|listen', args: { event: 'auth-complete', handler: 1 } },
  {
    cmd: 'plugin:event|unlisten',
    args: (replies) => ({ event: 'auth-complete', eventId: replies['plugin:event|listen'] }),
  },
  { cmd: 'plugin:updater|check' },
  {
    cmd: 'plugin:updater|check',
    before: (fake) =>
      fake.update({ manifest: { version: '0.2.0', body: 'Faster lists' }, chunks: [4, 4] }),
  },
  {
    cmd: 'plugin:updater|install',
    args: (replies) => ({ rid: replies['plugin:updater|check'].rid }),
  },
  {
    cmd: 'plugin:updater|download',
    args: (replies) => ({ rid: replies['plugin:updater|check'].rid, onEvent: '__CHANNEL__:7' }),
  },
  {
    cmd: 'plugin:updater|download_and_install',
    args: (replies) => ({ rid: replies['plugin:updater|check'].rid, onEvent: '__CHANNEL__:8' }),
  },
  {
    cmd: 'plugin:resources|close',
    args: (replies) => ({ rid: replies['plugin:updater|check'].rid }),
  },
  {
    cmd: 'plugin:process|restart',
    // Unset, the restart never answers, as the program restarts.
    before: (fake) => fake.update({ restartFails: 'Restart failed' }),
  },
  { cmd: 'plugin:event|emit', args: { event: 'auth-complete' } },
  { cmd: 'plugin:event|emit_to', args: { event: 'auth-complete' } },
  { cmd: 'logout', args: { accountId } },
  { cmd: 'get_active_account' },
];

// The check's outcome for the printed description: {ok, message}.
export async function checkFakeReplies(description, steps = session) {
  const globals = fakeCoreGlobals();
  const fake = globals.__fake;
  fake.reset({ accounts: [ann] });
  const rows = new Map(description.commands.map((row) => [row.name, row]));
  const book = { records: description.records, enums: description.enums };
  const replies = {};
  const faults = [];
  let checked = 0;
  for (const step of steps) {
    step.before?.(fake);
    const args = typeof step.args === 'function' ? step.args(replies) : step.args;
    let reply;
    try {
      reply = await globals.__TALLOWMERE__.invoke(step.cmd, args);
    } catch {
      continue; // a refusal has no reply to hold to the shape
    }
    replies[step.cmd] = reply;
    const row = rows.get(step.cmd);
    if (!row) {
      faults.push(`${step.cmd}: the fake answers it, the core has no such command`);
      continue;
    }
    checked += 1;
    for (const fault of shapeFaults(reply, row.reply, book)) faults.push(`${step.cmd}: ${fault}`);
  }
  const called = new Set(steps.map((step) => step.cmd));
  for (const cmd of Object.keys(fake.commandArgs()))
    if (!called.has(cmd))
      faults.push(
        `${cmd}: the fake answers it, the session in fakeReplies.check.mjs never calls it`,
      );
  if (faults.length)
    return {
      ok: false,
      message: `fakeReplies: the fake core's replies stray from the core's shapes:\n  ${faults.join('\n  ')}`,
    };
  return {
    ok: true,
    message: `fakeReplies: the fake core's ${checked} replies over ${called.size} commands fit the shapes the core declares`,
  };
}

async function main(binary) {
  if (!binary) fail('fakeReplies: usage: node fakeReplies.check.mjs <bridge_description binary>');
  const { ok, message } = await checkFakeReplies(printedJson('fakeReplies', binary, 'description'));
  if (!ok) fail(message);
  console.log(message);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href)
  await main(process.argv[2]);
