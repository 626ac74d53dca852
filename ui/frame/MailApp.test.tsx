import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { Editor } from '@tiptap/core';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../shell/bridge';
import type { OutgoingMessage } from '../mail/gmail/outgoing';
import { loadComposeDraft, saveComposeDraft } from '../mail/stores';
import { defaultAgentConfig } from '../agent/config/agentConfig';
import { account, fake } from '../test/fake';
import { answer, callsOf, mailbox, resetMailbox, summary } from '../test/mailbox';
import { renderMailApp } from '../test/mailApp';
import { deferred } from '../test/deferred';
import { actionItemDetails } from '../test/agentRecords';

vi.mock('../mail/mailbox/useMailbox', () => import('../test/mailbox'));
vi.mock('react-resizable-panels', () => import('../test/panels'));
// Each case renders the whole frame and most type into the real editor: alone that takes up to
// 6 s, on a busy machine five times as long, so the suite's 20 s for a test is no bound here.
vi.setConfig({ testTimeout: 90_000 });

const ann = account('a', 'Ann Lee');
const bob = account('b', 'Bob Day');
const userLabel = { id: 'Label_1', name: 'Receipts', type: 'user' as const };

let user: ReturnType<typeof userEvent.setup>;

async function renderApp({ chats = [] as string[] } = {}) {
  fake().reset({ accounts: [ann, bob] });
  seedAgentHome();
  for (const title of chats) await invoke('create_chat_record', { accountId: ann.id, title });
  await invoke('save_agent_config', { accountId: ann.id, draft: defaultAgentConfig() });
  const onLogout = vi.fn();
  renderMailApp(ann, { accounts: [ann, bob], onLogout });
  await screen.findByRole('region', { name: 'Agent' });
  if (chats.length) await screen.findByRole('button', { name: chats[0] });
  return { onLogout };
}

// A configured agent whose two action items stand for the inbox's two threads.
function seedAgentHome() {
  const item = (id: string, title: string) => ({
    id: `item-${id}`,
    source: 'gmail',
    sourceId: id,
    kind: 'review',
    status: 'open',
    priority: 0,
    title,
    subtitle: null,
    metadata: actionItemDetails({ threadId: id }),
    createdAt: '2025-01-05T08:00:00+00:00',
    updatedAt: '2025-01-05T08:00:00+00:00',
    resolvedAt: null,
  });
  fake().reply('get_agent_config', { accountId: ann.id, enabled: true, rules: [] });
  fake().reply('list_agent_action_item', [item('t1', 'First'), item('t2', 'Second')]);
  fake().reply('list_agent_activity', []);
  fake().reply('list_agent_unsubscribe', []);
  fake().reply('resolve_agent_action_item', null);
}

const sidebar = () => within(screen.getByRole('navigation', { name: 'Sidebar' }));
const region = (name: string) => screen.queryByRole('region', { name });
const saveDraftDialog = () => screen.queryByRole('dialog', { name: 'Save draft?' });

async function openComposer(subject: string) {
  await user.click(sidebar().getByRole('button', { name: 'Compose' }));
  if (subject) await user.type(screen.getByRole('textbox', { name: 'Subject' }), subject);
}

async function openSwitcherItem(name: string) {
  await user.click(screen.getByRole('button', { name: `Account ${ann.email}` }));
  await user.click(screen.getByRole('menuitem', { name }));
}

beforeEach(() => {
  resetMailbox({ threads: [summary('t1', 'First'), summary('t2', 'Second')], labels: [userLabel] });
  user = userEvent.setup();
});

