// Sending a message, a reply or a forward, each never doubled: a send an attempt may have made
// without Gmail saying so is looked for in Sent before the next (sendOnce.ts).
import type { GmailClient } from '../gmail/client';
import type { OutgoingMessage } from '../gmail/outgoing';
import { foundInSent, isInSent, sendOnce, type SendOnceOptions } from '../gmail/sendOnce';
import type { GmailCalls } from './calls';
import type { MailboxOperations } from './types';

export function createSends({
  guarded,
}: GmailCalls): Pick<
  MailboxOperations,
  'sendMessage' | 'sendReply' | 'sendForward' | 'lookForEarlierSend'
> {
  // The ids of messages that an attempt may have sent without Gmail saying so, and when it began.
  const unconfirmedSends = new Map<string, number>();
  const sendOnceWith = (
    message: OutgoingMessage,
    options: SendOnceOptions | undefined,
    send: (client: GmailClient) => Promise<void>,
  ) =>
    guarded((client) =>
      sendOnce(
        message.messageId,
        () => send(client),
        (id) => isInSent(client, id),
        unconfirmedSends,
        options,
      ),
    );
  return {
    sendMessage: (message, options) =>
      sendOnceWith(message, options, (client) => client.sendMessage(message)),
    sendReply: (threadId, message, options) =>
      sendOnceWith(message, options, (client) => client.sendReply(threadId, message)),
    sendForward: (message, options) =>
      sendOnceWith(message, options, (client) => client.sendForward(message)),
    lookForEarlierSend: (messageId, since) =>
      guarded(async (client) => {
        const found = await foundInSent(() => isInSent(client, messageId), since);
        if (found) unconfirmedSends.delete(messageId);
        return found;
      }),
  };
}
