// The agent chat in the real window, on the shared mail stand-ins. A local-model turn through the
// real worker script and the fake Ollama: a sent message shows "Thinking" until the streamed text
// replaces it; the thread the agent archives leaves the mail list at once; the rule it proposes is
// edited and approved from its card and lands in the agent configuration; the tool tiles show
// initials when the favicon origin is dead; a reload shows the stored transcript; in Full access a
// trash call carrying an argument nested 70 deep never reaches Gmail and its card shows the
// refusal; with Trash off a trash call's row names why, after the turn and after a reload. Turns
// played by
// the scripted model of test-hook builds: Stop then resend in one chat completes the second turn,
// and two files set on the file field at once go out with the message.
//
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fake_google.
// Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  agentConfigDraft,
  closedPort,
  elementKey,
  keys,
  signedInApp,
  waitFor,
} from './harness.mjs';

const archivedThread = '18c0a1b2c3d4e501';
const keptThread = '18c0a1b2c3d4e502';
const editedRule = 'Archive lunch invitations from Alice';

const say = (message, done = false) => ({
  line: { message: { role: 'assistant', content: '', ...message }, done },
});
const call = (id, name, args) => say({ tool_calls: [{ id, function: { name, arguments: args } }] });
const scenario = {
  rounds: [
    {
      chunks: [
        say({ thinking: 'The lunch mail can go.' }),
        say({ content: 'Archiving the lunch mail. ' }),
        call('call_1', 'gmail_archive_thread', { threadId: archivedThread }),
        say({}, true),
      ],
    },
    {
      chunks: [
        call('call_2', 'create_rule', { text: 'Archive lunch mail', reason: 'You asked me to' }),
        say({}, true),
      ],
    },
    { chunks: [say({ content: 'Done: archived and rule added.' }), say({}, true)] },
  ],
};

// Past the 64 levels the store keeps: one number inside `levels` arrays.
function nested(levels) {
  let value = 1;
  for (let level = 0; level < levels; level += 1) value = [value];
  return value;
}

const refusedTrash = {
  rounds: [
    {
      chunks: [
        say({ content: 'Trashing the other mail. ' }),
        call('call_3', 'gmail_trash_thread', { threadId: keptThread, extra: nested(70) }),
        say({}, true),
      ],
    },
    { chunks: [say({ content: 'The trash was refused.' }), say({}, true)] },
  ],
};
const refusal = 'Refused the gmail_trash_thread call: `extra` is nested deeper than 64 levels.';

// The model asks for a tool the settings keep from it.
const trashOff = {
  rounds: [
    { chunks: [call('call_4', 'gmail_trash_thread', { threadId: keptThread }), say({}, true)] },
    { chunks: [say({ content: 'Trash is not mine to use.' }), say({}, true)] },
  ],
};
const trashOffReason =
  "The agent may not move mail to the trash: that is turned off in the agent's settings.";

const agentDraft = agentConfigDraft({
  includedLabelIds: ['INBOX'],
  excludedLabelIds: ['TRASH', 'SPAM'],
  capabilities: ['read', 'archive'],
  providerId: 'ollama',
  ollamaModel: 'qwen3:8b',
});

let session;
let scratch;
let fakes;
let ollama;
let app;
let accountId;

// Whether the mail list shows a row of the thread.
const threadRowShown = (threadId) =>
  app.execute(
    `return [...document.querySelectorAll('[data-thread-id]')].some(
       (row) => row.dataset.threadId === arguments[0]);`,
    [threadId],
  );

const transcriptText = () =>
  app.execute('return document.querySelector(".agent-chat-transcript")?.innerText ?? "";');

