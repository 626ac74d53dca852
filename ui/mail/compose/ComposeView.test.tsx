import { coreFailure } from '../../test/coreFailure';
import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { Editor } from '@tiptap/core';
import { createRef, type MutableRefObject } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pressKey, typeText } from '../../test/editorDom';
import { composerPresses, press } from '../../test/keyPresses';
import {
  composeDraftKey,
  loadComposeDraft,
  loadContacts,
  saveComposeDraft,
  type ComposeDraft,
} from '../stores';
import { fake } from '../../test/fake';
import { GmailClient, GmailHttpError, gmailLimits } from '../gmail/client';
import { endpointsFor } from '../gmail/endpoints';
import type { OutgoingMessage } from '../gmail/outgoing';
import { checkingEarlierSendText } from '../gmail/sendOnce';
import { ComposeView, type ComposeViewProps } from './ComposeView';
import { deferred } from '../../test/deferred';

let user: ReturnType<typeof userEvent.setup>;
beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
});
afterEach(() => vi.useRealTimers());

const blank: ComposeDraft = { to: '', subject: '', html: '', cc: '', bcc: '' };
// A stored draft also keeps the message's one Message-ID.
const storedBlank = { ...blank, messageId: expect.stringMatching(/^[0-9a-f]{32}@x\.com$/) };

function renderComposer(props: Partial<ComposeViewProps> = {}) {
  const onSend = props.onSend ?? vi.fn(async () => {});
  const onDiscard = vi.fn();
  const onDirtyChange = vi.fn();
  const lookForEarlierSend = props.lookForEarlierSend ?? vi.fn(async () => false);
  const onSentEarlier = vi.fn();
  const flushDraftRef = createRef<() => void>() as MutableRefObject<(() => void) | null>;
  const view = render(
    <ComposeView
      profile={{ name: 'Me', email: 'me@x.com' }}
      onSend={onSend}
      onDiscard={onDiscard}
      onDirtyChange={onDirtyChange}
      lookForEarlierSend={lookForEarlierSend}
      onSentEarlier={onSentEarlier}
      flushDraftRef={flushDraftRef}
      {...props}
    />,
  );
  const editor = () =>
    (document.querySelector('.ProseMirror') as HTMLElement & { editor: Editor }).editor;
  return {
    ...view,
    onSend,
    onDiscard,
    onDirtyChange,
    lookForEarlierSend,
    onSentEarlier,
    flushDraftRef,
    editor,
  };
}

const subject = () => screen.getByRole('textbox', { name: 'Subject' });
const to = () => screen.getByRole('combobox', { name: 'To' });
const stored = () => localStorage.getItem(composeDraftKey);
const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));

// Exact waits need a clock that moves only when told.
const stillClock = () => {
  vi.useRealTimers();
  vi.useFakeTimers();
};

