import { describe, expect, it } from 'vitest';
import {
  composeWithAttachments,
  decodeAttachmentText,
  formatAttachmentSize,
  readChatAttachment,
  type ChatAttachment,
} from './attachments';

const attachment = (overrides: Partial<ChatAttachment>): ChatAttachment => ({
  id: 'x',
  name: 'notes.txt',
  size: 1536,
  type: 'text/plain',
  text: 'body',
  truncated: false,
  ...overrides,
});

describe('formatAttachmentSize', () => {
  it.each([
    [1000, '1000 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [3_670_016, '3.5 MB'],
  ])('%d → %s', (bytes, text) => expect(formatAttachmentSize(bytes)).toBe(text));
});

describe('composeWithAttachments', () => {
  it('sends the text alone without attachments', () => {
    expect(composeWithAttachments('hi', [])).toBe('hi');
  });

  it('writes numbered blocks joined by a rule, with the unreadable and cut notes', () => {
    const body = composeWithAttachments('', [
      attachment({ truncated: true }),
      attachment({ name: 'img.png', size: 10, type: 'unknown', text: null }),
    ]);
    expect(body).toBe(
      [
        'Please review the attached file.',
        '',
        'Attached files:',
        '',
        'Attachment 1: notes.txt',
        'Type: text/plain',
        'Size: 2 KB',
        '',
        'body',
        '',
        '[Attachment truncated]',
        '',
        '---',
        '',
        'Attachment 2: img.png',
        'Type: unknown',
        'Size: 10 B',
        '',
        '[Attachment could not be read as text]',
      ].join('\n'),
    );
  });
});

describe('reading attachments', () => {
  const bytes = (text: string) => new TextEncoder().encode(text);

  it.each([
    ['a NUL', new Uint8Array([104, 0, 105]), null],
    ['mostly undecodable bytes', new Uint8Array([0xff, 0xfe, 0x41, 0xff]), null],
    ['plain text', bytes('héllo'), { text: 'héllo', truncated: false }],
  ])('%s', (_name, input, expected) => {
    expect(decodeAttachmentText(input, false)).toEqual(expected);
  });

  it('holds back a character cut at the end of the read bytes instead of a lone surrogate', () => {
    const cut = bytes('ab😀').slice(0, 4);
    const decoded = decodeAttachmentText(cut, true);
    expect(decoded).toEqual({ text: 'ab', truncated: true });
  });

  it('keeps 16,000 code points of a longer file and marks it cut', async () => {
    const file = new File(['😀'.repeat(20_000)], 'long.txt', { type: 'text/plain' });
    const read = await readChatAttachment(file);
    expect(Array.from(read.text ?? '')).toHaveLength(16_000);
    expect(read.text?.endsWith('\ud83d')).toBe(false);
    expect(read.truncated).toBe(true);
  });

  it('reads 20,000 plain characters as 16,000 and a file without type as unknown', async () => {
    const read = await readChatAttachment(new File(['a'.repeat(20_000)], 'a.txt'));
    expect([read.text?.length, read.truncated, read.type]).toEqual([16_000, true, 'unknown']);
  });
});
