// @vitest-environment node
// The page's tool rows against the core's catalogue: a misspelt name would not fail to compile,
// it would show that tool as an unknown one.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { agentTool, homeGroupOfSummary, toolOfSummary } from './agentTools';

const catalogue = JSON.parse(
  readFileSync(path.resolve(import.meta.dirname, '../../tests/golden/tool_catalogue.json'), 'utf8'),
) as { name: string }[];

describe('agent tool rows', () => {
  it('exist for every tool of the core catalogue the page shows', () => {
    const withoutRow = catalogue.map((tool) => tool.name).filter((name) => !agentTool(name));
    // Listing suggestions changes nothing the page shows: its card is the plain one.
    expect(withoutRow).toStrictEqual(['list_unsubscribes']);
  });

  it('are found by own names only', () => {
    expect(agentTool('toString')).toBeUndefined();
    expect(agentTool('Gmail_archive_thread')).toBeUndefined();
  });
});

describe("the guesses from an older entry's summary", () => {
  // Summary, the tool it is taken for, the home group it is listed under when no tool is known.
  it.each([
    ['Archived thread', 'gmail_archive_thread', 'Archived'],
    ['Unarchived thread', '', undefined],
    ['Marked thread as read', 'gmail_mark_thread_read', 'Marked as read'],
    ['Marked as unread', '', undefined],
    ['Thread read', '', 'Marked as read'],
    ['Searched Gmail threads', 'gmail_search_threads', undefined],
    ['Labelled thread', 'gmail_label_thread', 'Filed'],
    ['Filing thread', 'gmail_label_thread', undefined],
    ['Updated profile', '', undefined],
    ['Deleted thread', 'gmail_trash_thread', undefined],
    ['Drafted reply', 'gmail_create_draft', 'Drafted'],
    ['Turn finished', '', undefined],
  ])('%s: %s, %s', (summary, tool, group) => {
    expect([toolOfSummary(summary), homeGroupOfSummary(summary)]).toStrictEqual([tool, group]);
  });
});
