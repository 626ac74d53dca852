import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { Editor } from '@tiptap/core';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pressKey, typeText } from '../../test/editorDom';
import { composerPresses, press } from '../../test/keyPresses';
import { message, multipart, part } from '../model/testMessages';
import type { GmailMessage, GmailThread } from '../model/types';
import { InlineBox, type InlineBoxOperations } from './InlineBox';
import { deferred } from '../../test/deferred';
import { storeAllBeforeClose } from '../../shell/beforeClose';
import { checkingEarlierSendText } from '../gmail/sendOnce';
import { fake } from '../../test/fake';
import { inlineDraftKey, inlineDraftsKey, loadInlineDraft, saveInlineDraft } from '../stores';

const first = message(
  { From: 'Ann Lee <ann@x.com>', Subject: 'Plans', 'Message-ID': '<m1@x>' },
  part('text/plain', 'Shall we?'),
  { id: 'm1' },
);
const last = message(
  {
    From: 'Ann Lee <ann@x.com>',
    To: 'Me <me@x.com>',
    Subject: 'Plans',
    'Message-ID': '<m2@x>',
    References: '<m1@x>',
  },
  multipart('multipart/mixed', [
    part('text/plain', 'Files for Friday'),
    part('application/pdf', { attachmentId: 'att-a', size: 2048 }, {}, { filename: 'a.pdf' }),
    part('text/plain', { attachmentId: 'att-b', size: 10 }, {}, { filename: 'b.txt' }),
  ]),
  { id: 'm2' },
);
const thread: GmailThread = { id: 't1', messages: [first, last] };

let user: ReturnType<typeof userEvent.setup>;
beforeEach(() => {
  user = userEvent.setup();
});

function mount(
  kind: 'reply' | 'forward',
  ops: Partial<InlineBoxOperations> = {},
  shown: GmailMessage = last,
) {
  const operations: InlineBoxOperations = {
    sendReply: vi.fn(async () => {}),
    sendForward: vi.fn(async () => {}),
    lookForEarlierSend: vi.fn(async () => false),
    downloadAttachment: vi.fn(
      async (_messageId: string, attachmentId: string) => `b64-${attachmentId}`,
    ),
    ...ops,
  };
  const onClose = vi.fn();
  const onSent = vi.fn();
  const view = render(
    <InlineBox
      kind={kind}
      thread={thread}
      message={shown}
      profileEmail="me@x.com"
      onClose={onClose}
      onSent={onSent}
      {...operations}
    />,
  );
  const editor = () =>
    (document.querySelector('.ProseMirror') as HTMLElement & { editor: Editor }).editor;
  return { ...operations, onClose, onSent, editor, unmount: view.unmount };
}

const alertText = () => screen.queryByRole('alert')?.textContent ?? null;

