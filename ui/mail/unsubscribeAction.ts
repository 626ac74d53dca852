// Acting on a message's unsubscribe target through the core, which posts the one-click request or
// opens the link itself.
import { messageOf } from '../shell/bridge';
import { call } from '../shell/commands';
import type { UnsubscribeTarget } from './model/types';

export type UnsubscribeStatus = 'idle' | 'sent' | 'opened' | 'failed';

export interface UnsubscribeState {
  status: UnsubscribeStatus;
  message: string;
}

export async function performUnsubscribeAction(
  target: UnsubscribeTarget,
): Promise<UnsubscribeState> {
  try {
    await call('perform_unsubscribe_action', { unsubscribeUrl: target.url, action: target.action });
  } catch (reason) {
    return { status: 'failed', message: messageOf(reason) };
  }
  return target.action === 'one_click_post'
    ? { status: 'sent', message: 'Unsubscribe request sent.' }
    : { status: 'opened', message: 'Opened in browser.' };
}