describe('the composer guard', () => {
  // Each way of leaving or covering the composer, and what the window shows with a clean composer.
  const ways: [string, () => Promise<void>, string, boolean][] = [
    [
      'a label',
      () => user.click(sidebar().getByRole('button', { name: 'Inbox' })),
      'Mail list',
      true,
    ],
    [
      'the agent',
      () => user.click(sidebar().getByRole('button', { name: 'Agent' })),
      'Agent',
      true,
    ],
    ['a chat', () => user.click(sidebar().getByRole('button', { name: 'Plans' })), 'Chat', true],
    [
      'a new chat from the palette',
      async () => {
        (document.activeElement as HTMLElement).blur();
        await user.keyboard('{Control>}k{/Control}');
        await user.click(screen.getByRole('option', { name: 'New agent chat' }));
      },
      'Chat',
      true,
    ],
    [
      'Escape',
      async () => {
        screen.getByRole('textbox', { name: 'Subject' }).focus();
        await user.keyboard('{Escape}');
      },
      'Mail list',
      true,
    ],
    [
      'Discard',
      () => user.click(screen.getByRole('button', { name: 'Discard' })),
      'Mail list',
      true,
    ],
    ['Settings', () => openSwitcherItem('Settings'), 'Settings', false],
    [
      'Compose',
      () => user.click(sidebar().getByRole('button', { name: 'Compose' })),
      'Compose',
      false,
    ],
  ];

  it.each(ways)('with a clean composer, %s goes ahead at once', async (_what, leave, view) => {
    await renderApp({ chats: ['Plans'] });
    await openComposer('');
    await leave();
    expect(saveDraftDialog()).toBeNull();
    if (view === 'Settings')
      expect(screen.getByRole('navigation', { name: 'Settings' })).toBeVisible();
    else expect(await screen.findByRole('region', { name: view })).toBeVisible();
  });

  it.each(ways)(
    'with a dirty composer, %s asks or keeps the content',
    async (_what, leave, view, asks) => {
      await renderApp({ chats: ['Plans'] });
      await openComposer('Hello');
      await leave();
      if (view !== 'Compose') expect(loadComposeDraft()?.subject).toBe('Hello');
      if (asks) {
        expect(saveDraftDialog()).toBeVisible();
        expect(region('Compose')).toBeVisible();
        await user.click(within(saveDraftDialog()!).getByRole('button', { name: 'Discard' }));
        expect(await screen.findByRole('region', { name: view })).toBeVisible();
        expect(loadComposeDraft()).toBeNull();
      } else {
        expect(saveDraftDialog()).toBeNull();
        if (view === 'Compose')
          expect(screen.getByRole('textbox', { name: 'Subject' })).toHaveValue('Hello');
      }
    },
  );

  it('Settings over a dirty composer keeps the content for the next Compose', async () => {
    await renderApp();
    await openComposer('Kept');
    await openSwitcherItem('Settings');
    await user.click(screen.getByRole('button', { name: 'Back' }));
    await openComposer('');
    expect(screen.getByRole('textbox', { name: 'Subject' })).toHaveValue('Kept');
  });
});

describe('the palette', () => {
  const replyRows = () =>
    [...document.querySelectorAll('.palette-row-label')]
      .map((row) => row.textContent)
      .filter((label) => label === 'Reply' || label === 'Forward');

  it.each([
    ['the agent page', async () => {}, []],
    [
      'the mail list',
      () => user.click(sidebar().getByRole('button', { name: 'Inbox' })),
      ['Reply', 'Forward'],
    ],
    ['the composer', () => openComposer(''), []],
  ])('Reply and Forward over %s', async (_view, show, rows) => {
    await renderApp();
    await show();
    (document.activeElement as HTMLElement).blur();
    await user.keyboard('{Control>}k{/Control}');
    await screen.findByRole('listbox', { name: 'Commands' });
    expect(replyRows()).toStrictEqual(rows);
  });
});

describe('Save Draft', () => {
  it('saves the letters typed just before Escape, as text without tags or entities', async () => {
    await renderApp();
    await openComposer('Plan');
    await user.type(screen.getByRole('textbox', { name: 'Message' }), 'a & b{Enter}c');
    await user.keyboard('{Escape}');
    await user.click(screen.getByRole('button', { name: 'Save Draft' }));
    await waitFor(() => expect(region('Compose')).toBeNull());
    const [[{ to, subject, html, text }]] = callsOf('saveDraft') as [[OutgoingMessage]];
    expect([to, subject, text]).toStrictEqual(['', 'Plan', 'a & b\n\nc']);
    expect(html).toBe('<p>a &amp; b</p><p>c</p>');
    expect(loadComposeDraft()).toBeNull();
  });

  it('keeps the dialog through Escape while a save runs, and newer text after a late success', async () => {
    await renderApp();
    await openComposer('One');
    const saved = deferred<string>();
    answer('saveDraft', () => saved.promise);
    await user.click(sidebar().getByRole('button', { name: 'Inbox' }));
    await user.click(screen.getByRole('button', { name: 'Save Draft' }));
    await user.keyboard('{Escape}');
    fireEvent.mouseDown(saveDraftDialog()!.parentElement!);
    expect(saveDraftDialog()).toBeVisible();
    expect(screen.getByRole('button', { name: 'Saving...' })).toBeDisabled();
    // Another tab of the page wrote a newer draft meanwhile.
    saveComposeDraft({ to: '', subject: 'Two', html: '', cc: '', bcc: '' });
    await act(async () => saved.resolve('r9'));
    expect(await screen.findByRole('region', { name: 'Mail list' })).toBeVisible();
    expect(loadComposeDraft()?.subject).toBe('Two');
  });

  it('a failed save still navigates, keeps the draft and says so', async () => {
    await renderApp();
    await openComposer('Lost?');
    answer('saveDraft', () => Promise.reject(new Error('Gmail API error: 500 Internal')));
    await user.click(sidebar().getByRole('button', { name: 'Agent' }));
    await user.click(screen.getByRole('button', { name: 'Save Draft' }));
    expect(await screen.findByRole('region', { name: 'Agent' })).toBeVisible();
    expect(loadComposeDraft()?.subject).toBe('Lost?');
    expect(await screen.findByText(/Could not save the draft: Gmail API error: 500/)).toBeVisible();
  });
});