describe('the reply box', () => {
  it('sends once, in the thread, to the last sender with the reply headers', async () => {
    const sent = deferred();
    const sendReply = vi.fn(() => sent.promise);
    const box = mount('reply', { sendReply });
    expect(screen.getByText('Replying to Ann Lee (ann@x.com)')).toBeInTheDocument();
    await waitFor(() => expect(document.activeElement).toBe(box.editor().view.dom));

    act(() => typeText(box.editor(), 'Yes, Friday'));
    // Both before a re-render: the second must still find the send running.
    act(() => {
      pressKey(box.editor(), 'Enter', { ctrlKey: true });
      pressKey(box.editor(), 'Enter', { ctrlKey: true });
    });
    expect(screen.getByRole('button', { name: 'Sending...' })).toBeDisabled();
    await act(async () => sent.resolve());

    expect(sendReply).toHaveBeenCalledTimes(1);
    expect(sendReply).toHaveBeenCalledWith(
      't1',
      {
        to: 'Ann Lee <ann@x.com>',
        subject: 'Re: Plans',
        html: '<p>Yes, Friday</p>',
        text: 'Yes, Friday',
        inReplyTo: '<m2@x>',
        references: '<m1@x> <m2@x>',
        messageId: expect.stringMatching(/^[0-9a-f]{32}@x\.com$/),
      },
      { unconfirmedSince: undefined, onUnconfirmed: expect.any(Function) },
    );
    expect(box.onSent).toHaveBeenCalledTimes(1);
  });

  it('a body of blanks only is not sent', async () => {
    const box = mount('reply');
    act(() => typeText(box.editor(), '  \u00a0 '));
    await user.click(screen.getByRole('button', { name: 'Send' }));
    act(() => void pressKey(box.editor(), 'Enter', { ctrlKey: true }));
    expect(box.sendReply).not.toHaveBeenCalled();
  });

  it.each([
    [
      'a failure with a message shows it',
      new Error('Gmail API error: 500'),
      'Gmail API error: 500',
    ],
    ['a bare failure', undefined, 'Failed to send'],
    [
      'a reset connection says so',
      new TypeError('Load failed'),
      "Not sent: couldn't reach Gmail. Your message is kept.",
    ],
  ])('%s, keeps the box as written and can send again', async (_what, reason, shown) => {
    const sendReply = vi.fn<InlineBoxOperations['sendReply']>().mockRejectedValueOnce(reason);
    sendReply.mockResolvedValueOnce(undefined);
    const box = mount('reply', { sendReply });
    act(() => typeText(box.editor(), 'Draft reply'));
    await user.click(screen.getByRole('button', { name: 'Send' }));
    await waitFor(() => expect(alertText()).toBe(shown));
    expect(box.onSent).not.toHaveBeenCalled();
    expect(box.editor().getText()).toBe('Draft reply');

    await user.click(screen.getByRole('button', { name: 'Send' }));
    await waitFor(() => expect(box.onSent).toHaveBeenCalledTimes(1));
    expect(alertText()).toBeNull();
    expect(sendReply).toHaveBeenCalledTimes(2);
    const [first, second] = sendReply.mock.calls.map(([, message]) => message.messageId);
    expect(first).toBeDefined();
    expect(second).toBe(first);
  });

  it('says so when the sender gave only a name, and sends nothing', async () => {
    const nameOnly = message(
      { From: '=?koi8-r?B?8NLJ18XU?=', Subject: 'S' },
      part('text/plain', 'x'),
    );
    const box = mount('reply', {}, nameOnly);
    expect(screen.getByText('This message has no address to reply to')).toBeInTheDocument();
    act(() => typeText(box.editor(), 'Hello'));
    act(() => pressKey(box.editor(), 'Enter', { ctrlKey: true }));
    expect(screen.getByRole('button', { name: 'Send' })).toBeDisabled();
    expect(box.sendReply).not.toHaveBeenCalled();
  });

  it('Escape in the editor and Cancel close it', async () => {
    const box = mount('reply');
    act(() => void pressKey(box.editor(), 'Escape'));
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(box.onClose).toHaveBeenCalledTimes(2);
  });
});