describe('autosave', () => {
  beforeEach(stillClock);

  it('stores 500 ms after the last change, and each change restarts the wait', async () => {
    renderComposer();
    fireEvent.change(subject(), { target: { value: 'Hi' } });
    await wait(499);
    expect(stored()).toBeNull();
    fireEvent.change(subject(), { target: { value: 'Hi!' } });
    await wait(499);
    expect(stored()).toBeNull();
    await wait(1);
    expect(loadComposeDraft()).toStrictEqual({ ...storedBlank, subject: 'Hi!' });
  });

  it('steady typing that never pauses 500 ms is still stored at least every 2 s', async () => {
    const { editor } = renderComposer();
    const keyMs = 265;
    // A key every 265 ms for 11 s, as a steady typist gives them: after each, what is stored
    // holds every key typed more than 2 s before.
    for (let keys = 1; keys * keyMs <= 11_000; keys += 1) {
      await wait(keyMs);
      act(() => typeText(editor(), 'a'));
      const storedKeys = loadComposeDraft()?.html.match(/a/g)?.length ?? 0;
      expect(storedKeys).toBeGreaterThanOrEqual(Math.floor((keys * keyMs - 2_000) / keyMs));
    }
    await wait(500);
    expect(loadComposeDraft()?.html).toBe(`<p>${'a'.repeat(Math.floor(11_000 / keyMs))}</p>`);
  });

  it('a body change is saved too, and clearing every field removes the draft', async () => {
    const { editor } = renderComposer();
    act(() => typeText(editor(), 'Body'));
    await wait(500);
    expect(loadComposeDraft()?.html).toBe('<p>Body</p>');
    act(() => void editor().commands.clearContent(true));
    await wait(500);
    expect(stored()).toBeNull();
  });

  it.each([
    ['flushDraft', (r: ReturnType<typeof renderComposer>) => r.flushDraftRef.current!()],
    ['an unmount', (r: ReturnType<typeof renderComposer>) => r.unmount()],
  ])('%s 100 ms after typing stores the fields on screen', async (_what, leave) => {
    const r = renderComposer();
    fireEvent.change(subject(), { target: { value: 'Late' } });
    act(() => typeText(r.editor(), 'words'));
    await wait(100);
    act(() => leave(r));
    expect(loadComposeDraft()).toStrictEqual({
      ...storedBlank,
      subject: 'Late',
      html: '<p>words</p>',
    });
    // Nothing is written again later.
    localStorage.clear();
    await wait(1000);
    expect(stored()).toBeNull();
  });

  it('an opened composer writes nothing until something changes', async () => {
    saveComposeDraft({ ...blank, subject: 'Old' });
    renderComposer({ initialDraft: { ...blank, subject: 'From Gmail' } });
    await wait(1000);
    expect(loadComposeDraft()?.subject).toBe('Old');
  });
});

describe('a draft the disk does not take', () => {
  beforeEach(stillClock);
  afterEach(() => vi.restoreAllMocks());

  const diskFull =
    "Couldn't save: the disk is full (Could not write to /data/webview: No space left on device)";
  // Timers run and every answer of the core is taken in.
  const settle = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
  const line = () => screen.queryByRole('status');
  const checks = () => fake().calls.filter((call) => call.cmd === 'check_storage_space').length;

  it.each([
    {
      refusal: 'the disk, as the core tells',
      refuse: () => fake().fail('check_storage_space', diskFull),
      why: diskFull,
    },
    {
      refusal: "the page's own storage",
      refuse: () =>
        vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
          throw new DOMException('full', 'QuotaExceededError');
        }),
      why: "Couldn't save: the page's storage is full",
    },
  ])('refused by $refusal, it says why and keeps the text on screen', async ({ refuse, why }) => {
    refuse();
    renderComposer();
    fireEvent.change(subject(), { target: { value: 'Quarterly plan' } });
    await settle(500);
    expect(line()).toHaveTextContent(`Draft not saved. ${why}`);
    expect(subject()).toHaveValue('Quarterly plan');
  });

  it('tries again until a save is taken, then the line goes and the trying stops', async () => {
    fake().fail('check_storage_space', diskFull);
    renderComposer();
    fireEvent.change(subject(), { target: { value: 'Quarterly plan' } });
    await settle(500);
    expect(checks()).toBe(1);
    await settle(5_000);
    expect(checks()).toBe(2);
    expect(line()).toHaveTextContent(diskFull);

    fake().reply('check_storage_space', null);
    await settle(5_000);
    expect(line()).toBeNull();
    expect(loadComposeDraft()).toStrictEqual({ ...storedBlank, subject: 'Quarterly plan' });
    await settle(60_000);
    expect(checks()).toBe(3);
  });

  it('once there is room, the retry has the engine write the draft anew, not skip it as unchanged', async () => {
    fake().fail('check_storage_space', diskFull);
    renderComposer();
    fireEvent.change(subject(), { target: { value: 'Quarterly plan' } });
    await settle(500);
    expect(line()).not.toBeNull();

    fake().reply('check_storage_space', null);
    const removes = vi.spyOn(Storage.prototype, 'removeItem');
    const writes = vi.spyOn(Storage.prototype, 'setItem');
    await settle(5_000);
    expect(line()).toBeNull();
    const draftKey = 'tallowmere-compose-draft';
    const removed = removes.mock.calls.findIndex(([key]) => key === draftKey);
    const written = writes.mock.calls.findIndex(([key]) => key === draftKey);
    expect(removed).toBeGreaterThanOrEqual(0);
    expect(written).toBeGreaterThanOrEqual(0);
    expect(removes.mock.invocationCallOrder[removed]).toBeLessThan(
      writes.mock.invocationCallOrder[written],
    );
    expect(loadComposeDraft()).toStrictEqual({ ...storedBlank, subject: 'Quarterly plan' });
  });

  it('an answer for an older draft does not speak for a newer one the disk took', async () => {
    const held = fake().hold('check_storage_space');
    fake().fail('check_storage_space', diskFull, { once: true });
    renderComposer();
    fireEvent.change(subject(), { target: { value: 'Quarterly' } });
    await settle(500);
    await held.reached;
    fireEvent.change(subject(), { target: { value: 'Quarterly plan' } });
    await settle(500);
    held.release();
    await settle(0);
    expect(line()).toBeNull();
    await settle(60_000);
    expect(checks()).toBe(2);
  });

  it('emptying every field ends the line and the retries: nothing is left to lose', async () => {
    fake().fail('check_storage_space', diskFull);
    renderComposer();
    fireEvent.change(subject(), { target: { value: 'Quarterly plan' } });
    await settle(500);
    expect(line()).not.toBeNull();
    fireEvent.change(subject(), { target: { value: '' } });
    await settle(500);
    expect(line()).toBeNull();
    await settle(60_000);
    expect(checks()).toBe(1);
  });

  it('a closed composer stops trying', async () => {
    fake().fail('check_storage_space', diskFull);
    const { unmount } = renderComposer();
    fireEvent.change(subject(), { target: { value: 'Quarterly plan' } });
    await settle(500);
    unmount();
    await settle(60_000);
    expect(checks()).toBe(1);
  });
});