describe('keys under a dialog', () => {
  const openDeleteLabel = async () => {
    await user.click(sidebar().getByRole('button', { name: 'Label actions for Receipts' }));
    await user.click(await screen.findByRole('menuitem', { name: 'Delete' }));
    await screen.findByRole('dialog', { name: 'Delete label?' });
  };
  const openSignOut = async () => {
    await openSwitcherItem('Sign out');
    await screen.findByRole('dialog', { name: 'Sign out?' });
  };

  it.each([
    ['the list', 'delete-label', 'Inbox', openDeleteLabel],
    ['the list', 'sign-out', 'Inbox', openSignOut],
    ['the agent home', 'delete-label', 'Agent', openDeleteLabel],
    ['the agent home', 'sign-out', 'Agent', openSignOut],
  ])('%s takes no key under the %s dialog', async (_where, _dialog, row, open) => {
    await renderApp();
    await user.click(sidebar().getByRole('button', { name: row }));
    if (row === 'Agent') await user.click(await screen.findByRole('option', { name: 'First' }));
    await open();
    await user.keyboard('#e');
    fireEvent.keyDown(document.body, { key: 'e' });
    expect(
      mailbox.calls.filter(([op]) => op === 'archiveThread' || op === 'trashThread'),
    ).toStrictEqual([]);
  });

  it('the same keys act on the list once the dialog is gone', async () => {
    await renderApp();
    await user.click(sidebar().getByRole('button', { name: 'Inbox' }));
    await openDeleteLabel();
    await user.keyboard('{Escape}');
    await user.keyboard('e');
    expect(callsOf('archiveThread')).toStrictEqual([['t1']]);
  });
});

describe('rename dialogs', () => {
  it.each([
    ['only blanks', '   ', false],
    ['the current name with blanks around it', ' Receipts ', false],
    ['a new name with blanks around it', ' Bills ', true],
  ])('%s', async (_what, typed, allowed) => {
    await renderApp();
    await user.click(sidebar().getByRole('button', { name: 'Label actions for Receipts' }));
    await user.click(await screen.findByRole('menuitem', { name: 'Rename' }));
    const field = screen.getByRole('textbox', { name: 'Rename label' });
    await waitFor(() => expect(field).toHaveFocus());
    await user.clear(field);
    await user.type(field, typed);
    expect(screen.getByRole('button', { name: 'Save' })).toHaveProperty('disabled', !allowed);
    await user.keyboard('{Enter}');
    expect(callsOf('renameLabel')).toStrictEqual(allowed ? [['Label_1', 'Bills']] : []);
  });

  it('a drag from the panel released on the veil does not cancel; a press on the veil does', async () => {
    await renderApp({ chats: ['Plans'] });
    await user.click(sidebar().getByRole('button', { name: 'Chat actions for Plans' }));
    await user.click(await screen.findByRole('menuitem', { name: 'Rename' }));
    const dialog = screen.getByRole('dialog', { name: 'Rename chat' });
    const veil = dialog.parentElement!;
    fireEvent.mouseDown(dialog);
    fireEvent.mouseUp(veil);
    fireEvent.click(veil);
    expect(screen.getByRole('dialog', { name: 'Rename chat' })).toBeVisible();
    fireEvent.mouseDown(veil);
    expect(screen.queryByRole('dialog', { name: 'Rename chat' })).toBeNull();
  });

  it('shows why a rename failed and keeps the typed text', async () => {
    await renderApp({ chats: ['Plans'] });
    fake().fail('rename_chat', 'Chat not found');
    await user.click(sidebar().getByRole('button', { name: 'Chat actions for Plans' }));
    await user.click(await screen.findByRole('menuitem', { name: 'Rename' }));
    const field = screen.getByRole('textbox', { name: 'Rename chat' });
    await user.type(field, ' later{Enter}');
    expect(await screen.findByRole('alert')).toHaveTextContent('Chat not found');
    expect(field).toHaveValue('Plans later');
  });

  it("a cancelled rename's late answer leaves the next dialog alone", async () => {
    await renderApp({ chats: ['Plans', 'Notes'] });
    const held = fake().hold('rename_chat');
    await user.click(sidebar().getByRole('button', { name: 'Chat actions for Plans' }));
    await user.click(await screen.findByRole('menuitem', { name: 'Rename' }));
    await user.type(screen.getByRole('textbox', { name: 'Rename chat' }), ' A{Enter}');
    await held.reached;
    await user.keyboard('{Escape}');
    await user.click(sidebar().getByRole('button', { name: 'Chat actions for Notes' }));
    await user.click(await screen.findByRole('menuitem', { name: 'Rename' }));
    held.release();
    await act(async () => {});
    expect(screen.getByRole('textbox', { name: 'Rename chat' })).toHaveValue('Notes');
  });
});

