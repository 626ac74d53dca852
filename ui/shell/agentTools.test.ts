// @vitest-environment node
// The page's tool rows against the core's catalogue: a misspelt name would not fail to compile,
// it would show that tool as an unknown one.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { agentTool } from './agentTools';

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