describe('the forward box', () => {
  const to = () => screen.getByRole('textbox', { name: 'To' });
  const forwardButton = () => screen.getByRole('button', { name: 'Forward' });

  it('quotes the last message, waits for an address and sends the files still kept', async () => {
    const box = mount('forward');
    expect(document.activeElement).toBe(to());
    expect(box.editor().getText()).toContain('---------- Forwarded message ----------');
    expect(box.editor().getText()).toContain('Files for Friday');
    expect(forwardButton()).toBeDisabled();
    await user.type(to(), '   ');
    expect(forwardButton()).toBeDisabled();

    await user.click(screen.getByRole('button', { name: 'Remove a.pdf' }));
    expect(screen.queryByText('a.pdf')).toBeNull();
    await user.clear(to());
    await user.type(to(), 'kim@y.z, lee@y.z');
    await user.click(forwardButton());

    await waitFor(() => expect(box.onSent).toHaveBeenCalledTimes(1));
    expect(box.downloadAttachment).toHaveBeenCalledTimes(1);
    expect(box.downloadAttachment).toHaveBeenCalledWith('m2', 'att-b');
    const [{ to: sentTo, subject, html, text, cc, bcc, attachments: files }] = vi.mocked(
      box.sendForward,
    ).mock.calls[0];
    expect([sentTo, subject, cc, bcc]).toStrictEqual([
      'kim@y.z, lee@y.z',
      'Fwd: Plans',
      undefined,
      undefined,
    ]);
    expect(html).toContain('<br>From: Ann Lee &lt;ann@x.com&gt;<br>');
    expect(text).toContain('---------- Forwarded message ----------\nFrom: Ann Lee <ann@x.com>\n');
    expect(text).toContain('Subject: Plans\n\nFiles for Friday');
    expect(files).toStrictEqual([{ filename: 'b.txt', mimeType: 'text/plain', data: 'b64-att-b' }]);
  });

  it('removing every file sends none', async () => {
    const box = mount('forward');
    for (const name of ['a.pdf', 'b.txt'])
      await user.click(screen.getByRole('button', { name: `Remove ${name}` }));
    expect(screen.queryByRole('list', { name: 'Forwarded attachments' })).toBeNull();
    await user.type(to(), 'kim@y.z');
    await user.click(forwardButton());
    await waitFor(() => expect(box.sendForward).toHaveBeenCalledTimes(1));
    expect(vi.mocked(box.sendForward).mock.calls[0][0].attachments).toStrictEqual([]);
    expect(box.downloadAttachment).not.toHaveBeenCalled();
  });

  it('a file that cannot be downloaded stops the forward and is named', async () => {
    const downloadAttachment = vi.fn(async (_m: string, id: string) => {
      if (id === 'att-b') throw new Error('Gmail API error: 404');
      return 'ok';
    });
    const box = mount('forward', { downloadAttachment });
    await user.type(to(), 'kim@y.z');
    await user.click(forwardButton());
    await waitFor(() => expect(alertText()).toBe('Could not attach: b.txt'));
    expect(box.sendForward).not.toHaveBeenCalled();
    expect(box.onSent).not.toHaveBeenCalled();
    expect(to()).toHaveValue('kim@y.z');
    expect(forwardButton()).toBeEnabled();
  });

  it('a failed send shows its message and keeps the box', async () => {
    const box = mount('forward', {
      sendForward: vi.fn(async () => Promise.reject(new Error('Gmail API error: 400 Invalid To'))),
    });
    await user.type(to(), 'kim@y.z');
    await user.click(forwardButton());
    await waitFor(() => expect(alertText()).toBe('Gmail API error: 400 Invalid To'));
    expect(box.onSent).not.toHaveBeenCalled();
    expect(screen.getAllByRole('listitem')).toHaveLength(2);
  });

  it('in the To field Ctrl+Enter sends and Escape closes without reaching the window', async () => {
    const box = mount('forward');
    const windowKeys = vi.fn();
    window.addEventListener('keydown', windowKeys);
    try {
      await user.type(to(), 'kim@y.z');
      fireEvent.keyDown(to(), { key: 'Enter', ctrlKey: true });
      await waitFor(() => expect(box.sendForward).toHaveBeenCalledTimes(1));
      windowKeys.mockClear();
      fireEvent.keyDown(to(), { key: 'Escape' });
      expect(box.onClose).toHaveBeenCalledTimes(1);
      expect(windowKeys).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener('keydown', windowKeys);
    }
  });
});

describe.each([
  ['the reply box', 'its text', 'reply'],
  ['the reply box', 'its toolbar', 'reply'],
  ['the forward box', 'its To field', 'forward'],
  ['the forward box', 'its text', 'forward'],
  ['the forward box', 'its toolbar', 'forward'],
] as const)('%s, in %s', (_box, place, kind) => {
  it.each(composerPresses)('%s %s', async (_key, does, key) => {
    const box = mount(kind);
    act(() => typeText(box.editor(), 'Fine'));
    if (kind === 'forward')
      fireEvent.change(screen.getByRole('textbox', { name: 'To' }), {
        target: { value: 'kim@y.z' },
      });
    const places = {
      'its text': () => box.editor().view.dom,
      'its To field': () => screen.getByRole('textbox', { name: 'To' }),
      'its toolbar': () => screen.getByRole('button', { name: 'Bold (Ctrl+B)' }),
    };
    act(() => press(places[place](), key));
    const send = kind === 'reply' ? box.sendReply : box.sendForward;
    if (does === 'sends') await waitFor(() => expect(send).toHaveBeenCalledTimes(1));
    else expect(send).not.toHaveBeenCalled();
    expect(box.onClose).toHaveBeenCalledTimes(does === 'discards' ? 1 : 0);
    expect(box.editor().isActive('bold')).toBe(false);
  });
});

it('in the forward box Tab goes from To to the text, then to the toolbar', async () => {
  const box = mount('forward');
  expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'To' }));
  await user.tab();
  expect(document.activeElement).toBe(box.editor().view.dom);
  await user.tab();
  expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Bold (Ctrl+B)' }));
});