describe('the account switcher', () => {
  it('Escape closes the sign-out confirmation first, then the switcher', async () => {
    await renderApp();
    await openSwitcherItem('Sign out');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog', { name: 'Sign out?' })).toBeNull();
    expect(screen.getByRole('menu', { name: 'Accounts' })).toBeVisible();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu', { name: 'Accounts' })).toBeNull();
  });

  it.each([
    ['on a focused Cancel cancels', 'Cancel', 0],
    ['elsewhere signs out', null, 1],
  ])('Enter %s', async (_what, focused, signOuts) => {
    const { onLogout } = await renderApp();
    await openSwitcherItem('Sign out');
    const dialog = screen.getByRole('dialog', { name: 'Sign out?' });
    if (focused) within(dialog).getByRole('button', { name: focused }).focus();
    await user.keyboard('{Enter}');
    expect(onLogout).toHaveBeenCalledTimes(signOuts);
    expect(screen.queryByRole('dialog', { name: 'Sign out?' })).toBeNull();
  });
});

describe('the account switcher by keys', () => {
  it('holds the focus while open: arrows and Tab move in it, list keys act on nothing, Escape gives the card the focus', async () => {
    await renderApp();
    await user.click(sidebar().getByRole('button', { name: 'Inbox' }));
    const selected = async () =>
      (await screen.findByRole('option', { selected: true })).getAttribute('data-thread-id');
    expect(await selected()).toBe('t1');
    const card = screen.getByRole('button', { name: `Account ${ann.email}` });
    card.focus();
    await user.keyboard('{Enter}');
    const menu = screen.getByRole('menu', { name: 'Accounts' });
    const entries = within(menu).getAllByRole('menuitem');
    expect(document.activeElement).toBe(entries[0]);
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(entries[1]);
    await user.keyboard('{ArrowUp}{ArrowUp}');
    expect(document.activeElement).toBe(entries.at(-1));
    for (let step = 0; step < entries.length + 1; step += 1) {
      await user.tab();
      expect(menu).toContainElement(document.activeElement as HTMLElement);
    }
    await user.keyboard('js#');
    expect(await selected()).toBe('t1');
    expect(screen.getAllByRole('option')).toHaveLength(2);
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu', { name: 'Accounts' })).toBeNull();
    expect(document.activeElement).toBe(card);
  });
});

describe('chats and tabs', () => {
  it('a new chat from the sidebar opens in a tab, and deleting it closes the tab', async () => {
    await renderApp();
    await user.click(sidebar().getByRole('button', { name: 'New chat' }));
    const tab = await screen.findByRole('tab', { name: 'New chat' });
    expect(tab).toHaveAttribute('aria-selected', 'true');
    await user.click(sidebar().getByRole('button', { name: 'Chat actions for New chat' }));
    await user.click(await screen.findByRole('menuitem', { name: 'Delete' }));
    await waitFor(() => expect(screen.queryByRole('tab', { name: 'New chat' })).toBeNull());
    expect(await invoke('list_chat', { accountId: ann.id })).toStrictEqual([]);
    expect(screen.queryByRole('tablist')).toBeNull();
  });

  it('a failing new chat changes nothing and says why', async () => {
    await renderApp();
    fake().fail('create_chat_record', 'Database is locked');
    await user.click(sidebar().getByRole('button', { name: 'New chat' }));
    expect(await screen.findByText('Could not create a chat: Database is locked')).toBeVisible();
    expect(screen.queryByRole('tablist')).toBeNull();
  });

  it('selecting an attention item opens its tab; closing it deselects the item', async () => {
    await renderApp();
    await user.click(await screen.findByRole('option', { name: 'First' }));
    expect(await screen.findByRole('tab', { name: 'First' })).toHaveAttribute(
      'aria-selected',
      'true',
    );
    expect(screen.getByRole('region', { name: 'Review First' })).toBeVisible();
    await user.hover(screen.getByRole('tab', { name: 'First' }).previousElementSibling!);
    fireEvent.click(screen.getByRole('button', { name: 'Close First' }));
    expect(screen.getByRole('option', { name: 'First' })).toHaveAttribute('aria-selected', 'false');
  });
});

