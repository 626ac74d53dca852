// An agent tool call from the real page, through the bridge: a rule proposal waits for the user's
// approval, the answer edits its text, and the rule, the chat and the activity log show the edit.
// The data key lives in the Secret Service, so this needs a session bus with an unlocked keyring
// (tests/run-with-keyring.sh provides one); without one it is skipped.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { BridgeRejection, noKeyring, startApp, waitFor } from './harness.mjs';

const accountId = 'gmail:e2e@example.com';

let app;
before(async () => {
  if (!noKeyring) app = await startApp();
});
after(async () => {
  await app?.quit();
});

const eventsOf = async (type) => (await app.agentEvents()).filter((event) => event.type === type);

test(
  'a proposed rule waits for approval and is created with the text the user edited',
  { skip: noKeyring },
  async () => {
    await app.saveAgentConfig(accountId, { providerId: 'codex' });
    const chat = await app.invoke('create_chat_record', { accountId });
    const message = await app.invoke('add_message', {
      accountId,
      chatId: chat.id,
      role: 'user',
      content: 'Keep replies short',
    });
    assert.equal(await app.listenToAgentEvents(), null);

    await app.startCall('execute_agent_runtime_tool', {
      accountId,
      chatId: chat.id,
      userMessageId: message.id,
      toolName: 'create_rule',
      approvalMode: 'auto',
      arguments: { text: 'Be brief' },
    });
    const [request] = await waitFor(
      async () => {
        const requests = await eventsOf('toolApprovalRequested');
        return requests.length > 0 && requests;
      },
      { what: 'the approval request' },
    );
    assert.equal(request.chatId, chat.id);
    assert.equal(request.tool, 'create_rule');
    assert.match(request.requestId, /^approval_\d+_[0-9a-f]{16}$/);
    const { proposalId } = request.arguments;
    assert.match(proposalId, /^ruleprop_\d+_[0-9a-f]{16}$/);

    const waiting = await app.invoke('list_message', { accountId, chatId: chat.id });
    assert.deepEqual(
      waiting.filter((m) => m.role === 'tool').map((m) => m.parts[0].status),
      ['approval_required'],
    );

    assert.equal(
      await app.invoke('respond_agent_tool_approval', {
        requestId: request.requestId,
        approved: true,
        arguments: { text: 'Be brief, always', proposalId },
      }),
      null,
    );
    const outcome = await app.settleCall();
    assert.equal(outcome.ok, true, outcome.error);
    const created = JSON.parse(outcome.value);
    assert.match(created.ruleId, /^rule_\d+_[0-9a-f]{16}$/);
    // Compared as the page received the text: the core writes the keys sorted.
    assert.equal(
      outcome.value,
      JSON.stringify({
        ok: true,
        operation: 'create',
        ruleId: created.ruleId,
        text: 'Be brief, always',
      }),
    );

    const config = await app.invoke('get_agent_config', { accountId });
    assert.deepEqual(config.rules, [{ id: created.ruleId, text: 'Be brief, always' }]);

    const messages = await app.invoke('list_message', { accountId, chatId: chat.id });
    const toolParts = messages.filter((m) => m.role === 'tool').map((m) => m.parts[0]);
    assert.deepEqual(
      toolParts.map((part) => part.status),
      ['approved', 'succeeded'],
    );
    assert.equal(toolParts[0].requestId, request.requestId);
    assert.equal(toolParts[0].arguments.text, 'Be brief, always');

    const [completed] = await eventsOf('toolCompleted');
    assert.equal(completed.success, true);
    assert.equal(completed.display.secondary, 'Be brief, always');
    assert.deepEqual(completed.arguments, { text: 'Be brief, always', proposalId });
    const [started] = await eventsOf('toolStarted');
    assert.deepEqual(started.arguments, { text: 'Be brief' });

    const activity = await app.invoke('list_agent_activity', { accountId, chatId: chat.id });
    const summaries = activity.map((entry) => entry.summary);
    assert.ok(summaries.includes('Awaiting tool approval'), summaries.join(', '));
    const logged = activity.find((entry) => entry.summary === 'Create rule');
    assert.equal(logged.kind, 'tool_call');
    assert.equal(logged.status, 'succeeded');
    // The entry's card is the approved edit's; the model's arguments stay in the core.
    assert.equal(logged.metadata.tool, 'create_rule');
    assert.equal(logged.metadata.display.secondary, 'Be brief, always');
    assert.equal('arguments' in logged.metadata, false);

    await assert.rejects(
      app.invoke('respond_agent_tool_approval', { requestId: request.requestId, approved: true }),
      new BridgeRejection('Tool approval request is no longer pending.'),
    );
  },
);