describe('start and dirty state', () => {
  beforeEach(stillClock);

  it('a stored draft with only a body reports dirty first', async () => {
    saveComposeDraft({ ...blank, html: '<p>only body</p>' });
    const { onDirtyChange } = renderComposer();
    await wait(10);
    expect(onDirtyChange.mock.calls[0]).toStrictEqual([true]);
  });

  it('blank fields are clean, and Cc and Bcc open only for a draft that has them', async () => {
    const { onDirtyChange } = renderComposer({
      initialDraft: { ...blank, to: ' \u00a0', bcc: '\u2003' },
    });
    await wait(10);
    expect(onDirtyChange).toHaveBeenCalledWith(false);
    expect(onDirtyChange).not.toHaveBeenCalledWith(true);
    expect(screen.getByRole('combobox', { name: 'Bcc' })).toBeInTheDocument();
    expect(to()).toHaveFocus();
    expect(screen.getByText('From: Me <me@x.com>')).toBeInTheDocument();
  });

  it('the Cc / Bcc toggle closes only while both are blank', async () => {
    vi.useRealTimers();
    vi.useFakeTimers({ shouldAdvanceTime: true });
    renderComposer();
    await user.click(screen.getByRole('button', { name: 'Cc / Bcc' }));
    expect(document.activeElement).toBe(screen.getByRole('combobox', { name: 'Cc' }));
    await user.type(screen.getByRole('combobox', { name: 'Cc' }), 'c');
    await user.click(screen.getByRole('button', { name: 'Hide Cc and Bcc' }));
    expect(screen.getByRole('combobox', { name: 'Cc' })).toBeInTheDocument();
    // "c" is no address: leaving the field keeps it typed, and Backspace takes it away.
    await user.click(screen.getByRole('combobox', { name: 'Cc' }));
    await user.keyboard('{Backspace}');
    await user.click(screen.getByRole('button', { name: 'Hide Cc and Bcc' }));
    expect(screen.queryByRole('combobox', { name: 'Cc' })).toBeNull();
  });
});

