// The mailbox store of one account for a React view: made once per mount, started on mount and
// disposed on unmount (useMailboxView.ts draws its state). The frame is keyed by account, so one
// mount serves one account. What the agent's tool calls did to Gmail reaches the store through
// `onMailboxMutation`, which the frame wires to the agent's flow.
import { useLayoutEffect, useRef, useState } from 'react';
import { removeReminder, setReminder, startReminderChecker } from '../../shell/accounts';
import { testMailPollMs } from '../../shell/bridge';
import { listen } from '../../shell/events';
import { showNotice } from '../../shell/notices';
import { accountGmailClient } from '../gmail/accountClient';
import { createMailbox, type MailboxDeps, type MailboxStore, type VisibilitySource } from './model';

export type { Mailbox, MailboxOperations, MailboxState, MailboxStore } from './model';

const pageVisibility: VisibilitySource = {
  get: () => (document.visibilityState === 'hidden' ? 'hidden' : 'visible'),
  subscribe: (onChange) => {
    document.addEventListener('visibilitychange', onChange);
    return () => document.removeEventListener('visibilitychange', onChange);
  },
};

export function useMailboxStore(
  accountId: string,
  onLogout: (reason: unknown) => void,
  onMailboxMutation: MailboxDeps['onMailboxMutation'],
): MailboxStore {
  const onLogoutRef = useRef(onLogout);
  onLogoutRef.current = onLogout;
  const [store] = useState(() => {
    const mailbox = createMailbox({
      accountId,
      createClient: () => accountGmailClient(accountId),
      setReminder,
      removeReminder,
      startReminderChecker,
      listen,
      onMailboxMutation,
      visibility: pageVisibility,
      onOnline: (handler) => {
        window.addEventListener('online', handler);
        return () => window.removeEventListener('online', handler);
      },
      notify: showNotice,
      visiblePollMs: testMailPollMs(),
      onLogout: (reason) => onLogoutRef.current(reason),
    });
    // As the frame begins to render, not once it is drawn: the list's first page is what the
    // start waits for, and it is only a request (polls and subscriptions wait for the commit).
    mailbox.loadFirstPage();
    return mailbox;
  });
  // Started in the commit, before any view's passive effects: the inbox's other first requests go
  // to the core and to Gmail ahead of what the other views ask for as they mount.
  useLayoutEffect(() => {
    store.start();
    return store.dispose;
  }, [store]);
  return store;
}