describe('a local-model turn through the worker', () => {
  before(async () => {
    session = await signedInApp({
      scratchPrefix: 'tallowmere-chat-',
      account: { email: 'me@example.com', name: 'Me Example' },
      ollama: true,
      env: { TALLOWMERE_FAVICON_ORIGIN: `http://127.0.0.1:${await closedPort()}` },
      size: { width: 1600, height: 1000 },
    });
    ({ app, fakes, ollama, accountId } = session);
    assert.equal(accountId, 'gmail:me@example.com');
    await app.invoke('save_agent_config', { accountId, draft: agentDraft });
    ollama.setScenario(scenario);
  });

  after(() => session?.stop());

  test('a turn streams, archives at once, and takes an edited rule from its card', async () => {
    await app.execute(
      `window.__mailboxMutations = [];
    window.__tallowmereFlows.attachMailbox(arguments[0], (m) => window.__mailboxMutations.push(m));
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) =>
      window.__violations.push(e.violatedDirective + ': ' + e.blockedURI));`,
      [accountId],
    );
    await app.pressSidebar('Inbox');
    await waitFor(() => threadRowShown(archivedThread), { what: 'the lunch thread in the list' });
    await app.press('button', 'New chat');
    const field = await waitFor(() => app.named('textarea', 'Message'), {
      what: 'the message field',
    });
    await app.sendKeys(field, 'Tidy up the lunch mail');
    await app.sendKeys(field, keys.enter);
    await waitFor(async () => (await transcriptText()).includes('Archiving the lunch mail.'), {
      timeout: 30_000,
      what: 'the streamed text',
    });
    assert.equal(
      await app.execute('return document.querySelector(".agent-status-line") === null;'),
      true,
      'the streamed text replaced "Thinking"',
    );

    const mutations = await waitFor(
      async () => {
        const seen = await app.execute('return window.__mailboxMutations;');
        return seen.length > 0 ? seen : null;
      },
      { timeout: 30_000, what: 'the archive to reach the mail views' },
    );
    assert.deepEqual(mutations, [{ kind: 'archiveThread', threadId: archivedThread }]);
    await waitFor(async () => !(await threadRowShown(archivedThread)), {
      what: 'the archived thread to leave the list',
    });
    assert.equal(await threadRowShown('18c0a1b2c3d4e502'), true, 'the other threads stay');

    await waitFor(() => app.named('[aria-label="Rule proposal"] button', 'Edit'), {
      timeout: 30_000,
      what: 'the rule card',
    });
    await app.press('[aria-label="Rule proposal"] button', 'Edit');
    const area = await waitFor(() => app.named('textarea', 'Rule text'), { what: 'the rule text' });
    // Cleared with keys: WebDriver's clear sets the value behind React's back, and any redraw of
    // the card before the typing puts the proposed text back.
    await app.sendKeys(area, `${keys.control}a${keys.releaseAll}${keys.backspace}`);
    await app.sendKeys(area, `  ${editedRule}  `);
    await app.press('[aria-label="Rule proposal"] button', 'Approve');
    await waitFor(async () => (await transcriptText()).includes('Done: archived and rule added.'), {
      timeout: 30_000,
      what: 'the stored answer',
    });
    // The archive's card names the thread by what the page knows of it, not by its id alone.
    await waitFor(async () => (await transcriptText()).includes('Lunch on Friday?'), {
      what: "the archived thread's subject on its card",
    });
    const rules = (await app.invoke('get_agent_config', { accountId })).rules.map((r) => r.text);
    assert.deepEqual(rules, [editedRule]);

    // The dead favicon origin leaves initials on every tool tile, and nothing broke the policy.
    const tiles = await app.execute('return document.querySelectorAll(".agent-tool-icon").length;');
    assert.ok(tiles > 0, 'tool tiles are drawn');
    await waitFor(
      async () =>
        (await app.execute(
          `return [...document.querySelectorAll('.agent-tool-icon')].every(
           (tile) => tile.querySelector('img') === null);`,
        )) === true,
      { what: 'initials on every tile' },
    );
    assert.deepEqual(await app.execute('return window.__violations;'), []);
    await app.screenshot('chat-panel-turn.png');
  });

  test('Copy message puts the reply on the X clipboard', async () => {
    const copied = await app.execute(
      `const rows = [...document.querySelectorAll('.agent-text-message[data-role=assistant]')];
     return rows.at(-1)?.querySelector('.agent-copy-button') ?? null;`,
    );
    await app.click(copied[elementKey]);
    await waitFor(() => app.named('.agent-copy-button', 'Copied'), { what: 'the Copied mark' });
    const clipboard = execFileSync('xclip', ['-o', '-selection', 'clipboard'], {
      encoding: 'utf8',
    });
    assert.equal(clipboard, 'Done: archived and rule added.');
  });

  test('a reload shows the stored transcript of the chat', async () => {
    const [chat] = await app.invoke('list_chat', { accountId });
    const stored = await app.invoke('list_message', { accountId, chatId: chat.id });
    assert.ok(stored.some((message) => message.content === 'Done: archived and rule added.'));
    await app.refresh();
    await app.press('.chat-nav-item button.nav-item-main', chat.title);
    await waitFor(async () => (await transcriptText()).includes('Done: archived and rule added.'), {
      timeout: 30_000,
      what: 'the stored transcript',
    });
    assert.match(await transcriptText(), /Tidy up the lunch mail/);
  });

  test('in Full access a trash call outside its schema is refused before Gmail sees it', async () => {
    await app.invoke('save_agent_config', {
      accountId,
      draft: { ...agentDraft, capabilities: ['read', 'archive', 'trash'] },
    });
    const token = await app.invoke('get_access_token', { accountId });
    await fakes.gmail.control('DELETE', '/_fake/log', undefined, token);
    ollama.setScenario(refusedTrash);

    await app.press('button', 'New chat');
    assert.equal(
      await app.execute('return document.querySelector(".agent-mode-picker")?.textContent;'),
      'Full access',
    );
    const field = await waitFor(() => app.named('textarea', 'Message'), {
      what: 'the message field',
    });
    await app.sendKeys(field, 'Trash the other mail');
    await app.sendKeys(field, keys.enter);
    await waitFor(async () => (await transcriptText()).includes('The trash was refused.'), {
      timeout: 30_000,
      what: 'the answer after the refusal',
    });

    const log = await fakes.gmail.control('GET', '/_fake/log', undefined, token);
    assert.deepEqual(
      log.filter((entry) => entry.path.includes(keptThread)).map((entry) => entry.path),
      [],
      'Gmail heard nothing of the thread',
    );

    // Opened from the script each time round: the transcript may redraw once the turn is stored.
    await waitFor(
      async () =>
        (
          await app.execute(
            `const card = document.querySelector('.agent-tool-card[data-status=failed]');
             const head = card?.querySelector('.agent-tool-card-head');
             if (head && head.getAttribute('aria-expanded') !== 'true') head.click();
             return card?.textContent ?? '';`,
          )
        ).includes(refusal),
      { what: 'the refusal on the failed card' },
    );

    const chats = await app.invoke('list_chat', { accountId });
    const chat = chats.find((c) => c.title === 'Trash the other mail');
    const stored = await app.invoke('list_message', { accountId, chatId: chat.id });
    const parts = stored.filter((m) => m.role === 'tool').map((m) => m.parts[0]);
    assert.deepEqual(
      parts.map((part) => [part.tool, part.status, part.output]),
      [['gmail_trash_thread', 'failed', refusal]],
    );
  });

  test('with Trash off the trash row names why and stays after the turn and a reopening', async () => {
    await app.invoke('save_agent_config', { accountId, draft: agentDraft });
    ollama.setScenario(trashOff);
    await app.press('button', 'New chat');
    const field = await waitFor(() => app.named('textarea', 'Message'), {
      what: 'the message field',
    });
    await app.sendKeys(field, 'Bin the other mail');
    await app.sendKeys(field, keys.enter);
    const reasonShown = () =>
      app.execute(
        `return document.querySelector('.agent-tool-card[data-status=failed] .agent-tool-card-reason')
           ?.textContent ?? null;`,
      );
    await waitFor(async () => (await transcriptText()).includes('Trash is not mine to use.'), {
      timeout: 30_000,
      what: 'the answer after the refusal',
    });
    // The turn's end loads the stored transcript: the row is still there, with its reason.
    await waitFor(async () => (await reasonShown()) === trashOffReason, {
      what: 'the reason on the failed trash row after the turn',
    });
    const chat = (await app.invoke('list_chat', { accountId })).find(
      (c) => c.title === 'Bin the other mail',
    );
    await app.refresh();
    await app.press('.chat-nav-item button.nav-item-main', chat.title);
    await waitFor(async () => (await reasonShown()) === trashOffReason, {
      timeout: 30_000,
      what: 'the reason on the failed trash row once the chat is opened again',
    });
    const stored = await app.invoke('list_message', { accountId, chatId: chat.id });
    assert.deepEqual(
      stored.filter((m) => m.role === 'tool').map((m) => [m.parts[0].tool, m.parts[0].status]),
      [['gmail_trash_thread', 'failed']],
    );
    await app.screenshot('chat-panel-trash-off.png');
  });
});

