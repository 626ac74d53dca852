import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { invoke } from '../../shell/bridge';
import type { OllamaModelSummary } from '../../shell/commands';
import { fake } from '../../test/fake';
import { agentRecordsChanged } from '../storeFlows';
import { defaultAgentConfig, type AgentConfig, type AgentConfigDraft } from './agentConfig';
import { AgentSetupHost } from '../../test/agentSetupHost';

const accountId = 'gmail:me@example.com';
const accountEmail = 'me@example.com';

const Host = () => <AgentSetupHost accountId={accountId} accountEmail={accountEmail} />;

let user: ReturnType<typeof userEvent.setup>;
beforeEach(() => {
  user = userEvent.setup();
});

const store = (draft: Partial<AgentConfigDraft>) =>
  invoke<AgentConfig>('save_agent_config', {
    accountId,
    draft: { ...defaultAgentConfig(), ...draft },
  });
const stored = () => invoke<AgentConfig | null>('get_agent_config', { accountId });
const savedDrafts = () =>
  fake()
    .calls.filter((call) => call.cmd === 'save_agent_config')
    .map((call) => call.args!.draft as AgentConfigDraft);
const button = (name: string) => screen.getByRole('button', { name });
const checkbox = (name: RegExp) => screen.getByRole('checkbox', { name });
const wizardFooter = () => screen.getByRole('contentinfo');

async function openWizard() {
  render(<Host />);
  await user.click(await screen.findByRole('button', { name: /Configure/ }));
  await screen.findByRole('region', { name: 'Allowed actions' });
}

async function goToStep(title: 'Rules' | 'Schedule') {
  await user.click(button('Next'));
  if (title === 'Schedule') await user.click(button('Next'));
  await screen.findByRole('region', { name: title === 'Rules' ? 'Rules' : 'Inference' });
}

async function addRule(text: string) {
  await user.type(screen.getByRole('textbox', { name: 'New rule' }), text);
  await user.click(button('Add'));
}

async function saveFromLastStep() {
  await goToStep('Schedule');
  await user.click(button('Save'));
  await screen.findByText('The sections');
}

describe('a fresh account', () => {
  it('shows the prompt, and the first Save stores exactly the defaults', async () => {
    render(<Host />);
    expect(await screen.findByRole('heading', { name: 'Configure your agent' })).toBeVisible();
    expect(
      screen.getByText(
        `Set what the agent can do and which rules it should follow for ${accountEmail}.`,
      ),
    ).toBeVisible();
    await user.click(button('Configure your agent'));
    await saveFromLastStep();

    expect(savedDrafts()).toEqual([defaultAgentConfig()]);
    expect(await stored()).toMatchObject({
      enabled: true,
      capabilities: ['read', 'draft', 'archive', 'mark_read', 'label', 'unsubscribe'],
      rules: defaultAgentConfig().rules,
      providerId: 'codex',
      checkFrequency: 'daily',
      allowAgentRuleManagement: true,
    });
    expect(button('Configure Agent')).toBeVisible();
  });

  it('saves nothing on adding a rule before the first Save, then saves it with the rest', async () => {
    await openWizard();
    await goToStep('Rules');
    const input = screen.getByRole('textbox', { name: 'New rule' });
    await user.type(input, '   {Enter}');
    expect(screen.getAllByRole('textbox', { name: /^Rule / })).toHaveLength(4);
    await user.clear(input);
    await user.type(input, '  Archive receipts {Enter}');
    expect(screen.getByRole('textbox', { name: 'Rule 5' })).toHaveValue('Archive receipts');
    expect(input).toHaveValue('');
    expect(savedDrafts()).toEqual([]);

    await user.click(button('Next'));
    await user.click(button('Save'));
    await screen.findByText('The sections');
    expect(savedDrafts().map((draft) => draft.rules.at(-1)?.text)).toEqual(['Archive receipts']);
  });

  it('stores read and unsubscribe when everything that can be cleared is cleared', async () => {
    await openWizard();
    for (const name of [/^Draft/, /^Archive/, /^Mark as read/, /^Label/]) {
      await user.click(checkbox(name));
    }
    await user.click(checkbox(/^Read/));
    await user.click(checkbox(/^Unsubscribe/));
    expect(checkbox(/^Read/)).toBeChecked();
    expect(checkbox(/^Unsubscribe/)).toBeChecked();
    await saveFromLastStep();
    expect(savedDrafts().map((draft) => draft.capabilities)).toEqual([['read', 'unsubscribe']]);
  });

  it('shows the failed first load instead of the prompt', async () => {
    fake().fail('get_agent_config', 'The agent database is locked');
    render(<Host />);
    expect(await screen.findByRole('alert')).toHaveTextContent('The agent database is locked');
    expect(screen.queryByRole('button', { name: /Configure/ })).toBeNull();
  });

  it('keeps the wizard open with the text of a failed Save', async () => {
    await openWizard();
    fake().fail('save_agent_config', 'Could not write the configuration');
    await goToStep('Schedule');
    await user.click(button('Save'));
    expect(await within(wizardFooter()).findByRole('alert')).toHaveTextContent(
      'Could not write the configuration',
    );
    expect(button('Save')).toBeEnabled();
  });
});

