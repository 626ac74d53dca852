// @vitest-environment node
// The check of the fake core's replies, against descriptions written here in the core's terms.
import { describe, expect, it } from 'vitest';
import {
  checkFakeReplies,
  shapeFaults,
  type PrintedBook,
  type PrintedShape,
} from './fakeReplies.check.mjs';

const chatFields = [
  { key: 'id', shape: 'string' },
  { key: 'title', shape: 'string' },
  { key: 'createdAt', shape: 'string' },
  { key: 'updatedAt', shape: 'string' },
  { key: 'lastMessageAt', shape: { nullable: 'string' } },
  { key: 'archivedAt', shape: { nullable: 'string' } },
] satisfies PrintedBook['records'][string];

const book: PrintedBook = {
  records: {
    Note: [
      { key: 'id', shape: 'string' },
      { key: 'kind', shape: { enum: 'NoteKind' } },
      { key: 'date', shape: 'string', optional: true },
    ],
  },
  enums: { NoteKind: ['open', 'done'] },
};

describe('shapeFaults', () => {
  it.each<[string, unknown, PrintedShape, string[]]>([
    ['a fitting record', { id: 'n1', kind: 'open' }, { record: 'Note' }, []],
    ['an optional member given', { id: 'n1', kind: 'done', date: 'd' }, { record: 'Note' }, []],
    [
      'a member the record lacks',
      { id: 'n1', kind: 'open', extra: 1 },
      { record: 'Note' },
      ['reply.extra is no member of Note'],
    ],
    [
      'a required member missing',
      { kind: 'open' },
      { record: 'Note' },
      ['reply.id is missing from Note'],
    ],
    [
      'a name outside the enumeration',
      [{ id: 'n1', kind: 'closed' }],
      { array: { record: 'Note' } },
      ['reply[0].kind is "closed", not a NoteKind (open, done)'],
    ],
    ['null where a number is declared', null, 'number', ['reply is null, not a number']],
    ['null where it is nullable', null, { nullable: { record: 'Note' } }, []],
    ['nothing where any value is taken', undefined, 'unknown', ['reply is nothing, not a value']],
    ['a literal of another text', 'b', { literal: 'a' }, ['reply is "b", not "a"']],
    ['one of the members', 3, { oneOf: ['string', 'number'] }, []],
  ])('%s', (_, value, shape, faults) => {
    expect(shapeFaults(value, shape, book)).toEqual(faults);
  });
});

describe('checkFakeReplies', () => {
  const accountId = 'acct-ann';
  const steps = [
    { cmd: 'create_chat_record', args: { accountId, title: 'Plans' } },
    { cmd: 'list_chat', args: { accountId } },
  ];
  const described = (fields: PrintedBook['records'][string]) => ({
    commands: [
      { name: 'create_chat_record', reply: { record: 'AgentChat' } },
      { name: 'list_chat', reply: { array: { record: 'AgentChat' } } },
    ],
    records: { AgentChat: fields },
    enums: {},
  });

  it('names each reply that leaves its shape, under its command', async () => {
    const withoutArchive = chatFields.filter((field) => field.key !== 'archivedAt');
    const { ok, message } = await checkFakeReplies(described(withoutArchive), steps);
    expect(ok).toBe(false);
    expect(message).toContain('create_chat_record: reply.archivedAt is no member of AgentChat');
    expect(message).toContain('list_chat: reply[0].archivedAt is no member of AgentChat');
  });

  it('names every command the fake answers that the session never calls', async () => {
    const { ok, message } = await checkFakeReplies(described(chatFields), steps);
    expect(ok).toBe(false);
    expect(message).not.toContain('create_chat_record:');
    expect(message).toContain(
      'rename_chat: the fake answers it, the session in fakeReplies.check.mjs never calls it',
    );
  });
});
