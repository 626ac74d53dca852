import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../../shell/bridge';
import { fake } from '../../test/fake';
import { defaultAgentConfig, type AgentConfigDraft, type AgentRule } from './agentConfig';
import { RulesTransferDialog } from './RulesTransferDialog';
import { AgentSetupHost } from '../../test/agentSetupHost';

const rules: AgentRule[] = [
  { id: 'a', text: 'Archive newsletters' },
  { id: 'b', text: '  ' },
  { id: 'c', text: 'Label invoices' },
];

afterEach(() => vi.useRealTimers());

describe('export', () => {
  it('counts every rule, lists the non-blank ones, and copies a fresh text that says Copied for 1,400 ms', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    vi.setSystemTime(new Date('2025-01-05T08:00:00.000Z'));
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(
      <RulesTransferDialog mode="export" rules={rules} onClose={() => {}} onImport={() => {}} />,
    );

    const shown = JSON.parse(
      (screen.getByRole('textbox', { name: 'Exported rules' }) as HTMLTextAreaElement).value,
    );
    expect(shown.exportedAt).toBe('2025-01-05T08:00:00.000Z');
    expect(shown.rules).toEqual([{ text: 'Archive newsletters' }, { text: 'Label invoices' }]);
    expect(screen.getByText('3 rules')).toBeVisible();

    vi.setSystemTime(new Date('2025-01-05T08:00:05.000Z'));
    await user.click(screen.getByRole('button', { name: 'Copy' }));
    const copied = JSON.parse(await navigator.clipboard.readText());
    expect(copied).toEqual({ ...shown, exportedAt: '2025-01-05T08:00:05.000Z' });
    expect(screen.getByRole('button', { name: 'Copied' })).toBeVisible();
    act(() => vi.advanceTimersByTime(1399));
    expect(screen.getByRole('button', { name: 'Copied' })).toBeVisible();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('button', { name: 'Copy' })).toBeVisible();
  });
});

describe('import', () => {
  const renderImport = () => {
    const onImport = vi.fn();
    const onClose = vi.fn();
    render(
      <RulesTransferDialog mode="import" rules={rules} onClose={onClose} onImport={onImport} />,
    );
    return { onImport, onClose, field: screen.getByRole('textbox', { name: 'Rules to import' }) };
  };
  const importButton = () => screen.getByRole('button', { name: 'Import' });

  it.each([
    ['', '3 rules', false],
    ['\n  \n', 'No rules were found.', false],
    ['archive NEWSLETTERS', 'No new rules. 1 rule already exists.', false],
    ['Keep receipts\nlabel  invoices', '1 new rule ready. 1 duplicate skipped.', true],
  ])('%j shows %j', async (text, status, enabled) => {
    const user = userEvent.setup();
    const { field } = renderImport();
    if (text) await user.type(field, text.replace(/\n/g, '{Enter}'));
    expect(screen.getByText(status)).toBeVisible();
    expect(importButton()).toHaveProperty('disabled', !enabled);
  });

  it("shows the parser's own message for broken JSON, and its own for the wrong JSON", async () => {
    const user = userEvent.setup();
    const { field } = renderImport();
    await user.type(field, '{{');
    let parserMessage = '';
    try {
      JSON.parse('{');
    } catch (error) {
      parserMessage = (error as Error).message;
    }
    expect(screen.getByRole('alert')).toHaveTextContent(parserMessage);
    expect(importButton()).toBeDisabled();
    await user.clear(field);
    await user.type(field, '{{"rules": 1}');
    expect(screen.getByRole('alert')).toHaveTextContent('Expected exported rules JSON.');
  });

  it('hands over only the new rules and closes', async () => {
    const user = userEvent.setup();
    const { field, onImport, onClose } = renderImport();
    await user.type(field, 'Keep receipts{Enter}Label invoices');
    await user.click(importButton());
    expect(onImport.mock.calls.map(([added]) => added.map((rule: AgentRule) => rule.text))).toEqual(
      [['Keep receipts']],
    );
    expect(onClose).toHaveBeenCalledOnce();
  });
});

describe('import in the wizard', () => {
  const Host = () => (
    <AgentSetupHost accountId="gmail:me@example.com" accountEmail="me@example.com" />
  );

  it('appends the new rules and saves them over the stored configuration at once', async () => {
    const user = userEvent.setup();
    await invoke('save_agent_config', {
      accountId: 'gmail:me@example.com',
      draft: { ...defaultAgentConfig(), capabilities: ['read', 'unsubscribe'] },
    });
    fake().calls.length = 0;
    render(<Host />);
    await user.click(await screen.findByRole('button', { name: 'Configure Agent' }));
    await user.click(screen.getByRole('checkbox', { name: /^Trash/ }));
    await user.click(screen.getByRole('button', { name: 'Next' }));
    await user.click(screen.getByRole('button', { name: 'Import' }));
    const dialog = await screen.findByRole('dialog', { name: 'Import rules' });
    await user.type(
      within(dialog).getByRole('textbox'),
      'Keep receipts{Enter}deduplicate aggressively: if multiple emails refer to the same underlying issue, create at most one action item.',
    );
    expect(within(dialog).getByText('1 new rule ready. 1 duplicate skipped.')).toBeVisible();
    await user.click(within(dialog).getByRole('button', { name: 'Import' }));

    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('textbox', { name: 'Rule 5' })).toHaveValue('Keep receipts');
    const saved = fake()
      .calls.filter((call) => call.cmd === 'save_agent_config')
      .map((call) => call.args!.draft as AgentConfigDraft);
    expect(
      saved.map((draft) => [draft.capabilities, draft.rules.map((rule) => rule.text).at(-1)]),
    ).toEqual([[['read', 'unsubscribe'], 'Keep receipts']]);
  });
});