describe('the reply box names who the reply goes to, as the send addresses it', () => {
  it.each([
    // what, the last message's headers, the heading's names, the send's To
    ['the sender', { From: 'Ann Lee <ann@x.com>' }, 'Ann Lee (ann@x.com)', 'Ann Lee <ann@x.com>'],
    [
      'the Reply-To, not the sender',
      { From: 'Alice <alice@x.com>', 'Reply-To': 'Team list <list@x.com>' },
      'Team list (list@x.com)',
      'Team list <list@x.com>',
    ],
    [
      "one's own message: its recipients",
      { From: 'Me <me@x.com>', To: 'Kim <kim@y.z>, bo@y.z' },
      'Kim (kim@y.z), bo@y.z',
      'Kim <kim@y.z>, bo@y.z',
    ],
  ])('%s', async (_what, headers, named, to) => {
    const shown = message(
      { Subject: 'S', 'Message-ID': '<s1@x>', ...headers },
      part('text/plain', 'x'),
      { id: 's1' },
    );
    const box = mount('reply', {}, shown);
    expect(screen.getByText(`Replying to ${named}`)).toBeInTheDocument();
    act(() => typeText(box.editor(), 'Hi'));
    act(() => void pressKey(box.editor(), 'Enter', { ctrlKey: true }));
    await waitFor(() => expect(box.sendReply).toHaveBeenCalledTimes(1));
    expect(vi.mocked(box.sendReply).mock.calls[0][1].to).toBe(to);
  });
});