describe('the focus order', () => {
  const focused = () => document.activeElement;
  const button = (name: string) => screen.getByRole('button', { name });

  it('Tab goes To, Subject, the text, then the toolbar as one stop, along which the arrows move', async () => {
    const r = renderComposer();
    expect(focused()).toBe(to());
    await user.tab();
    expect(focused()).toBe(subject());
    await user.tab();
    expect(focused()).toBe(r.editor().view.dom);
    await user.tab();
    expect(focused()).toBe(button('Bold (Ctrl+B)'));
    for (const [key, name] of [
      ['{ArrowRight}', 'Italic (Ctrl+I)'],
      ['{ArrowLeft}', 'Bold (Ctrl+B)'],
      ['{ArrowLeft}', 'Link (Ctrl+K)'],
      ['{Home}', 'Bold (Ctrl+B)'],
      ['{End}', 'Link (Ctrl+K)'],
    ]) {
      await user.keyboard(key);
      expect(focused()).toBe(button(name));
    }
    await user.tab();
    expect(focused()).toBe(button('Cc / Bcc'));
    // Back into the toolbar at the button last used.
    await user.tab({ shift: true });
    expect(focused()).toBe(button('Link (Ctrl+K)'));
    await user.tab({ shift: true });
    expect(focused()).toBe(r.editor().view.dom);
  });
});

