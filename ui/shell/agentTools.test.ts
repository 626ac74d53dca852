// @vitest-environment node
// The page's tool rows against the core's catalogue: a misspelt name would not fail to compile,
// it would show that tool as an unknown one.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { agentTool, type ToolCard } from './agentTools';

const catalogue = JSON.parse(
  readFileSync(path.resolve(import.meta.dirname, '../../tests/golden/tool_catalogue.json'), 'utf8'),
) as { name: string }[];

// The core's own list of which summary it writes for each tool.
const previews = JSON.parse(
  readFileSync(path.resolve(import.meta.dirname, '../../tests/golden/tool_previews.json'), 'utf8'),
) as Record<string, string>;

// The card the page draws for each kind of summary the core writes, none for the plain card: a
// kind either side adds fails below until both describe a call alike.
const cardOfPreview: Record<string, ToolCard | undefined> = {
  action_item: 'actionItem',
  list_rules: 'ruleList',
  rule_change: 'rule',
  list_unsubscribes: undefined,
  create_unsubscribe: undefined,
  search_threads: 'search',
  read_thread: 'readThread',
  change_thread: 'changeThread',
  label_thread: 'labelThread',
  draft: 'draft',
  thread_only: undefined,
};

describe('agent tool rows', () => {
  it('draw each tool with the card of the summary the core writes for it', () => {
    const unknownKinds = Object.values(previews).filter(
      (kind) => !Object.hasOwn(cardOfPreview, kind),
    );
    expect(unknownKinds).toStrictEqual([]);
    const cards = Object.keys(previews).map((name) => [name, agentTool(name)?.card]);
    const wanted = Object.entries(previews).map(([name, kind]) => [name, cardOfPreview[kind]]);
    expect(cards).toStrictEqual(wanted);
  });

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
