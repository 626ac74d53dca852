// The account's profile, and once its address is known the core's reminder events: a reminder of
// this account that fired refreshes the mailbox, and a damaged reminders file is said once.
import { background, type GmailCalls } from './calls';
import type { MailboxCore } from './core';

export function unreadableRemindersText(count: number): string {
  const what = count === 1 ? '1 reminder' : `${count} reminders`;
  return `${what} could not be read: the reminders file was damaged.`;
}

export interface Profile {
  load(): Promise<void>;
  // Stops listening for reminder events.
  stop(): void;
}

export function createProfile(
  core: MailboxCore,
  { guarded }: GmailCalls,
  reminderFired: () => void,
): Profile {
  const { deps } = core;
  let stopReminderEvents: (() => void) | null = null;
  let reminderEmail: string | null = null;

  const watchReminders = (email: string) => {
    if (email === reminderEmail) return;
    reminderEmail = email;
    stopReminderEvents?.();
    stopReminderEvents = null;
    let stopped = false;
    const unlistens: (() => void)[] = [];
    stopReminderEvents = () => {
      stopped = true;
      unlistens.splice(0).forEach((unlisten) => unlisten());
    };
    const keep = (unlisten: () => void) => {
      if (stopped) unlisten();
      else unlistens.push(unlisten);
    };
    const failed = (reason: unknown) => console.error('[reminder] failed to listen:', reason);
    deps
      .listen('reminder-fired', (payload) => {
        if (payload.accountId === deps.accountId) reminderFired();
      })
      .then(keep, failed);
    // The checker's first pass may find the file damaged and say so once: listen before it starts.
    deps
      .listen('reminders-unreadable', ({ count }) => deps.notify(unreadableRemindersText(count)))
      .then(keep, failed)
      .then(() => deps.startReminderChecker())
      .catch((reason: unknown) => console.error('[reminder] failed to start checker:', reason));
  };

  return {
    load: () =>
      background(
        'profile',
        guarded((client) => client.getUserProfile()).then((profile) => {
          core.set({ profile });
          if (profile.email && !core.disposed) watchReminders(profile.email);
        }),
      ),
    stop: () => {
      stopReminderEvents?.();
      stopReminderEvents = null;
      reminderEmail = null;
    },
  };
}
