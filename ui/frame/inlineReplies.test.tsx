// The reader's reply and forward boxes as the frame mounts them, over the recording mailbox.
import { act, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { Editor } from '@tiptap/core';
import { expect, it, vi } from 'vitest';
import type { OutgoingMessage } from '../mail/gmail/outgoing';
import { message, multipart, part } from '../mail/model/testMessages';
import type { GmailThread } from '../mail/model/types';
import { pressKey, typeText } from '../test/editorDom';
import { account, fake } from '../test/fake';
import { answer, callsOf, resetMailbox, summary } from '../test/mailbox';
import { renderMailApp } from '../test/mailApp';

vi.mock('../mail/mailbox/useMailbox', () => import('../test/mailbox'));
vi.mock('react-resizable-panels', () => import('../test/panels'));

const ann = account('a', 'Ann Lee');

const plans: GmailThread = {
  id: 't1',
  messages: [
    message(
      { From: 'Kim Park <kim@y.z>', Subject: 'Plans', 'Message-ID': '<m1@y.z>' },
      multipart('multipart/mixed', [
        part('text/plain', 'Shall we?'),
        part('application/pdf', { attachmentId: 'att-1', size: 3 }, {}, { filename: 'plan.pdf' }),
      ]),
      { id: 'm1' },
    ),
  ],
};

let user: ReturnType<typeof userEvent.setup>;

// Inside each test rather than a hook: mounting the whole frame on a busy machine takes longer
// than a hook may.
async function openPlans() {
  resetMailbox({ threads: [summary('t1', 'Plans')], labels: [] });
  answer('getThread', async () => plans);
  answer('downloadAttachment', async () => 'JVBE');
  user = userEvent.setup();
  fake().reset({ accounts: [ann] });
  renderMailApp(ann);
  await user.click(sidebar('Inbox'));
  await user.click(await screen.findByRole('option', { name: /Plans/ }));
  await screen.findByText('Shall we?');
}

const sidebar = (name: string) => screen.getByRole('button', { name });
const editor = () =>
  (document.querySelector('.ProseMirror') as HTMLElement & { editor: Editor }).editor;

it('r opens the reply; Ctrl+Enter sends it in the thread, which is then fetched again', async () => {
  await openPlans();
  await user.keyboard('r');
  expect(await screen.findByRole('region', { name: 'Reply' })).toBeInTheDocument();
  act(() => typeText(editor(), 'Sure'));
  act(() => void pressKey(editor(), 'Enter', { ctrlKey: true }));
  await waitFor(() =>
    expect(callsOf('sendReply')).toStrictEqual([
      [
        't1',
        {
          to: 'Kim Park <kim@y.z>',
          subject: 'Re: Plans',
          html: '<p>Sure</p>',
          text: 'Sure',
          inReplyTo: '<m1@y.z>',
          references: '<m1@y.z>',
          messageId: expect.stringMatching(/^[0-9a-f]{32}@/),
        },
        { unconfirmedSince: undefined, onUnconfirmed: expect.any(Function) },
      ],
    ]),
  );
  await waitFor(() => expect(callsOf('getThread')).toHaveLength(2));
  await waitFor(() => expect(screen.queryByRole('region', { name: 'Reply' })).toBeNull());
});

it('f opens the forward; it goes to the address typed with the file', async () => {
  await openPlans();
  await user.keyboard('f');
  await user.type(await screen.findByRole('textbox', { name: 'To' }), 'lee@y.z');
  await user.click(screen.getByRole('button', { name: 'Forward' }));
  await waitFor(() => expect(callsOf('sendForward')).toHaveLength(1));
  const [{ to, subject, cc, bcc, attachments: files }] = callsOf('sendForward')[0] as [
    OutgoingMessage,
  ];
  expect([to, subject, cc, bcc, files]).toStrictEqual([
    'lee@y.z',
    'Fwd: Plans',
    undefined,
    undefined,
    [{ filename: 'plan.pdf', mimeType: 'application/pdf', data: 'JVBE' }],
  ]);
  expect(callsOf('downloadAttachment')).toStrictEqual([['m1', 'att-1']]);
  await waitFor(() => expect(screen.queryByRole('region', { name: 'Forward' })).toBeNull());
});

it("the rail shows the box's keys while a reply box is open, and the reader's again once it closes", async () => {
  await openPlans();
  const rail = () =>
    [...document.querySelectorAll('.shortcut-rail-entry')].map((entry) => entry.textContent);
  expect(rail()).toContain('←back');
  await user.keyboard('r');
  await screen.findByRole('region', { name: 'Reply' });
  await waitFor(() => expect(rail()).toStrictEqual(['escdiscard', 'Ctrl+Entersend']));
  await user.click(screen.getByRole('button', { name: 'Cancel' }));
  await waitFor(() => expect(rail()).toContain('←back'));
  expect(rail()).not.toContain('Ctrl+Entersend');
});

it('what is typed in the reply comes back after Escape, and after another view was chosen', async () => {
  await openPlans();
  await user.keyboard('r');
  await screen.findByRole('region', { name: 'Reply' });
  act(() => typeText(editor(), 'Half a thought'));
  act(() => void pressKey(editor(), 'Escape'));
  await waitFor(() => expect(screen.queryByRole('region', { name: 'Reply' })).toBeNull());
  await user.keyboard('r');
  await screen.findByRole('region', { name: 'Reply' });
  expect(editor().getText()).toBe('Half a thought');

  act(() => typeText(editor(), ', and more'));
  await user.click(sidebar('Inbox'));
  await waitFor(() => expect(screen.queryByText('Shall we?')).toBeNull());
  await user.click(await screen.findByRole('option', { name: /Plans/ }));
  await screen.findByText('Shall we?');
  await user.keyboard('r');
  await screen.findByRole('region', { name: 'Reply' });
  expect(editor().getText()).toBe('Half a thought, and more');
  expect(callsOf('sendReply')).toStrictEqual([]);
});