describe('rule changes of a stored configuration', () => {
  it('save the new rules over the stored fields, so Cancel grants no unsaved tick', async () => {
    await store({ capabilities: ['read', 'archive', 'unsubscribe'] });
    await openWizard();
    await user.click(checkbox(/^Trash/));
    await goToStep('Rules');
    await addRule('  Archive receipts  ');
    await waitFor(() => expect(savedDrafts()).toHaveLength(2));
    await user.click(button('Cancel'));

    const config = await stored();
    expect(config?.capabilities).toEqual(['read', 'archive', 'unsubscribe']);
    expect(config?.rules.map((rule) => rule.text).at(-1)).toBe('Archive receipts');
  });

  it('keep a failed save in the draft and say why in the footer', async () => {
    await store({});
    await openWizard();
    await goToStep('Rules');
    fake().fail('save_agent_config', 'Disk full', { once: true });
    await addRule('Archive receipts');
    expect(await within(wizardFooter()).findByRole('alert')).toHaveTextContent('Disk full');
    expect(screen.getByRole('textbox', { name: 'Rule 5' })).toHaveValue('Archive receipts');
  });

  it('remove a rule only after asking; Escape keeps it', async () => {
    await store({});
    await openWizard();
    await goToStep('Rules');
    const removeButtons = () => screen.getAllByRole('button', { name: 'Remove' });
    await user.click(removeButtons()[0]);
    const dialog = await screen.findByRole('dialog', { name: 'Remove rule?' });
    expect(dialog).toHaveTextContent(defaultAgentConfig().rules[0].text);
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(savedDrafts()).toHaveLength(1);

    await user.click(removeButtons()[0]);
    await user.click(
      within(await screen.findByRole('dialog', { name: 'Remove rule?' })).getByRole('button', {
        name: 'Remove',
      }),
    );
    await waitFor(() => expect(savedDrafts()).toHaveLength(2));
    expect(savedDrafts()[1].rules.map((rule) => rule.id)).toEqual([
      'concrete-action-items',
      'avoid-routine-notifications',
      'deduplicate-action-items',
    ]);
    expect(screen.getAllByRole('textbox', { name: /^Rule / })).toHaveLength(3);
  });

  it('bring back a removed rule that the rule store still holds, at the next read', async () => {
    const approved = { id: 'rule_chat', text: 'Archive lunch invitations' };
    await store({ rules: [defaultAgentConfig().rules[0]] });
    // The core appends the account's active stored rules to every read of the configuration.
    fake().reply('get_agent_config', () => {
      const draft = savedDrafts().at(-1)!;
      return {
        version: 1,
        accountId,
        enabled: true,
        ...draft,
        rules: [...draft.rules, approved],
        createdAt: '2025-01-05T08:00:00.000+00:00',
        updatedAt: '2025-01-05T08:00:00.000+00:00',
      };
    });
    await openWizard();
    await goToStep('Rules');
    expect(screen.getByRole('textbox', { name: 'Rule 2' })).toHaveValue(approved.text);

    await user.click(screen.getAllByRole('button', { name: 'Remove' })[1]);
    await user.click(
      within(await screen.findByRole('dialog')).getByRole('button', { name: 'Remove' }),
    );
    await waitFor(() => expect(savedDrafts()).toHaveLength(2));
    await waitFor(() => expect(screen.queryByRole('textbox', { name: 'Rule 2' })).toBeNull());

    act(() => agentRecordsChanged(accountId, { kind: 'rulesChanged' }));
    expect(await screen.findByRole('textbox', { name: 'Rule 2' })).toHaveValue(approved.text);
  });
});

