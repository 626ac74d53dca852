// The wizard's "Rules" step: the account's rules, each editable and removable (after asking), a row
// to add one, import and export, and whether the agent may suggest rules itself.
import { useState } from 'react';
import { buttonStyles } from '../styles';
import { ruleEditorRows, ruleFromText, type AgentRule } from './agentConfig';
import { CheckboxOption, OptionList } from './OptionRows';
import { RemoveRuleDialog } from './RemoveRuleDialog';
import { RulesTransferDialog, type RulesTransferMode } from './RulesTransferDialog';

export interface RulesStepProps {
  rules: readonly AgentRule[];
  allowAgentRuleManagement: boolean;
  // A rule's text edited in place: a draft change only.
  onEditRule: (id: string, text: string) => void;
  // Adding, importing or removing: the wizard saves the new list at once.
  onReplaceRules: (rules: AgentRule[]) => void;
  onAllowRuleManagement: (allowed: boolean) => void;
}

function RuleEditor({
  rule,
  position,
  onEdit,
  onRemove,
}: {
  rule: AgentRule;
  position: number;
  onEdit: (text: string) => void;
  onRemove: () => void;
}) {
  return (
    <div className="rule-card">
      <textarea
        aria-label={`Rule ${position}`}
        className="rule-text"
        rows={ruleEditorRows(rule.text)}
        value={rule.text}
        onChange={(event) => onEdit(event.target.value)}
      />
      <button type="button" style={buttonStyles.quiet} onClick={onRemove}>
        Remove
      </button>
    </div>
  );
}

export function RulesStep({
  rules,
  allowAgentRuleManagement,
  onEditRule,
  onReplaceRules,
  onAllowRuleManagement,
}: RulesStepProps) {
  const [newText, setNewText] = useState('');
  const [removing, setRemoving] = useState<AgentRule | null>(null);
  const [transfer, setTransfer] = useState<RulesTransferMode | null>(null);

  const add = () => {
    const rule = ruleFromText(newText);
    if (rule === null) return;
    setNewText('');
    onReplaceRules([...rules, rule]);
  };

  return (
    <section aria-label="Rules" className="wizard-section">
      <div className="rules-heading">
        <div>
          <h2 className="wizard-section-title">Rules</h2>
          <p className="wizard-section-text">Rules apply only to this inbox.</p>
        </div>
        <div className="rules-transfer-buttons">
          <button
            type="button"
            style={buttonStyles.secondary}
            onClick={() => setTransfer('import')}
          >
            Import
          </button>
          <button
            type="button"
            style={buttonStyles.secondary}
            onClick={() => setTransfer('export')}
          >
            Export
          </button>
        </div>
      </div>
      <div className="rule-cards">
        {rules.map((rule, at) => (
          <RuleEditor
            key={rule.id}
            rule={rule}
            position={at + 1}
            onEdit={(text) => onEditRule(rule.id, text)}
            onRemove={() => setRemoving(rule)}
          />
        ))}
      </div>
      <div className="rule-add-row">
        <input
          aria-label="New rule"
          placeholder="Add a rule..."
          style={{ ...buttonStyles.textInput, flex: 1 }}
          value={newText}
          onChange={(event) => setNewText(event.target.value)}
          onKeyDown={(event) => {
            if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
            event.preventDefault();
            add();
          }}
        />
        <button type="button" style={buttonStyles.secondary} onClick={add}>
          Add
        </button>
      </div>
      <OptionList>
        <CheckboxOption
          title="Allow agent to suggest rules"
          description="The agent can propose new inbox rules during conversations. Rules only become active after you approve them."
          checked={allowAgentRuleManagement}
          onToggle={() => onAllowRuleManagement(!allowAgentRuleManagement)}
        />
      </OptionList>
      {removing && (
        <RemoveRuleDialog
          rule={removing}
          onCancel={() => setRemoving(null)}
          onRemove={() => {
            setRemoving(null);
            onReplaceRules(rules.filter((rule) => rule.id !== removing.id));
          }}
        />
      )}
      {transfer && (
        <RulesTransferDialog
          mode={transfer}
          rules={rules}
          onClose={() => setTransfer(null)}
          onImport={(imported) => onReplaceRules([...rules, ...imported])}
        />
      )}
    </section>
  );
}
