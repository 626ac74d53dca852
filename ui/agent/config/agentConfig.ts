// The agent configuration as the setup wizard edits it: the defaults a fresh account starts from,
// the choices each step offers, and the clean-up every draft gets before it is saved.
import { trimWs } from '../../mail/model/text';
import type { AgentConfig, AgentConfigDraft, AgentRule } from '../../shell/commands';

export type { AgentConfig, AgentConfigDraft, AgentRule };

export interface OptionEntry<Id extends string = string> {
  id: Id;
  title: string;
  description: string;
}

// In the core's order; `lock` marks what every save puts back (here and in the core) and where: such
// a row is shown ticked and locked rather than as a choice the next save would undo.
export const capabilityOptions = [
  {
    id: 'read',
    title: 'Read',
    description: 'Search and retrieve relevant threads.',
    lock: 'first',
  },
  { id: 'draft', title: 'Draft', description: 'Prepare replies for review.' },
  { id: 'archive', title: 'Archive', description: 'Move low-priority mail out of the inbox.' },
  { id: 'mark_read', title: 'Mark as read', description: 'Clear routine unread messages.' },
  { id: 'label', title: 'Label', description: 'File messages into existing labels.' },
  {
    id: 'unsubscribe',
    title: 'Unsubscribe',
    description: 'Prepare unsubscribe actions for review.',
    lock: 'last',
  },
  { id: 'trash', title: 'Trash', description: 'Move messages to trash after approval.' },
] as const satisfies readonly (OptionEntry & { lock?: 'first' | 'last' })[];

export type AgentCapability = (typeof capabilityOptions)[number]['id'];

const lockedOptions = (lock: 'first' | 'last'): AgentCapability[] =>
  capabilityOptions
    .filter((option) => 'lock' in option && option.lock === lock)
    .map((option) => option.id);

export const lockedCapabilities: readonly string[] = [
  ...lockedOptions('first'),
  ...lockedOptions('last'),
];

export const defaultAgentCapabilities: readonly AgentCapability[] = [
  'read',
  'draft',
  'archive',
  'mark_read',
  'label',
  'unsubscribe',
];

export const checkFrequencyOptions = [
  { id: 'daily', title: 'Daily' },
  { id: '60m', title: 'Hourly' },
  { id: '30m', title: 'Every 30 minutes' },
  { id: '15m', title: 'Every 15 minutes' },
  { id: 'manual', title: 'Manual' },
] as const;

export const providerOptions = [
  {
    id: 'codex',
    title: 'Codex',
    description: 'AI Assistant for Work and Code. Powered by ChatGPT.',
  },
  {
    id: 'ollama',
    title: 'Ollama',
    description: 'Run local models on this machine for privacy-sensitive inbox triage.',
  },
] as const satisfies readonly OptionEntry[];

export const defaultAgentRules: readonly AgentRule[] = [
  {
    id: 'draft-for-review',
    text: 'Draft replies for me to review before I send them.',
  },
  {
    id: 'concrete-action-items',
    text: 'Create action items only when an email clearly requires me to do something, decide something, review something time-sensitive, or prevent material loss of access, money, legal standing, customer trust, or security.',
  },
  {
    id: 'avoid-routine-notifications',
    text: 'Do not create action items for routine notifications, successful logins, verification codes, newsletters, social updates, marketing, receipts, status digests, or security FYIs unless they indicate an unresolved problem.',
  },
  {
    id: 'deduplicate-action-items',
    text: 'Deduplicate aggressively: if multiple emails refer to the same underlying issue, create at most one action item.',
  },
];

export function defaultAgentConfig(): AgentConfigDraft {
  return {
    accessScope: 'inbox',
    includedLabelIds: ['INBOX'],
    excludedLabelIds: ['TRASH', 'SPAM'],
    capabilities: [...defaultAgentCapabilities],
    checkFrequency: 'daily',
    providerId: 'codex',
    ollamaModel: null,
    allowAgentRuleManagement: true,
    rules: defaultAgentRules.map((rule) => ({ ...rule })),
  };
}

export const draftFields = [
  'accessScope',
  'includedLabelIds',
  'excludedLabelIds',
  'capabilities',
  'checkFrequency',
  'providerId',
  'ollamaModel',
  'allowAgentRuleManagement',
  'rules',
] as const satisfies readonly (keyof AgentConfigDraft)[];