describe('the stored configuration changing while the wizard is open', () => {
  it('moves the fields the user has not touched and keeps the edits', async () => {
    await store({});
    await openWizard();
    await user.click(checkbox(/^Trash/));
    await store({ checkFrequency: 'manual', capabilities: ['read', 'label'] });
    act(() => agentRecordsChanged(accountId, { kind: 'activityChanged' }));
    await goToStep('Schedule');
    expect(await screen.findByRole('radio', { name: 'Manual' })).toHaveAttribute(
      'aria-checked',
      'true',
    );
    await user.click(button('Save'));
    await screen.findByText('The sections');
    expect(savedDrafts().at(-1)).toMatchObject({
      checkFrequency: 'manual',
      capabilities: [...defaultAgentConfig().capabilities, 'trash'],
    });
  });

  it('keeps the stored fields and the edits through a failed re-read, and says so', async () => {
    await store({ checkFrequency: '15m' });
    await openWizard();
    await user.click(checkbox(/^Trash/));
    fake().fail('get_agent_config', 'The agent database is locked', { once: true });
    act(() => agentRecordsChanged(accountId, { kind: 'actionItemsChanged' }));
    expect(await within(wizardFooter()).findByText('The agent database is locked')).toBeVisible();
    expect(checkbox(/^Trash/)).toBeChecked();

    await saveFromLastStep();
    expect(savedDrafts().at(-1)).toMatchObject({
      checkFrequency: '15m',
      capabilities: [...defaultAgentConfig().capabilities, 'trash'],
    });
  });
});

describe('the answers of the configuration', () => {
  it('apply only when no later request has started', async () => {
    // The first load reads "nothing stored" but answers last; the re-read after the save first.
    const first = fake().hold('get_agent_config');
    render(<Host />);
    await first.reached;
    await store({});
    act(() => agentRecordsChanged(accountId, { kind: 'activityChanged' }));
    await screen.findByRole('button', { name: 'Configure Agent' });
    first.release();
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(screen.getByRole('button', { name: 'Configure Agent' })).toBeVisible();
    expect(screen.queryByRole('button', { name: 'Configure your agent' })).toBeNull();
  });
});

describe('the schedule step', () => {
  const models: OllamaModelSummary[] = [
    { name: 'qwen3:8b', model: 'qwen3:8b', family: 'qwen3', parameterSize: '8.2B' },
    { name: 'deepseek-r1:14b', model: 'deepseek-r1:14b', family: null, parameterSize: null },
  ];

  it('says Ollama is not reachable, then lists the models on Refresh and takes the first', async () => {
    fake().fail('list_ollama_models', 'Could not reach Ollama at http://127.0.0.1:9');
    await openWizard();
    await goToStep('Schedule');
    await user.click(screen.getByRole('radio', { name: /^Ollama/ }));
    expect(await screen.findByText('Ollama is not reachable.')).toBeVisible();
    expect(screen.getByText('Start Ollama locally, then refresh the model list.')).toBeVisible();
    expect(screen.queryByText(/127\.0\.0\.1/)).toBeNull();

    fake().reply('list_ollama_models', models);
    await user.click(button('Refresh'));
    expect(await screen.findByRole('combobox', { name: 'Local Ollama model' })).toHaveTextContent(
      'Qwen3 8B',
    );
    expect(screen.getByText('qwen3:8b · 8.2B · qwen3')).toBeVisible();
    expect(screen.queryByText('Ollama is not reachable.')).toBeNull();

    await user.click(screen.getByRole('combobox', { name: 'Local Ollama model' }));
    await user.click(await screen.findByRole('option', { name: 'Deepseek R1 14B' }));
    expect(screen.getByText('deepseek-r1:14b')).toBeVisible();
    await user.click(button('Save'));
    await screen.findByText('The sections');
    expect(savedDrafts().at(-1)).toMatchObject({
      providerId: 'ollama',
      ollamaModel: 'deepseek-r1:14b',
    });
  });

  it('asks nothing of Ollama while Codex is chosen, and keeps the model when switching back', async () => {
    await store({ providerId: 'ollama', ollamaModel: 'deepseek-r1:14b' });
    fake().reply('list_ollama_models', models);
    await openWizard();
    await goToStep('Schedule');
    expect(await screen.findByRole('combobox', { name: 'Local Ollama model' })).toHaveTextContent(
      'Deepseek R1 14B',
    );
    await user.click(screen.getByRole('radio', { name: /^Codex/ }));
    expect(screen.queryByRole('combobox')).toBeNull();
    await user.click(button('Save'));
    await screen.findByText('The sections');
    expect(savedDrafts().at(-1)).toMatchObject({
      providerId: 'codex',
      ollamaModel: 'deepseek-r1:14b',
    });
    expect(fake().calls.filter((call) => call.cmd === 'list_ollama_models')).toHaveLength(1);
  });
});