describe('a composer opened from a Gmail draft', () => {
  const draftThread = (mimeType = 'text/plain', body = 'Notes') => ({
    id: 'd1',
    messages: [
      {
        id: 'm7',
        threadId: 'd1',
        payload: {
          mimeType,
          headers: [
            { name: 'To', value: 'ann@example.com' },
            { name: 'Cc', value: 'Bo <bo@example.com>,cy@example.com' },
            { name: 'Subject', value: 'Half done' },
          ],
          body: { data: btoa(body) },
        },
      },
    ],
  });

  async function openDraft(thread = draftThread()) {
    resetMailbox({ threads: [summary('d1', 'Half done')], labels: [] });
    answer('getThread', async () => thread);
    answer('listDrafts', async () => new Map([['m7', 'r7']]));
    await renderApp();
    await user.click(sidebar().getByRole('button', { name: 'Drafts' }));
    await user.click(await screen.findByRole('option', { name: /Half done/ }));
    expect(await screen.findByRole('textbox', { name: 'Subject' })).toHaveValue('Half done');
  }

  it('Save Draft replaces that draft instead of adding one', async () => {
    await openDraft();
    await user.type(screen.getByRole('textbox', { name: 'Subject' }), '!');
    await user.click(sidebar().getByRole('button', { name: 'Inbox' }));
    await user.click(screen.getByRole('button', { name: 'Save Draft' }));
    await waitFor(() => expect(callsOf('updateDraft')).toHaveLength(1));
    // Leaving the To field made its address a chip, followed by the separator.
    const [draftId, { to, subject }] = callsOf('updateDraft')[0] as [string, OutgoingMessage];
    expect([draftId, to, subject]).toStrictEqual(['r7', 'ann@example.com, ', 'Half done!']);
    expect(callsOf('saveDraft')).toStrictEqual([]);
  });

  // The editor rewrites HTML it loads (a div becomes paragraphs) and, at its first transaction,
  // adds an empty paragraph after a closing list; leaving the To field makes its text a chip.
  it.each([
    ['plain text', draftThread()],
    [
      'HTML ending in a list',
      draftThread('text/html', '<div>Hi<br>there</div><ul><li>one</li></ul>'),
    ],
  ])('a %s draft left as it was is discarded without asking', async (_kind, thread) => {
    await openDraft(thread);
    const editor = document.querySelector('.ProseMirror') as HTMLElement & { editor: Editor };
    act(() => void editor.editor.commands.focus('end'));
    await user.click(screen.getByRole('button', { name: 'Discard' }));
    expect(saveDraftDialog()).toBeNull();
    expect(region('Compose')).toBeNull();
    expect(loadComposeDraft()).toBeNull();
  });

  it.each([
    ['the subject', () => user.type(screen.getByRole('textbox', { name: 'Subject' }), '!')],
    ['the body', () => user.type(screen.getByRole('textbox', { name: 'Message' }), ' more')],
    ['a recipient', () => user.click(screen.getAllByRole('button', { name: /^Remove/ })[0])],
  ])('a draft whose %s changed asks before it is discarded', async (_what, change) => {
    await openDraft();
    await change();
    await user.click(screen.getByRole('button', { name: 'Discard' }));
    expect(saveDraftDialog()).toBeVisible();
    expect(region('Compose')).toBeVisible();
  });

  it('a send deletes that draft', async () => {
    await openDraft();
    await user.click(screen.getByRole('button', { name: 'Send' }));
    await waitFor(() => expect(callsOf('deleteDraft')).toStrictEqual([['r7']]));
    expect(callsOf('sendMessage')).toHaveLength(1);
    expect(region('Compose')).toBeNull();
  });
});
