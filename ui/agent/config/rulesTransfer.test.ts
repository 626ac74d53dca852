// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { AgentRule } from './agentConfig';
import {
  exportRules,
  importSummary,
  mergeRules,
  parseImportedRules,
  ruleKey,
} from './rulesTransfer';

const existing: AgentRule[] = [
  { id: 'a', text: 'Archive newsletters' },
  { id: 'b', text: 'Draft replies for review.' },
];

const exported = (type: string, texts: string[]) =>
  JSON.stringify({
    version: 1,
    type,
    exportedAt: '2025-01-05T08:00:00.000Z',
    rules: texts.map((text) => ({ text })),
  });

function parseError(text: string): string {
  try {
    JSON.parse(text);
  } catch (error) {
    return (error as Error).message;
  }
  throw new Error('parsed');
}

// What the import dialog makes of a pasted text against `existing`: the summary and the texts it
// would add, or the failure it shows.
function importOf(text: string): { summary: string; added: string[] } | { error: string } {
  let imported: AgentRule[];
  try {
    imported = parseImportedRules(text);
  } catch (error) {
    return { error: (error as Error).message };
  }
  const result = mergeRules(existing, imported);
  expect(result.mergedRules).toEqual([...existing, ...result.newRules]);
  return { summary: importSummary(result), added: result.newRules.map((rule) => rule.text) };
}

describe('importing pasted rules', () => {
  it.each<[string, string, ReturnType<typeof importOf>]>([
    [
      "another account's export, one rule differing only in case and spacing",
      exported('tallowmere.agent.rules', [
        '  ARCHIVE   newsletters ',
        'Label invoices',
        'Keep receipts',
      ]),
      {
        summary: '2 new rules ready. 1 duplicate skipped.',
        added: ['Label invoices', 'Keep receipts'],
      },
    ],
    [
      'an export of another kind that has a rules list',
      exported('someone.else.filters', ['Label invoices']),
      { summary: '1 new rule ready to import.', added: ['Label invoices'] },
    ],
    [
      'a JSON list of texts and objects; other items dropped',
      '["Label invoices", {"text": " Keep receipts "}, {"title": "x"}, 5, null, ["y"]]',
      { summary: '2 new rules ready to import.', added: ['Label invoices', 'Keep receipts'] },
    ],
    [
      'three lines, two equal after trimming',
      'Label invoices\r\n   Label invoices  \n\nKeep receipts',
      { summary: '2 new rules ready to import.', added: ['Label invoices', 'Keep receipts'] },
    ],
    [
      'lines that all exist already',
      'archive newsletters\nDRAFT replies\tfor review.',
      { summary: 'No new rules. 2 rules already exist.', added: [] },
    ],
    [
      'one line that exists already',
      'Archive newsletters',
      { summary: 'No new rules. 1 rule already exists.', added: [] },
    ],
    [
      'new lines and two duplicates',
      'Archive newsletters\nLabel invoices\nDraft replies for review.',
      { summary: '1 new rule ready. 2 duplicates skipped.', added: ['Label invoices'] },
    ],
    ['only blank lines', '\n   \n\t\r\n', { summary: 'No rules were found.', added: [] }],
    [
      'an object without a rules list',
      '{"version": 1, "type": "tallowmere.agent.rules"}',
      { error: 'Expected exported rules JSON.' },
    ],
    [
      'rules that are not a list',
      '{"rules": "Label invoices"}',
      { error: 'Expected exported rules JSON.' },
    ],
    ['a JSON list of blanks', '[" ", {"text": "\\n"}]', { error: 'No rules were found.' }],
    ['an empty JSON list', '[]', { error: 'No rules were found.' }],
    ['broken JSON', '{', { error: parseError('{') }],
    ['JSON cut short', '["Label invoices", ', { error: parseError('["Label invoices",') }],
  ])('%s', (_, text, expected) => {
    expect(importOf(text)).toEqual(expected);
  });

  it('gives every imported rule a new id', () => {
    const rules = parseImportedRules('[{"id": "a", "text": "Label invoices"}, "Keep receipts"]');
    expect(rules.map((rule) => rule.id)).not.toContain('a');
    expect(new Set(rules.map((rule) => rule.id)).size).toBe(2);
  });
});

describe('ruleKey', () => {
  it.each([
    ['  Keep\u00a0\u00a0Receipts\n', 'keep receipts'],
    ['A\u2028B\tC', 'a b c'],
    [' \u3000 ', ''],
  ])('%j is %j', (text, key) => {
    expect(ruleKey(text)).toBe(key);
  });
});

describe('exportRules', () => {
  const rules: AgentRule[] = [
    { id: 'r1', text: ' Archive newsletters ' },
    { id: 'r2', text: '   ' },
    { id: 'r3', text: 'Label invoices' },
  ];

  it('writes the trimmed texts without ids or blank rules, two spaces deep', () => {
    expect(exportRules(rules, new Date(Date.UTC(2025, 0, 5, 8, 0, 0, 7)))).toBe(
      [
        '{',
        '  "version": 1,',
        '  "type": "tallowmere.agent.rules",',
        '  "exportedAt": "2025-01-05T08:00:00.007Z",',
        '  "rules": [',
        '    {',
        '      "text": "Archive newsletters"',
        '    },',
        '    {',
        '      "text": "Label invoices"',
        '    }',
        '  ]',
        '}',
      ].join('\n'),
    );
  });

  it('reads back into another account as the same texts', () => {
    const text = exportRules(rules, new Date());
    const result = mergeRules([], parseImportedRules(text));
    expect(result.newRules.map((rule) => rule.text)).toEqual([
      'Archive newsletters',
      'Label invoices',
    ]);
    expect(importSummary(result)).toBe('2 new rules ready to import.');
  });
});
