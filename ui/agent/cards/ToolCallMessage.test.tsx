import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useLayoutEffect, useRef, type ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { GmailThread } from '../../mail/model/types';
import { ThreadMetadataProvider } from '../../mail/threadMetadata';
import { makeToolMessage, type ToolCallStatus } from '../chat/chatMessages';
import { ActionStripIcon, FaviconTile } from './icons';
import { ToolCallMessage, type RespondToolApproval } from './ToolCallMessage';

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((done) => (resolve = done));
  return { promise, resolve };
}

function renderCard(
  tool: string,
  args: Record<string, unknown>,
  respond: RespondToolApproval,
  {
    status = 'approval_required' as ToolCallStatus,
    getThread = vi.fn(() => new Promise<GmailThread>(() => {})),
  } = {},
) {
  const message = makeToolMessage({
    id: 'm',
    chatId: 'c',
    tool,
    status,
    arguments: args,
    requestId: 'req',
  });
  render(
    <ThreadMetadataProvider threads={[]} getThread={getThread}>
      <ToolCallMessage message={message} onRespondToolApproval={respond} />
    </ThreadMetadataProvider>,
  );
  return { getThread };
}

const ruleArgs = { text: 'Archive newsletters', reason: 'You asked', proposalId: 'p1' };

describe('RuleProposalCard', () => {
  it('refuses a cleared text and sends the new trimmed text with every argument', async () => {
    const user = userEvent.setup({ delay: null });
    const respond = vi.fn(async () => {});
    renderCard('create_rule', ruleArgs, respond);
    expect(
      screen.getByText('Rules only become active after you approve them.'),
    ).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Edit' }));
    const area = screen.getByRole('textbox', { name: 'Rule text' });
    await user.clear(area);
    expect(screen.getByRole('button', { name: 'Approve' })).toBeDisabled();
    await user.type(area, '  Archive promotions  ');
    await user.click(screen.getByRole('button', { name: 'Approve' }));
    expect(respond).toHaveBeenCalledWith('req', true, { ...ruleArgs, text: 'Archive promotions' });
  });

  it.each([
    ['an unedited create', 'create_rule', { ...ruleArgs }],
    ['a disable without text', 'disable_rule', { ruleId: 'r1', text: '' }],
  ])('still sends the arguments for %s', async (_name, tool, expected) => {
    const user = userEvent.setup({ delay: null });
    const respond = vi.fn(async () => {});
    renderCard(tool, tool === 'disable_rule' ? { ruleId: 'r1' } : ruleArgs, respond);
    expect(screen.queryByRole('textbox') === null).toBe(tool === 'disable_rule');
    await user.click(screen.getByRole('button', { name: 'Approve' }));
    expect(respond).toHaveBeenCalledWith('req', true, expected);
  });

  it('rejects without arguments and reads Rejecting... meanwhile', async () => {
    const answer = deferred();
    const respond = vi.fn(() => answer.promise);
    renderCard('update_rule', ruleArgs, respond);
    fireEvent.click(screen.getByRole('button', { name: 'Reject' }));
    expect(respond).toHaveBeenCalledWith('req', false, undefined);
    expect(screen.getByRole('button', { name: 'Rejecting...' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Approve' })).toBeDisabled();
    await act(async () => answer.resolve());
  });
});

describe('ToolApprovalCard', () => {
  it('approves without arguments, both buttons disabled while answering', async () => {
    const answer = deferred();
    const respond = vi.fn(() => answer.promise);
    renderCard('gmail_trash_thread', { threadId: 'abcdefghijklmnop' }, respond);
    expect(screen.getByText('Approval required')).toBeInTheDocument();
    expect(screen.getByText('Thread abcdefghij...')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Approve' }));
    expect(respond).toHaveBeenCalledWith('req', true, undefined);
    expect(screen.getByRole('button', { name: 'Approving...' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Deny' })).toBeDisabled();
    await act(async () => answer.resolve());
    expect(screen.getByRole('button', { name: 'Approve' })).toBeEnabled();
  });

  it('asks for the thread once and then shows its subject and sender', async () => {
    const thread = {
      id: 'abcdefghijklmnop',
      messages: [
        {
          id: 'm1',
          threadId: 'abcdefghijklmnop',
          snippet: 'Due Friday',
          payload: {
            headers: [
              { name: 'Subject', value: 'Invoice 12' },
              { name: 'From', value: 'Shop <billing@shop.example>' },
            ],
          },
        },
      ],
    } as unknown as GmailThread;
    const getThread = vi.fn(async () => thread);
    renderCard('gmail_archive_thread', { threadId: 'abcdefghijklmnop' }, vi.fn(), { getThread });
    await screen.findByText('Shop <billing@shop.example> • Invoice 12');
    expect(getThread).toHaveBeenCalledTimes(1);
    expect(getThread).toHaveBeenCalledWith('abcdefghijklmnop');
  });

  it('never asks for a thread id the mail service would refuse', async () => {
    const { getThread } = renderCard('gmail_archive_thread', { threadId: '../x' }, vi.fn());
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(getThread).not.toHaveBeenCalled();
  });
});

describe('tool card icons', () => {
  it('walks the favicon candidates on load errors down to the initials', async () => {
    const { container } = render(
      <ThreadMetadataProvider threads={[]} getThread={vi.fn()}>
        <ToolCallMessage
          message={{
            ...makeToolMessage({
              id: 'm',
              chatId: 'c',
              tool: 'gmail_archive_thread',
              status: 'failed',
              arguments: {},
            }),
            parts: [
              {
                ...(
                  makeToolMessage({
                    id: 'm',
                    chatId: 'c',
                    tool: 'gmail_archive_thread',
                    status: 'failed',
                    arguments: {},
                  }).parts as object[]
                )[0],
                display: {
                  actionUrl: null,
                  domain: 'mail.example.co.uk',
                  primary: 'Hello',
                  rows: [],
                  secondary: null,
                  sender: 'Ann Lee <ann@mail.example.co.uk>',
                  senderEmail: null,
                  subject: null,
                  threadId: null,
                  unsubscribeAction: null,
                  unsubscribeId: null,
                  unsubscribeUrl: null,
                },
              },
            ],
          }}
          onRespondToolApproval={vi.fn()}
        />
      </ThreadMetadataProvider>,
    );
    const image = () => container.querySelector('img');
    expect(image()?.getAttribute('src')).toContain('domain=example.co.uk&sz=64');
    fireEvent.error(image()!);
    expect(image()?.getAttribute('src')).toContain('domain=mail.example.co.uk&sz=64');
    fireEvent.error(image()!);
    await waitFor(() => expect(image()).toBeNull());
    expect(screen.getByText('AL')).toBeInTheDocument();
    expect(container.querySelector('[data-status="failed"].agent-status-dot')).not.toBeNull();
  });

  // An image that fails at once: before the effects of the render that drew it have run.
  function FailsAtOnce({ children }: { children: ReactNode }) {
    const ref = useRef<HTMLSpanElement>(null);
    useLayoutEffect(() => {
      const image = ref.current?.querySelector('img');
      if (image) fireEvent.error(image);
    });
    return <span ref={ref}>{children}</span>;
  }

  it.each([
    [
      'tile',
      (candidates: string[]) => (
        <FaviconTile candidates={candidates} initials="AE" group="completed" />
      ),
    ],
    [
      'strip icon',
      (candidates: string[]) => (
        <ActionStripIcon
          tool="gmail_archive_thread"
          candidates={candidates}
          initials="AE"
          overlap={false}
        />
      ),
    ],
  ])('a %s whose first site fails at once shows the initials', (_name, icon) => {
    const view = render(<FailsAtOnce>{icon([])}</FailsAtOnce>);
    view.rerender(<FailsAtOnce>{icon(['example.org'])}</FailsAtOnce>);
    expect(view.container.querySelector('img')).toBeNull();
    expect(screen.getByText('AE')).toBeInTheDocument();
  });
});
