// A user's removal (archive, trash, remind): the row leaves at once through the change path and
// stays off every list. Gives what puts it back once Gmail refused the change, whatever the cause:
// the row in the list it left, before the row that followed it (else at its old index), unless a
// refresh brought it back or the agent's own change of it hides it; and the count, unless Gmail
// gave it since.
import type { Changes } from './changes';
import type { MailboxCore } from './core';
import type { Hides } from './hides';
import type { InboxCount } from './inboxCount';
import type { LabelLists } from './labelLists';

export function removeForUser(
  core: MailboxCore,
  parts: { changes: Changes; hides: Hides; lists: LabelLists; inboxCount: InboxCount },
  threadId: string,
): () => void {
  const { get, set } = core;
  const { changes, hides, lists, inboxCount } = parts;
  const labelId = get().activeLabel;
  const index = get().threads.findIndex((row) => row.id === threadId);
  const row = get().threads[index];
  const follower = get().threads[index + 1]?.id;
  const countLowered = changes.apply({ threadId, by: 'user', edit: 'remove' });
  const countLoadsThen = inboxCount.loads();
  return () => {
    if (core.disposed) return;
    const count = get().inboxCount;
    if (countLowered && count !== null && inboxCount.loads() === countLoadsThen)
      set({ inboxCount: count + 1 });
    const active = get().activeLabel === labelId;
    const list = active ? get().threads : lists.get(labelId);
    if (!row || !list || hides.hidden(threadId) || list.some((r) => r.id === threadId)) return;
    const before = follower === undefined ? -1 : list.findIndex((r) => r.id === follower);
    const at = before === -1 ? Math.min(index, list.length) : before;
    const restored = [...list.slice(0, at), row, ...list.slice(at)];
    lists.set(labelId, restored);
    if (active) set({ threads: restored });
  };
}
