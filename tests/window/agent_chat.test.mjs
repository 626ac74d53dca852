// The agent store's chat commands from the real page, through the bridge: a chat is created,
// messages are added and listed back, the chat is renamed and deleted with its messages.
// The data key lives in the Secret Service, so this needs a session bus with an unlocked keyring
// (tests/run-with-keyring.sh provides one); without one it is skipped.
import assert from 'node:assert/strict';
import { stat } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { BridgeRejection, noKeyring, startApp } from './harness.mjs';

const accountId = 'gmail:e2e@example.com';

let app;
before(async () => {
  if (!noKeyring) app = await startApp();
});
after(async () => {
  await app?.quit();
});

test(
  'a chat is created, filled, listed, renamed and deleted with its messages',
  { skip: noKeyring },
  async () => {
    const chat = await app.invoke('create_chat_record', {
      accountId,
      title: '  Weekly review  ',
    });
    // Key order is the core's (checked in the unit tests); WebDriver's transfer does not keep it.
    assert.deepEqual(Object.keys(chat).sort(), [
      'archivedAt',
      'createdAt',
      'id',
      'lastMessageAt',
      'title',
      'updatedAt',
    ]);
    assert.equal(chat.title, 'Weekly review');
    assert.match(chat.id, /^chat_\d+_[0-9a-f]{16}$/);
    assert.equal(chat.lastMessageAt, null);

    const first = await app.invoke('add_message', {
      accountId,
      chatId: chat.id,
      role: 'user',
      content: '  Hello  ',
    });
    assert.equal(first.content, 'Hello');
    assert.deepEqual(first.parts, [{ text: 'Hello', type: 'text' }]);
    const second = await app.invoke('add_message', {
      accountId,
      chatId: chat.id,
      role: 'assistant',
      content: 'How can I help?',
    });

    const chats = await app.invoke('list_chat', { accountId });
    assert.equal(chats.length, 1);
    assert.equal(chats[0].title, 'Hello', 'the first user message retitles the chat');
    assert.equal(chats[0].lastMessageAt, second.createdAt);

    const messages = await app.invoke('list_message', {
      accountId,
      chatId: chat.id,
    });
    assert.deepEqual(
      messages.map((message) => [message.id, message.role, message.content]),
      [
        [first.id, 'user', 'Hello'],
        [second.id, 'assistant', 'How can I help?'],
      ],
    );

    const renamed = await app.invoke('rename_chat', {
      accountId,
      chatId: chat.id,
      title: ' Plans ',
    });
    assert.equal(renamed.title, 'Plans');
    assert.equal(renamed.lastMessageAt, second.createdAt);
    await assert.rejects(
      app.invoke('rename_chat', { accountId, chatId: chat.id, title: '\t ' }),
      new BridgeRejection('Chat title cannot be empty'),
    );

    assert.equal(await app.invoke('delete_chat', { accountId, chatId: chat.id }), null);
    assert.deepEqual(await app.invoke('list_chat', { accountId }), []);
    await assert.rejects(
      app.invoke('list_message', { accountId, chatId: chat.id }),
      new BridgeRejection('Chat not found'),
    );
    const activity = await app.invoke('list_agent_activity', { accountId });
    assert.equal(activity.length, 2);
    assert.ok(activity.every((entry) => entry.chatId === null && entry.messageId === null));
  },
);

test('the database folder and file are private to the user', { skip: noKeyring }, async () => {
  const folder = path.join(app.dataHome, 'com.brambleworks.inbox');
  assert.equal((await stat(folder)).mode & 0o777, 0o700);
  assert.equal((await stat(path.join(folder, 'tallowmere.sqlite3'))).mode & 0o777, 0o600);
});
