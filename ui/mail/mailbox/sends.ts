// Sending a message, a reply or a forward, each never doubled: a send an attempt may have made
// without Gmail saying so is looked for in Sent before the next (sendOnce.ts).
import type { GmailClient } from '../gmail/client';
import type { OutgoingMessage } from '../gmail/outgoing';
import { isInSent, sendOnce } from '../gmail/sendOnce';
import type { GmailCalls } from './calls';
import type { MailboxOperations } from './types';

export function createSends({
  guarded,
}: GmailCalls): Pick<MailboxOperations, 'sendMessage' | 'sendReply' | 'sendForward'> {
  // The ids of messages that an attempt may have sent without Gmail saying so.
  const unconfirmedSends = new Set<string>();
  const sendOnceWith = (message: OutgoingMessage, send: (client: GmailClient) => Promise<void>) =>
    guarded((client) =>
      sendOnce(
        message.messageId,
        () => send(client),
        (id) => isInSent(client, id),
        unconfirmedSends,
      ),
    );
  return {
    sendMessage: (message) => sendOnceWith(message, (client) => client.sendMessage(message)),
    sendReply: (threadId, message) =>
      sendOnceWith(message, (client) => client.sendReply(threadId, message)),
    sendForward: (message) => sendOnceWith(message, (client) => client.sendForward(message)),
  };
}
