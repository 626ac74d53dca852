// Carrying an account's rules to another account as text through the clipboard: the export text,
// reading a pasted text (that export, a JSON list, or one rule per line), and merging the rules
// read after the existing ones without repeating any.
import { trimWs } from '../../mail/model/text';
import { newRuleId, type AgentRule } from './agentConfig';

export interface RulesImportResult {
  duplicateCount: number;
  newRules: AgentRule[];
  mergedRules: AgentRule[];
}

export function exportRules(rules: readonly AgentRule[], now: Date): string {
  const texts = rules.map((rule) => trimWs(rule.text)).filter((text) => text !== '');
  return JSON.stringify(
    {
      version: 1,
      type: 'tallowmere.agent.rules',
      exportedAt: now.toISOString(),
      rules: texts.map((text) => ({ text })),
    },
    null,
    2,
  );
}

// Two rules are the same when they differ only in case and white space.
export function ruleKey(text: string): string {
  return trimWs(text)
    .replace(/\p{White_Space}+/gu, ' ')
    .toLowerCase();
}

function itemText(item: unknown): string {
  if (typeof item === 'string') return item;
  if (typeof item === 'object' && item !== null) {
    const text = (item as { text?: unknown }).text;
    if (typeof text === 'string') return text;
  }
  return '';
}

function jsonTexts(text: string): string[] {
  const value: unknown = JSON.parse(text);
  const items = Array.isArray(value)
    ? value
    : typeof value === 'object' &&
        value !== null &&
        Array.isArray((value as { rules?: unknown }).rules)
      ? (value as { rules: unknown[] }).rules
      : null;
  if (items === null) throw new Error('Expected exported rules JSON.');
  return items.map(itemText);
}

// Throws an Error whose message says why nothing could be read (a JSON parser's own message for
// broken JSON).
export function parseImportedRules(text: string): AgentRule[] {
  const trimmed = trimWs(text);
  if (trimmed === '') return [];
  const texts =
    trimmed.startsWith('{') || trimmed.startsWith('[')
      ? jsonTexts(trimmed)
      : trimmed.split(/[\r\n]+/);
  const seen = new Set<string>();
  const rules: AgentRule[] = [];
  for (const raw of texts) {
    const ruleText = trimWs(raw);
    const key = ruleKey(ruleText);
    if (ruleText === '' || seen.has(key)) continue;
    seen.add(key);
    rules.push({ id: newRuleId(), text: ruleText });
  }
  if (rules.length === 0) throw new Error('No rules were found.');
  return rules;
}

export function mergeRules(
  existing: readonly AgentRule[],
  imported: readonly AgentRule[],
): RulesImportResult {
  const known = new Set(existing.map((rule) => ruleKey(rule.text)));
  const newRules: AgentRule[] = [];
  let duplicateCount = 0;
  for (const rule of imported) {
    const key = ruleKey(rule.text);
    if (key === '' || known.has(key)) {
      duplicateCount += 1;
      continue;
    }
    known.add(key);
    newRules.push(rule);
  }
  return { duplicateCount, newRules, mergedRules: [...existing, ...newRules] };
}

export function importSummary({ duplicateCount: m, newRules }: RulesImportResult): string {
  const n = newRules.length;
  if (n === 0) {
    if (m === 0) return 'No rules were found.';
    return `No new rules. ${m} ${m === 1 ? 'rule already exists' : 'rules already exist'}.`;
  }
  const added = `${n} ${n === 1 ? 'new rule' : 'new rules'}`;
  if (m === 0) return `${added} ready to import.`;
  return `${added} ready. ${m} ${m === 1 ? 'duplicate' : 'duplicates'} skipped.`;
}

export function ruleCountText(count: number): string {
  return `${count} ${count === 1 ? 'rule' : 'rules'}`;
}