// What a stored configuration written before a field existed gives for it (the core's default).
export const olderRecordDefaults = {
  ollamaModel: null,
  allowAgentRuleManagement: true,
} as const satisfies Partial<AgentConfigDraft>;

export function agentConfigToDraft(config: AgentConfig | null): AgentConfigDraft {
  if (config === null) return defaultAgentConfig();
  return {
    accessScope: config.accessScope,
    includedLabelIds: [...config.includedLabelIds],
    excludedLabelIds: [...config.excludedLabelIds],
    capabilities: [...config.capabilities],
    checkFrequency: config.checkFrequency,
    providerId: config.providerId,
    ollamaModel: config.ollamaModel ?? olderRecordDefaults.ollamaModel,
    allowAgentRuleManagement:
      config.allowAgentRuleManagement ?? olderRecordDefaults.allowAgentRuleManagement,
    rules: config.rules.map((rule) => ({ id: rule.id, text: rule.text })),
  };
}

// A random UUID where the web view offers one (a secure context), else a time-and-random id that
// is unique enough for the rules of one account.
export function newRuleId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') {
    return crypto.randomUUID();
  }
  return `rule-${Date.now()}-${Math.random()}`;
}

function cleanLabelIds(ids: readonly string[]): string[] {
  const kept: string[] = [];
  for (const id of ids) {
    const trimmed = trimWs(id);
    if (trimmed !== '' && !kept.includes(trimmed)) kept.push(trimmed);
  }
  return kept;
}

const knownCapabilities: readonly string[] = capabilityOptions.map((option) => option.id);

function cleanCapabilities(capabilities: readonly string[]): string[] {
  const kept = capabilities.filter(
    (id, at) => knownCapabilities.includes(id) && capabilities.indexOf(id) === at,
  );
  const missing = (ids: AgentCapability[]) => ids.filter((id) => !kept.includes(id));
  return [...missing(lockedOptions('first')), ...kept, ...missing(lockedOptions('last'))];
}

function cleanRules(rules: readonly AgentRule[]): AgentRule[] {
  return rules
    .map((rule) => ({ id: rule.id || newRuleId(), text: trimWs(rule.text) }))
    .filter((rule) => rule.text !== '');
}

export function normaliseAgentConfigDraft(draft: AgentConfigDraft): AgentConfigDraft {
  const model = draft.ollamaModel === null ? '' : trimWs(draft.ollamaModel);
  return {
    accessScope: draft.accessScope,
    includedLabelIds: cleanLabelIds(draft.includedLabelIds),
    excludedLabelIds: cleanLabelIds(draft.excludedLabelIds),
    capabilities: cleanCapabilities(draft.capabilities),
    checkFrequency: draft.checkFrequency,
    providerId: draft.providerId,
    ollamaModel: model === '' ? null : model,
    allowAgentRuleManagement: draft.allowAgentRuleManagement,
    rules: cleanRules(draft.rules),
  };
}

// A capability row toggled: an added id goes to the end; the locked ones never leave.
export function toggleCapability(capabilities: readonly string[], id: string): string[] {
  if (lockedCapabilities.includes(id)) return [...capabilities];
  return capabilities.includes(id)
    ? capabilities.filter((kept) => kept !== id)
    : [...capabilities, id];
}

// A new rule from the add row; none for a blank text.
export function ruleFromText(text: string): AgentRule | null {
  const trimmed = trimWs(text);
  return trimmed === '' ? null : { id: newRuleId(), text: trimmed };
}

// The rule editor's height: one row per 92 characters, between 3 and 7 rows.
export function ruleEditorRows(text: string): number {
  return Math.min(7, Math.max(3, Math.ceil(text.length / 92)));
}

const sameValue = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

// The draft after the stored configuration changed under it: each field the user has not edited
// (still equal to `base`, the draft of the configuration last taken) takes the new value; edited
// fields stay.
export function rebaseDraft(
  draft: AgentConfigDraft,
  base: AgentConfigDraft,
  next: AgentConfigDraft,
): AgentConfigDraft {
  const rebased = { ...draft };
  for (const field of draftFields) {
    if (sameValue(draft[field], base[field])) {
      (rebased as Record<string, unknown>)[field] = next[field];
    }
  }
  return rebased;
}

export function sameRules(a: readonly AgentRule[], b: readonly AgentRule[]): boolean {
  return sameValue(a, b);
}