describe('sending', () => {
  const draft = { ...blank, to: '"Doe, John" <j@x.com>, ', subject: 'S', cc: ' c@d.e ', bcc: ' ' };

  it('calls onSend once for one Ctrl+Enter in the editor or two quick ones in Subject', async () => {
    const r = renderComposer({ initialDraft: { ...draft, html: '<p>a</p><p>b</p>' } });
    act(() => void pressKey(r.editor(), 'Enter', { ctrlKey: true }));
    expect(r.onSend).toHaveBeenCalledTimes(1);
    expect(r.onSend).toHaveBeenCalledWith(
      {
        to: draft.to,
        subject: 'S',
        html: '<p>a</p><p>b</p>',
        text: 'a\n\nb',
        cc: 'c@d.e',
        bcc: undefined,
        messageId: expect.stringMatching(/^[0-9a-f]{32}@x\.com$/),
      },
      { unconfirmedSince: undefined, onUnconfirmed: expect.any(Function) },
    );
    r.unmount();

    const sent = deferred();
    const onSend = vi.fn(() => sent.promise);
    renderComposer({ initialDraft: draft, onSend });
    fireEvent.keyDown(subject(), { key: 'Enter', ctrlKey: true });
    fireEvent.keyDown(subject(), { key: 'Enter', metaKey: true });
    expect(onSend).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: 'Sending...' })).toBeDisabled();
    await act(async () => sent.resolve());
    expect(screen.getByRole('button', { name: 'Send' })).toBeEnabled();
  });

  const fields = {
    To: to,
    Subject: subject,
    editor: () => document.querySelector('.ProseMirror') as HTMLElement,
    'a toolbar button': () => screen.getByRole('button', { name: 'Bold (Ctrl+B)' }),
    'the Cc / Bcc toggle': () => screen.getByRole('button', { name: 'Hide Cc and Bcc' }),
  };
  describe.each(Object.entries(fields))('in %s', (_name, target) => {
    it.each(composerPresses)('%s %s', (_key, does, key) => {
      const { onSend, onDiscard } = renderComposer({
        initialDraft: { ...draft, html: '<p>a</p>' },
      });
      press(target(), key);
      expect([vi.mocked(onSend).mock.calls.length, onDiscard.mock.calls.length]).toStrictEqual(
        does === 'sends' ? [1, 0] : [0, 1],
      );
    });
  });

  it.each(composerPresses.filter(([, does]) => does === 'sends'))(
    '%s in To sends the address still being typed, not only takes it',
    (_key, _does, key) => {
      const { onSend } = renderComposer({ initialDraft: { ...draft, to: '' } });
      fireEvent.change(to(), { target: { value: 'kim@y.z' } });
      press(to(), key);
      expect(onSend).toHaveBeenCalledTimes(1);
      expect(vi.mocked(onSend).mock.calls[0]?.[0]?.to).toContain('kim@y.z');
    },
  );

  it('refuses a recipient that is no address, naming it, and sends nothing', () => {
    const { onSend } = renderComposer({ initialDraft: { ...draft, to: 'kim@y.z, foo' } });
    fireEvent.keyDown(subject(), { key: 'Enter', ctrlKey: true });
    expect(onSend).not.toHaveBeenCalled();
    expect(screen.getByRole('alert')).toHaveTextContent('“foo” is not an email address');
  });

  it('does nothing while To is blank', () => {
    const { onSend } = renderComposer({ initialDraft: { ...draft, to: ' ' } });
    fireEvent.keyDown(subject(), { key: 'Enter', ctrlKey: true });
    expect(onSend).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Send' })).toBeDisabled();
  });

  it('asks for a recipient when sent with To blank, and puts the focus in To', () => {
    renderComposer({ initialDraft: { ...draft, to: ' ' } });
    subject().focus();
    fireEvent.keyDown(subject(), { key: 'Enter', ctrlKey: true });
    expect(screen.getByRole('alert')).toHaveTextContent('Add at least one recipient');
    expect(document.activeElement).toBe(screen.getByPlaceholderText('To'));
  });

  it.each([
    ['an error with a message', new Error('Gmail API error: 400'), 'Gmail API error: 400'],
    ['a bare rejection', undefined, 'Failed to send'],
    ['an error without a message', new Error(''), 'Failed to send'],
    [
      'a reset connection',
      new TypeError('Load failed'),
      "Not sent: couldn't reach Gmail. Your message is kept.",
    ],
    [
      'a refusal',
      new GmailHttpError('Gmail API error: 503 Service Unavailable', 503, null),
      'Not sent: Gmail refused it (HTTP 503). Your message is kept.',
    ],
    [
      'a failing sign-in renewal',
      coreFailure('Refresh request failed: timed out', 'renewal_failing'),
      'Not sent: sign-in renewal is failing. Your message is kept.',
    ],
  ])('after %s, shows it, keeps the fields and retries', async (_what, reason, text) => {
    const onSend = vi.fn().mockRejectedValueOnce(reason).mockResolvedValueOnce(undefined);
    renderComposer({ initialDraft: draft, onSend });
    await user.click(screen.getByRole('button', { name: 'Send' }));
    await wait(10);
    expect(screen.getByRole('alert')).toHaveTextContent(text);
    expect(subject()).toHaveValue('S');
    await user.click(screen.getByRole('button', { name: 'Send' }));
    expect(onSend).toHaveBeenCalledTimes(2);
    // The retry is the same message: Sent is searched for it before it goes again.
    const ids = onSend.mock.calls.map(([message]) => (message as OutgoingMessage).messageId);
    expect(ids[0]).toBeDefined();
    expect(ids[1]).toBe(ids[0]);
    await wait(10);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a send Gmail never answers ends at the send limit: the message is kept and can go again', async () => {
    stillClock();
    const fetched = vi.fn(() => new Promise<Response>(() => {}));
    vi.stubGlobal('fetch', fetched);
    const client = new GmailClient(
      'token',
      endpointsFor({ gmailApi: 'https://g', googleApi: 'https://a' }),
    );
    try {
      renderComposer({ initialDraft: draft, onSend: (message) => client.sendMessage(message) });
      fireEvent.keyDown(subject(), { key: 'Enter', ctrlKey: true });
      await act(() => vi.advanceTimersByTimeAsync(gmailLimits.transferMs - 1));
      expect(screen.getByRole('button', { name: 'Sending...' })).toBeDisabled();
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(screen.getByRole('alert')).toHaveTextContent('no answer in 2 min');
      expect(screen.getByRole('button', { name: 'Send' })).toBeEnabled();
      expect(subject()).toHaveValue('S');
      fireEvent.keyDown(subject(), { key: 'Enter', ctrlKey: true });
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(fetched).toHaveBeenCalledTimes(2);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it.each([
    ['found there: it closes as sent and sends nothing', true],
    ['not there: it can be sent, as the same message, looked for once more first', false],
  ])(
    'a send that may have gone through is stored with the draft; opened again, the composer looks in Sent first: %s',
    async (_what, found) => {
      const first = renderComposer({
        initialDraft: draft,
        onSend: vi.fn(async () => Promise.reject(new TypeError('Load failed'))),
      });
      fireEvent.keyDown(subject(), { key: 'Enter', ctrlKey: true });
      await wait(10);
      expect(screen.getByRole('alert')).toHaveTextContent("Not sent: couldn't reach Gmail.");
      first.unmount();
      const kept = loadComposeDraft();
      expect(kept).toMatchObject({ subject: 'S', unconfirmedSince: expect.any(Number) });

      const looked = deferred<boolean>();
      const lookForEarlierSend = vi.fn(() => looked.promise);
      const again = renderComposer({ lookForEarlierSend });
      expect(lookForEarlierSend).toHaveBeenCalledWith(kept?.messageId, kept?.unconfirmedSince);
      expect(screen.getByRole('status')).toHaveTextContent(checkingEarlierSendText);
      expect(screen.getByRole('button', { name: 'Send' })).toBeDisabled();
      fireEvent.keyDown(subject(), { key: 'Enter', ctrlKey: true });
      expect(again.onSend).not.toHaveBeenCalled();

      await act(async () => looked.resolve(found));
      expect(again.onSentEarlier).toHaveBeenCalledTimes(found ? 1 : 0);
      if (found) {
        expect(stored()).toBeNull();
        return;
      }
      fireEvent.keyDown(subject(), { key: 'Enter', ctrlKey: true });
      expect(again.onSend).toHaveBeenCalledTimes(1);
      const [message, options] = vi.mocked(again.onSend).mock.calls[0];
      expect(message.messageId).toBe(kept?.messageId);
      expect(options?.unconfirmedSince).toBe(kept?.unconfirmedSince);
    },
  );

  it('a success removes the draft for good and learns the contacts under their names', async () => {
    renderComposer({ initialDraft: draft });
    fireEvent.change(subject(), { target: { value: 'S2' } });
    await user.click(screen.getByRole('button', { name: 'Send' }));
    await wait(1000);
    expect(stored()).toBeNull();
    expect(loadContacts().map(({ email, name }) => [email, name])).toStrictEqual([
      ['c@d.e', ''],
      ['j@x.com', 'Doe, John'],
    ]);
  });
});

describe('discarding', () => {
  it('a dirty discard stores exactly the fields on screen before asking the frame', async () => {
    const r = renderComposer();
    fireEvent.change(subject(), { target: { value: 'Kept' } });
    act(() => typeText(r.editor(), 'text'));
    act(() => void pressKey(r.editor(), 'Escape'));
    expect(r.onDiscard).toHaveBeenCalledTimes(1);
    expect(loadComposeDraft()).toStrictEqual({
      ...storedBlank,
      subject: 'Kept',
      html: '<p>text</p>',
    });
  });

  it('a clean discard removes the stored draft, and a pending save does not bring it back', async () => {
    const r = renderComposer({ initialDraft: { ...blank, subject: 'x' } });
    fireEvent.change(subject(), { target: { value: '' } });
    saveComposeDraft({ ...blank, subject: 'stale' });
    await user.click(screen.getByRole('button', { name: 'Discard' }));
    expect(r.onDiscard).toHaveBeenCalledTimes(1);
    expect(stored()).toBeNull();
    await wait(1000);
    expect(stored()).toBeNull();
  });

  it('Escape with suggestions open closes only them; the next Escape discards once', async () => {
    localStorage.setItem(
      'tallowmere-contacts',
      JSON.stringify([{ email: 'a@b.c', name: '', lastUsed: 1 }]),
    );
    const r = renderComposer();
    await user.type(to(), 'a@');
    expect(screen.getByRole('option')).toBeInTheDocument();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('option')).toBeNull();
    expect(r.onDiscard).not.toHaveBeenCalled();
    await user.keyboard('{Escape}');
    expect(r.onDiscard).toHaveBeenCalledTimes(1);
  });
});