describe('what is typed in a box is kept as a draft of the thread', () => {
  const stored = (kind: 'reply' | 'forward') =>
    loadInlineDraft(inlineDraftKey('me@x.com', kind, 't1'));
  const toField = () => screen.getByRole('textbox', { name: 'To' });
  const write = (box: ReturnType<typeof mount>, kind: 'reply' | 'forward') => {
    act(() => typeText(box.editor(), 'Kept words'));
    if (kind === 'forward') fireEvent.change(toField(), { target: { value: 'kim@y.z' } });
  };

  it.each([
    ['reply', 'closed (Escape, or another view)', 'close'],
    ['forward', 'closed (Escape, or another view)', 'close'],
    ['reply', 'the program asked to close', 'quit'],
    ['forward', 'the program asked to close', 'quit'],
  ] as const)('the %s box, %s, comes back as it was', async (kind, _what, how) => {
    const box = mount(kind);
    write(box, kind);
    // Well inside the 500 ms of the autosave: only the close stores it.
    if (how === 'quit') storeAllBeforeClose();
    box.unmount();
    expect(stored(kind)).toMatchObject({ to: kind === 'forward' ? 'kim@y.z' : '' });
    const again = mount(kind);
    await waitFor(() => expect(again.editor().getText()).toContain('Kept words'));
    if (kind === 'forward') {
      expect(toField()).toHaveValue('kim@y.z');
      // The quote is kept with the note, once.
      expect(
        again
          .editor()
          .getText()
          .match(/Forwarded message/g),
      ).toHaveLength(1);
    }
  });

  it('steady typing with no half-second pause is stored within 2 s, and a pause stores it at once after', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const box = mount('reply');
      for (let i = 0; i < 6; i += 1) {
        act(() => typeText(box.editor(), `k${i} `));
        await act(() => vi.advanceTimersByTimeAsync(400));
      }
      // 2.4 s of keys 400 ms apart: the first ones are stored, not yet the last.
      expect(stored('reply')?.html).toMatch(/k0 /);
      expect(stored('reply')?.html).not.toMatch(/k5/);
      await act(() => vi.advanceTimersByTimeAsync(500));
      expect(stored('reply')?.html).toMatch(/k5/);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each(['reply', 'forward'] as const)(
    'a %s box closed as it opened keeps none; one sent removes its draft',
    async (kind) => {
      mount(kind).unmount();
      expect(localStorage.getItem(inlineDraftsKey)).toBeNull();

      const box = mount(kind);
      write(box, kind);
      await waitFor(() => expect(stored(kind)).not.toBeNull(), { timeout: 2_000 });
      act(() => void pressKey(box.editor(), 'Enter', { ctrlKey: true }));
      await waitFor(() => expect(box.onSent).toHaveBeenCalledTimes(1));
      box.unmount();
      expect(stored(kind)).toBeNull();
      const again = mount(kind);
      expect(again.editor().getText()).not.toContain('Kept words');
    },
  );

  it('after "Not sent … Your message is kept." the closed box comes back, looks in Sent first, then sends with the same id', async () => {
    const sendReply = vi
      .fn<InlineBoxOperations['sendReply']>()
      .mockRejectedValueOnce(new TypeError('Load failed'));
    const box = mount('reply', { sendReply });
    write(box, 'reply');
    act(() => void pressKey(box.editor(), 'Enter', { ctrlKey: true }));
    await waitFor(() =>
      expect(alertText()).toBe("Not sent: couldn't reach Gmail. Your message is kept."),
    );
    box.unmount();
    const kept = stored('reply');
    expect(kept?.unconfirmedSince).toEqual(expect.any(Number));

    const looked = deferred<boolean>();
    const lookForEarlierSend = vi.fn(() => looked.promise);
    const again = mount('reply', { sendReply, lookForEarlierSend });
    await waitFor(() => expect(again.editor().getText()).toContain('Kept words'));
    expect(screen.getByRole('status')).toHaveTextContent(checkingEarlierSendText);
    expect(screen.getByRole('button', { name: 'Send' })).toBeDisabled();
    act(() => void pressKey(again.editor(), 'Enter', { ctrlKey: true }));
    expect(sendReply).toHaveBeenCalledTimes(1);
    expect(lookForEarlierSend).toHaveBeenCalledWith(kept?.messageId, kept?.unconfirmedSince);

    await act(async () => looked.resolve(false));
    expect(screen.queryByRole('status')).toBeNull();
    act(() => void pressKey(again.editor(), 'Enter', { ctrlKey: true }));
    await waitFor(() => expect(again.onSent).toHaveBeenCalledTimes(1));
    const [, message, options] = sendReply.mock.calls[1];
    expect(message.messageId).toBe(kept?.messageId);
    // The mailbox looks once more before this attempt.
    expect(options?.unconfirmedSince).toBe(kept?.unconfirmedSince);
    expect(stored('reply')).toBeNull();
  });

  it('a restored box whose earlier send is found in Sent sends nothing and closes as sent', async () => {
    const box = mount('reply', {
      sendReply: vi.fn(async () => Promise.reject(new TypeError('Load failed'))),
    });
    write(box, 'reply');
    act(() => void pressKey(box.editor(), 'Enter', { ctrlKey: true }));
    await waitFor(() => expect(alertText()).not.toBeNull());
    box.unmount();

    const again = mount('reply', { lookForEarlierSend: vi.fn(async () => true) });
    await waitFor(() => expect(again.onSent).toHaveBeenCalledTimes(1));
    expect(again.sendReply).not.toHaveBeenCalled();
    expect(stored('reply')).toBeNull();
  });

  it('a refused send (surely not sent) keeps the draft without a lookup to come', async () => {
    const box = mount('forward', {
      sendForward: vi.fn(async () => Promise.reject(new Error('Gmail API error: 400 Invalid To'))),
    });
    write(box, 'forward');
    act(() => void pressKey(box.editor(), 'Enter', { ctrlKey: true }));
    await waitFor(() => expect(alertText()).toBe('Gmail API error: 400 Invalid To'));
    box.unmount();
    expect(stored('forward')).toMatchObject({ to: 'kim@y.z' });
    expect(stored('forward')?.unconfirmedSince).toBeUndefined();
  });
});

describe('a box draft the storage or the disk does not take', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
  });
  const diskFull =
    "Couldn't save: the disk is full (Could not write to webview: No space left on device)";
  const settle = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
  const notSaved = () =>
    screen.queryAllByRole('status').find((line) => line.textContent?.startsWith('Draft not saved'));

  it.each([
    ['reply', 'the disk, as the core tells', diskFull],
    ['forward', 'the disk, as the core tells', diskFull],
    ['reply', "the page's own storage", "Couldn't save: the page's storage is full"],
    ['forward', "the page's own storage", "Couldn't save: the page's storage is full"],
  ] as const)(
    'the %s box refused by %s says why, keeps what was stored, and tries again',
    async (kind, refusal, why) => {
      vi.useFakeTimers({ shouldAdvanceTime: true });
      const key = inlineDraftKey('me@x.com', kind, 't1');
      // A draft of another thread, stored before: a refused write loses nothing of it.
      const otherKey = inlineDraftKey('me@x.com', 'reply', 't9');
      saveInlineDraft(otherKey, { to: '', html: '<p>older</p>' });
      const fullStorage = () =>
        vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
          throw new DOMException('full', 'QuotaExceededError');
        });
      if (refusal === "the page's own storage") fullStorage();
      else fake().fail('check_storage_space', diskFull);
      const box = mount(kind);
      act(() => typeText(box.editor(), 'Kept words'));
      await settle(500);
      expect(notSaved()).toHaveTextContent(`Draft not saved. ${why}`);
      expect(box.editor().getText()).toContain('Kept words');
      expect(loadInlineDraft(otherKey)?.html).toBe('<p>older</p>');

      // Room again: the next try is taken and the line goes.
      vi.restoreAllMocks();
      fake().reply('check_storage_space', null);
      await settle(5_000);
      expect(notSaved()).toBeUndefined();
      expect(loadInlineDraft(key)?.html).toContain('Kept words');
      expect(loadInlineDraft(otherKey)?.html).toBe('<p>older</p>');
    },
  );
});
