// The agent configuration and unsubscribe-suggestion commands from the real page, through the
// bridge: a configuration is saved, read back and deleted; a suggestion is approved (its link goes
// to the desktop opener) and another rejected. Suggestions come from the agent's tools, so the test
// stores them with the test-hook command test_seed_unsubscribe_suggestion. The data key lives in
// the Secret Service: this needs tests/run-with-keyring.sh, and is skipped without a session bus.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, test } from 'node:test';

import { BridgeRejection, agentConfigDraft, noKeyring, startApp, waitFor } from './harness.mjs';

const accountId = 'gmail:e2e@example.com';

// What the setup wizard saves when the user changes nothing (one of its default rules).
const defaultDraft = agentConfigDraft({
  includedLabelIds: ['INBOX'],
  excludedLabelIds: ['TRASH', 'SPAM'],
  capabilities: ['read', 'draft', 'archive', 'mark_read', 'label', 'unsubscribe'],
  checkFrequency: 'daily',
  providerId: 'codex',
  rules: [
    {
      id: 'draft-for-review',
      text: 'Draft replies for me to review before I send them.',
    },
  ],
});

let app;
before(async () => {
  if (!noKeyring) app = await startApp();
});
after(async () => {
  await app?.quit();
});

test('a configuration is saved, read back and deleted', { skip: noKeyring }, async () => {
  assert.equal(await app.invoke('get_agent_config', { accountId }), null);
  const saved = await app.invoke('save_agent_config', {
    accountId,
    draft: { ...defaultDraft, capabilities: ['trash'], ollamaModel: '   ' },
  });
  assert.equal(saved.version, 1);
  assert.equal(saved.accountId, accountId);
  assert.equal(saved.enabled, true);
  assert.deepEqual(saved.capabilities, ['read', 'trash', 'unsubscribe']);
  assert.equal(saved.ollamaModel, null);
  assert.equal(saved.createdAt, saved.updatedAt);
  assert.deepEqual(await app.invoke('get_agent_config', { accountId }), saved);

  const { rules, ...withoutRules } = defaultDraft;
  assert.equal(rules.length, 1);
  await assert.rejects(
    app.invoke('save_agent_config', { accountId, draft: withoutRules }),
    new BridgeRejection(
      'invalid args `draft` for command `save_agent_config`: missing field `rules`',
    ),
  );

  assert.equal(await app.invoke('delete_agent_config', { accountId }), null);
  assert.equal(await app.invoke('get_agent_config', { accountId }), null);
});

test(
  'a suggestion is approved through the opener and another is rejected',
  { skip: noKeyring },
  async () => {
    const seed = (senderEmail, unsubscribeUrl) =>
      app.invoke('test_seed_unsubscribe_suggestion', {
        accountId,
        arguments: { senderEmail, unsubscribeUrl },
      });
    const approved = await seed(' News@Example.COM ', 'https://news.example.com/leave me');
    const rejected = await seed('offers@example.com', 'https://offers.example.com/out');
    assert.equal(approved.senderEmail, 'news@example.com');
    assert.equal(approved.domain, 'example.com');
    const pending = await app.invoke('list_agent_unsubscribe', {
      accountId,
      status: 'pending',
    });
    assert.deepEqual(
      pending.map((s) => s.id).sort(),
      [approved.unsubscribeId, rejected.unsubscribeId].sort(),
    );

    assert.equal(
      await app.invoke('approve_agent_unsubscribe', {
        accountId,
        id: approved.unsubscribeId,
        action: 'open_url',
      }),
      null,
    );
    const opened = await waitFor(
      async () => {
        const log = await readFile(app.openerLog, 'utf8').catch(() => '');
        return log.includes('\n\n') && log;
      },
      { what: 'the opener to be called' },
    );
    assert.equal(
      opened,
      'https://news.example.com/leave%20me\n\n',
      'the checked href, not the raw text',
    );

    assert.equal(
      await app.invoke('reject_agent_unsubscribe', {
        accountId,
        id: rejected.unsubscribeId,
      }),
      null,
    );
    await assert.rejects(
      app.invoke('reject_agent_unsubscribe', {
        accountId,
        id: rejected.unsubscribeId,
      }),
      new BridgeRejection('Unsubscribe suggestion not found.'),
    );
    await assert.rejects(
      app.invoke('approve_agent_unsubscribe', {
        accountId,
        id: approved.unsubscribeId,
      }),
      new BridgeRejection('Unsubscribe suggestion not found.'),
    );

    const completed = await app.invoke('list_agent_unsubscribe', {
      accountId,
      status: 'completed',
    });
    assert.deepEqual(
      completed.map((s) => s.id),
      [approved.unsubscribeId],
    );
    assert.equal(completed[0].resolvedAt, completed[0].updatedAt);
    const rejectedList = await app.invoke('list_agent_unsubscribe', {
      accountId,
      status: 'rejected',
    });
    assert.deepEqual(
      rejectedList.map((s) => s.id),
      [rejected.unsubscribeId],
    );
    assert.deepEqual(await app.invoke('list_agent_unsubscribe', { accountId }), []);
  },
);
