import { describe, expect, it } from 'vitest';
import type { GmailLabel } from './gmail/client';
import { buildLabelFormatter, defaultLabelFormatter } from './labelNames';

const labels: GmailLabel[] = [
  { id: 'Label_12', name: 'Receipts', type: 'user' },
  { id: 'INBOX', name: 'Posteingang', type: 'system' },
];

describe('label names', () => {
  it('replaces whole-word ids only, the same way on every call', () => {
    const formatter = buildLabelFormatter(labels);
    const text = 'INBOX, Label_12 and xINBOX CATEGORY_FOO inbox';
    const expected = 'Posteingang, Receipts and xINBOX CATEGORY_FOO inbox';
    expect(formatter.replaceLabelIds(text)).toBe(expected);
    expect(formatter.replaceLabelIds(text)).toBe(expected);
  });

  it.each([
    ['a user label', 'Label_12', 'Receipts', 'Label_12'],
    ['a system id with no list entry', 'IMPORTANT', 'Important', 'Important'],
    ['an id the list names', 'INBOX', 'Posteingang', 'Inbox'],
    ['an unknown id with blanks', ' Label_9 ', 'Label_9', ' Label_9 '],
  ])('%s', (_what, id, built, fallback) => {
    expect(buildLabelFormatter(labels).formatLabelId(id)).toBe(built);
    expect(defaultLabelFormatter.formatLabelId(id)).toBe(fallback);
  });

  it('joins names in order and gives nothing for no ids', () => {
    const formatter = buildLabelFormatter(labels);
    expect(formatter.formatLabelIds(['Label_12', 'SPAM'])).toBe('Receipts, Spam');
    expect(formatter.formatLabelIds([])).toBe('');
  });
});
