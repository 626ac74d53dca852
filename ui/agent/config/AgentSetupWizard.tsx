// The three-step setup of an account's agent (Actions, Rules, Schedule) over a draft of its
// configuration. Edits stay in the draft until Save; adding, importing or removing a rule saves
// the new rule list at once, on top of the stored configuration rather than the draft, so an
// unsaved tick elsewhere is never granted by a rule change the user then cancels.
//
// The stored configuration may change while the wizard is open (every finished tool call re-reads
// it): each field the user has not touched follows it, edited fields stay.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { messageOf } from '../../shell/bridge';
import { focusLost } from '../../shell/focusHome';
import {
  agentConfigToDraft,
  rebaseDraft,
  sameRules,
  type AgentConfig,
  type AgentConfigDraft,
  type AgentRule,
} from './agentConfig';
import { CapabilitiesStep } from './CapabilitiesStep';
import { RulesStep } from './RulesStep';
import { ScheduleStep } from './ScheduleStep';
import { WizardFooter, WizardHeader, WizardScroll } from './WizardFrame';
import './config.css';

// What a step's keys act on: its options, fields and buttons (a radio group by its one Tab stop).
const stepControls =
  'input:not(:disabled), textarea, button:not(:disabled):not([tabindex="-1"]), [role=combobox]';

export const wizardSteps = [
  { id: 'actions', title: 'Actions' },
  { id: 'rules', title: 'Rules' },
  { id: 'schedule', title: 'Schedule' },
] as const;

export interface AgentSetupWizardProps {
  accountEmail: string;
  config: AgentConfig | null;
  onCancel: () => void;
  // Saves the whole draft and closes the wizard; a rejection keeps it open.
  onSave: (draft: AgentConfigDraft) => Promise<unknown>;
  // Saves a rule change at once.
  onAutoSave: (draft: AgentConfigDraft) => Promise<unknown>;
  // A muted line for the footer, such as a failed re-read of the configuration.
  notice?: string | null;
}

export function AgentSetupWizard({
  accountEmail,
  config,
  onCancel,
  onSave,
  onAutoSave,
  notice = null,
}: AgentSetupWizardProps) {
  const [step, setStep] = useState(0);
  const [draft, setDraftState] = useState(() => agentConfigToDraft(config));
  const [failure, setFailure] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const draftRef = useRef(draft);
  // The draft of the configuration last taken: what "unedited" means for each field.
  const baseRef = useRef(draft);
  const takenConfig = useRef(config);
  const configRef = useRef(config);
  configRef.current = config;
  // The rule list of an automatic save in flight or done: the stored list that comes back for it
  // is the user's own, so it replaces the draft's list like an unedited field.
  const autoSavedRules = useRef<AgentRule[] | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);

  const setDraft = useCallback((next: AgentConfigDraft) => {
    draftRef.current = next;
    setDraftState(next);
  }, []);
  const change = useCallback(
    (fields: Partial<AgentConfigDraft>) => setDraft({ ...draftRef.current, ...fields }),
    [setDraft],
  );

  useEffect(() => {
    if (config === takenConfig.current) return;
    takenConfig.current = config;
    const next = agentConfigToDraft(config);
    const current = draftRef.current;
    let rebased = rebaseDraft(current, baseRef.current, next);
    const saved = autoSavedRules.current;
    if (saved !== null && sameRules(current.rules, saved)) {
      rebased = { ...rebased, rules: next.rules };
      autoSavedRules.current = null;
    }
    baseRef.current = next;
    setDraft(rebased);
  }, [config, setDraft]);

  useLayoutEffect(() => {
    scrollRef.current?.scrollTo?.({ top: 0 });
  }, [step]);
  // The button that opened the wizard, or the Back that the first step has none of, went away:
  // the step's first control takes the focus.
  useEffect(() => {
    if (focusLost()) scrollRef.current?.querySelector<HTMLElement>(stepControls)?.focus();
  }, [step]);

  const replaceRules = (rules: AgentRule[]) => {
    change({ rules });
    const stored = configRef.current;
    // Before the first Save nothing is stored: saving now would switch the agent on with
    // whatever the draft holds, while the user may still cancel.
    if (stored === null) return;
    autoSavedRules.current = rules;
    setFailure(null);
    onAutoSave({ ...agentConfigToDraft(stored), rules }).catch((reason: unknown) => {
      if (autoSavedRules.current === rules) autoSavedRules.current = null;
      setFailure(messageOf(reason));
    });
  };

  const save = async () => {
    setSaving(true);
    setFailure(null);
    try {
      await onSave(draftRef.current);
    } catch (reason) {
      setFailure(messageOf(reason));
    } finally {
      setSaving(false);
    }
  };

  const last = step === wizardSteps.length - 1;
  const message =
    failure !== null
      ? { text: failure, tone: 'danger' as const }
      : notice
        ? { text: notice, tone: 'muted' as const }
        : null;

  return (
    <div className="wizard">
      <WizardScroll ref={scrollRef}>
        <div className="wizard-column">
          <WizardHeader accountEmail={accountEmail} steps={wizardSteps} current={step} />
          {wizardSteps[step].id === 'actions' && (
            <CapabilitiesStep
              capabilities={draft.capabilities}
              onChange={(capabilities) => change({ capabilities })}
            />
          )}
          {wizardSteps[step].id === 'rules' && (
            <RulesStep
              rules={draft.rules}
              allowAgentRuleManagement={draft.allowAgentRuleManagement}
              onEditRule={(id, text) =>
                change({
                  rules: draftRef.current.rules.map((rule) =>
                    rule.id === id ? { ...rule, text } : rule,
                  ),
                })
              }
              onReplaceRules={replaceRules}
              onAllowRuleManagement={(allowAgentRuleManagement) =>
                change({ allowAgentRuleManagement })
              }
            />
          )}
          {wizardSteps[step].id === 'schedule' && <ScheduleStep draft={draft} onChange={change} />}
        </div>
      </WizardScroll>
      <WizardFooter
        onCancel={onCancel}
        onBack={step > 0 ? () => setStep(step - 1) : null}
        onNext={last ? save : () => setStep(step + 1)}
        nextLabel={last ? 'Save' : 'Next'}
        busy={saving}
        message={message}
      />
    </div>
  );
}