// Two text files for the file field; one has a name WebKit knows no type for.
const files = [
  { name: 'notes.txt', text: 'Buy milk', type: 'text/plain' },
  { name: 'plan.tallowmere-plan', text: '# Plan\nShip it', type: 'unknown' },
];
const withFiles = [
  'Read these',
  '',
  'Attached files:',
  '',
  files
    .map(
      (file, index) =>
        `Attachment ${index + 1}: ${file.name}\nType: ${file.type}\nSize: ${Buffer.byteLength(file.text)} B\n\n${file.text}`,
    )
    .join('\n\n---\n\n'),
].join('\n');

const turnScript = {
  'Hold on': [
    { step: 'text', text: 'Working' },
    // The turn winds down for a while after the Stop, so "Stopping…" can be seen.
    { step: 'wait_cancel', after_ms: 1500 },
  ],
  'Go again': [{ step: 'text', text: 'Second answer' }],
  [withFiles]: [{ step: 'text', text: 'Both files read.' }],
};

describe('turns played by the scripted model', () => {
  before(async () => {
    session = await signedInApp({
      scratchPrefix: 'tallowmere-chat-scripted-',
      // Another account than the first part's, which the shared keyring still holds.
      account: { email: 'second@example.com', name: 'Second Example' },
      async prepare({ scratch: folder }) {
        const scriptFile = path.join(folder, 'turns.json');
        await writeFile(scriptFile, JSON.stringify(turnScript));
        for (const file of files) await writeFile(path.join(folder, file.name), file.text);
        return { TALLOWMERE_TEST_TURN_SCRIPT: scriptFile };
      },
      size: { width: 1600, height: 1000 },
      agent: {
        includedLabelIds: ['INBOX'],
        providerId: 'codex',
        allowAgentRuleManagement: false,
      },
    });
    ({ app, fakes, scratch, accountId } = session);
  });

  after(() => session?.stop());

  const messageField = () => waitFor(() => app.named('textarea', 'Message'), { what: 'the field' });
  const sendButton = () => waitFor(() => app.named('button', 'Send'), { what: 'the Send button' });

  test('Stop then resend in the same chat completes the second turn', async () => {
    await app.press('button', 'New chat');
    await app.sendKeys(await messageField(), 'Hold on');
    await app.sendKeys(await messageField(), keys.enter);
    await waitFor(async () => (await transcriptText()).includes('Working'), {
      timeout: 30_000,
      what: 'the first turn to stream',
    });
    await app.press('button', 'Stop');
    const stopping = await waitFor(() => app.named('button', 'Stopping…'), { what: '"Stopping…"' });
    assert.equal(
      await app.execute('return arguments[0].disabled;', [{ [elementKey]: stopping }]),
      true,
    );
    // The Stop settles once the cancelled turn has wound down; then the chat takes a new message.
    await sendButton();
    await app.sendKeys(await messageField(), 'Go again');
    await app.sendKeys(await messageField(), keys.enter);
    await waitFor(async () => (await transcriptText()).includes('Second answer'), {
      timeout: 30_000,
      what: 'the second answer',
    });
    await sendButton();
    assert.equal(await app.named('button', 'Stop'), null, 'no turn is left running');
    assert.equal(
      await app.execute('return document.querySelector(".agent-status-line") === null;'),
      true,
    );

    const [chat] = await app.invoke('list_chat', { accountId });
    const stored = await app.invoke('list_message', { accountId, chatId: chat.id });
    assert.deepEqual(
      stored.filter((message) => message.role === 'user').map((message) => message.content),
      ['Hold on', 'Go again'],
    );
    assert.equal(stored.at(-1).content, 'Second answer');
  });

  test('two files set on the file field at once go out with the message', async () => {
    await app.press('button', 'New chat');
    const input = await app.findElement('input[type=file]');
    await app.sendKeys(input, files.map((file) => path.join(scratch, file.name)).join('\n'));
    for (const file of files)
      await waitFor(() => app.named('.agent-attachment-chip button', `Remove ${file.name}`), {
        what: `the chip of ${file.name}`,
      });
    await app.sendKeys(await messageField(), 'Read these');
    await app.sendKeys(await messageField(), keys.enter);
    await waitFor(async () => (await transcriptText()).includes('Both files read.'), {
      timeout: 30_000,
      what: 'the answer to the files',
    });
    assert.equal(
      await app.execute('return document.querySelectorAll(".agent-attachment-chip").length;'),
      0,
    );
  });
});
