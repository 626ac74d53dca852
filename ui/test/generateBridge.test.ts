// @vitest-environment node
// The generator of ui/shell/bridge.generated.ts on a small description of its own.
import { describe, expect, it } from 'vitest';
import { generateBridge } from '../scripts/generateBridge.mjs';

const description = {
  commands: [
    {
      name: 'list_things',
      testHook: false,
      args: [
        { key: 'accountId', type: 'string', optional: false },
        { key: 'mode', type: 'enum', optional: true, values: ['auto', 'approve'] },
        { key: 'draft', type: 'object', optional: false },
      ],
      reply: { array: { record: 'Thing' } },
    },
    { name: 'ping', testHook: false, args: [], reply: { nullable: 'string' } },
    {
      name: 'test_echo',
      testHook: true,
      args: [{ key: 'tag', type: 'any', optional: false }],
      reply: 'unknown',
    },
    { name: 'plugin:app|version', testHook: false, args: [], reply: 'string' },
  ],
  events: [{ name: 'thing-changed', payload: { oneOf: [{ record: 'Thing' }, 'null'] } }],
  records: {
    Thing: [
      { key: 'type', shape: { literal: 'thing' } },
      { key: 'colour', shape: { enum: 'Colour' } },
      { key: 'tags', shape: { array: { nullable: 'string' } } },
      { key: 'note', shape: { nullable: 'unknown' } },
      { key: 'date', shape: 'string', optional: true },
    ],
  },
  enums: { Colour: ['red', "it's"] },
  errorKinds: ['signed_out'],
};

describe('generateBridge', () => {
  it('writes the maps, records and enumerations the description holds', async () => {
    const text = await generateBridge(description);
    for (const line of [
      "export const colourNames = ['red', \"it's\"] as const;",
      'export type Colour = (typeof colourNames)[number];',
      "export const errorKindNames = ['signed_out'] as const;",
      "  type: 'thing';",
      '  colour: Colour;',
      '  tags: (string | null)[];',
      '  note: unknown;',
      '  date?: string;',
      "    { accountId: string; mode?: 'auto' | 'approve' | null; draft: Record<string, unknown> },",
      '  ping: Command<NoArgs, string | null>;',
      '  test_echo: Command<{ tag: unknown }, unknown>;',
      "  'plugin:app|version': Command<NoArgs, string>;",
      "  'thing-changed': Thing | null;",
    ])
      expect(text).toContain(line);
    // Test-hook rows stay out of the page's map.
    const core = text.slice(
      text.indexOf('interface CoreCommands'),
      text.indexOf('interface TestHookCommands'),
    );
    expect(core).not.toContain('test_echo');
  });

  it('refuses a shape it cannot read', async () => {
    const broken = { ...description, records: { Thing: [{ key: 'x', shape: { tuple: [] } }] } };
    await expect(generateBridge(broken)).rejects.toThrow(/a shape it cannot read/);
  });
});
