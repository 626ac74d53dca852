// @vitest-environment node
import { afterEach, describe, expect, expectTypeOf, it, vi } from 'vitest';
import type { OllamaModelSummary } from '../../shell/commands';
import {
  agentConfigToDraft,
  defaultAgentConfig,
  draftFields,
  newRuleId,
  normaliseAgentConfigDraft,
  rebaseDraft,
  ruleEditorRows,
  toggleCapability,
  type AgentConfig,
  type AgentConfigDraft,
} from './agentConfig';
import { ollamaModelDetail, ollamaModelLabel } from './ollamaModelText';

const stored = (overrides: Partial<AgentConfig> = {}): AgentConfig => ({
  version: 1,
  accountId: 'gmail:me@example.com',
  enabled: true,
  ...defaultAgentConfig(),
  createdAt: '2025-01-05T08:00:00.000+00:00',
  updatedAt: '2025-01-05T08:00:00.000+00:00',
  ...overrides,
});

describe('normaliseAgentConfigDraft', () => {
  const draft = (fields: Partial<AgentConfigDraft>) => ({ ...defaultAgentConfig(), ...fields });

  it('keeps the defaults exactly as they are', () => {
    expect(normaliseAgentConfigDraft(defaultAgentConfig())).toEqual(defaultAgentConfig());
  });

  it.each<[string, Partial<AgentConfigDraft>, Partial<AgentConfigDraft>]>([
    [
      'label ids trimmed, blanks and repeats dropped, the first kept',
      {
        includedLabelIds: [' INBOX ', '', 'Label_1', 'INBOX', '\u00a0'],
        excludedLabelIds: ['SPAM', ' SPAM'],
      },
      { includedLabelIds: ['INBOX', 'Label_1'], excludedLabelIds: ['SPAM'] },
    ],
    [
      'unknown capabilities dropped, read put first, unsubscribe appended',
      { capabilities: ['trash', 'fly', 'archive', 'trash'] },
      { capabilities: ['read', 'trash', 'archive', 'unsubscribe'] },
    ],
    ['every capability unticked', { capabilities: [] }, { capabilities: ['read', 'unsubscribe'] }],
    [
      'capabilities kept in the draft order',
      { capabilities: ['label', 'unsubscribe', 'read'] },
      { capabilities: ['label', 'unsubscribe', 'read'] },
    ],
    ['a model of blanks', { ollamaModel: ' \t ' }, { ollamaModel: null }],
    ['a model trimmed', { ollamaModel: ' qwen3:8b\n' }, { ollamaModel: 'qwen3:8b' }],
    [
      'rule texts trimmed, blank rules dropped',
      {
        rules: [
          { id: 'a', text: '  Archive receipts  ' },
          { id: 'b', text: ' \u2003\n' },
        ],
      },
      { rules: [{ id: 'a', text: 'Archive receipts' }] },
    ],
    [
      'the other fields unchanged',
      {
        checkFrequency: '15m',
        providerId: 'ollama',
        allowAgentRuleManagement: false,
        accessScope: 'inbox',
      },
      {
        checkFrequency: '15m',
        providerId: 'ollama',
        allowAgentRuleManagement: false,
        accessScope: 'inbox',
      },
    ],
  ])('%s', (_, fields, expected) => {
    expect(normaliseAgentConfigDraft(draft(fields))).toEqual(draft(expected));
  });

  it('gives a rule without an id a new one', () => {
    const [rule] = normaliseAgentConfigDraft(draft({ rules: [{ id: '', text: 'x' }] })).rules;
    expect(rule.id).not.toBe('');
    expect(rule.text).toBe('x');
  });
});

describe('agentConfigToDraft', () => {
  it('gives the defaults without a stored configuration', () => {
    expect(agentConfigToDraft(null)).toEqual(defaultAgentConfig());
  });

  it('reads a stored configuration, filling what an older one left out', () => {
    const old = {
      ...stored({ capabilities: ['read', 'trash'], checkFrequency: 'manual' }),
      ollamaModel: undefined,
      allowAgentRuleManagement: undefined,
    } as unknown as AgentConfig;
    expect(agentConfigToDraft(old)).toEqual({
      ...defaultAgentConfig(),
      capabilities: ['read', 'trash'],
      checkFrequency: 'manual',
      ollamaModel: null,
      allowAgentRuleManagement: true,
    });
  });
});

describe('draftFields', () => {
  it('names every member of the draft', () => {
    expectTypeOf<(typeof draftFields)[number]>().toEqualTypeOf<keyof AgentConfigDraft>();
  });
});

describe('newRuleId', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('is a UUID where the web view offers one, else a time-and-random id', () => {
    expect(newRuleId()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    vi.stubGlobal('crypto', {});
    const first = newRuleId();
    expect(first).toMatch(/^rule-\d+-0\.\d+$/);
    expect(newRuleId()).not.toBe(first);
  });
});

describe('toggleCapability', () => {
  it.each([
    [['read', 'draft'], 'archive', ['read', 'draft', 'archive']],
    [['read', 'draft', 'archive'], 'draft', ['read', 'archive']],
    [['read', 'draft'], 'read', ['read', 'draft']],
    [['read', 'unsubscribe'], 'unsubscribe', ['read', 'unsubscribe']],
  ])('%j toggling %s gives %j', (before, id, after) => {
    expect(toggleCapability(before, id)).toEqual(after);
  });
});

describe('ruleEditorRows', () => {
  it.each([
    [5, 3],
    [276, 3],
    [277, 4],
    [300, 4],
    [644, 7],
    [1000, 7],
  ])('a rule of %i characters gets %i rows', (length, rows) => {
    expect(ruleEditorRows('x'.repeat(length))).toBe(rows);
  });
});

describe('rebaseDraft', () => {
  it('moves untouched fields to the new configuration and keeps edited ones', () => {
    const base = defaultAgentConfig();
    const edited = { ...base, capabilities: [...base.capabilities, 'trash'] };
    const next = {
      ...base,
      capabilities: ['read', 'unsubscribe'],
      checkFrequency: 'manual',
      rules: [...base.rules, { id: 'chat', text: 'Approved in chat' }],
    };
    expect(rebaseDraft(edited, base, next)).toEqual({
      ...next,
      capabilities: edited.capabilities,
    });
  });
});

describe('model names', () => {
  it.each([
    ['llama3.2:latest', 'Llama3.2'],
    ['qwen2.5-vl:7b', 'Qwen2.5 VL 7B'],
    ['deepseek-r1:14b', 'Deepseek R1 14B'],
    ['gpt-oss', 'Gpt Oss'],
    ['my__model--x:q4_K_M', 'My Model X Q4_K_M'],
  ])('%s reads %s', (name, label) => {
    expect(ollamaModelLabel(name)).toBe(label);
  });

  const model = (fields: Partial<OllamaModelSummary>): OllamaModelSummary => ({
    name: 'm',
    model: 'm',
    family: null,
    parameterSize: null,
    ...fields,
  });
  it.each([
    [{ parameterSize: '8.2B', family: 'qwen3' }, '8.2B · qwen3'],
    [{ family: 'llama' }, 'llama'],
    [{ parameterSize: '7B', family: '' }, '7B'],
    [{}, ''],
  ])('details of %j read %j', (fields, detail) => {
    expect(ollamaModelDetail(model(fields))).toBe(detail);
  });
});
