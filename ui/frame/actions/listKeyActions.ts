// What each key of the mail list runs (the keys and names are in the action table,
// ui/shell/mailActions.ts), so the palette can run the same.
import type { ViewKeyId } from '../../shell/mailActions';
import type { NavigationActions } from './navigationActions';
import type { ThreadActions } from './threadActions';

export type ListKeyActions = Record<ViewKeyId<'list'>, () => void>;

export function createListKeyActions(
  threads: ThreadActions,
  navigation: NavigationActions,
): ListKeyActions {
  return {
    next: () => threads.move(1),
    previous: () => threads.move(-1),
    open: threads.openSelected,
    close: threads.closeReader,
    archive: threads.archiveSelected,
    trash: threads.trashSelected,
    star: threads.starSelected,
    remind: threads.remindSelected,
    reply: threads.replySelected,
    forward: threads.forwardSelected,
    compose: navigation.compose,
  };
}
