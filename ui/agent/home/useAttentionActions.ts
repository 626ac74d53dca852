// What the keys and the review panel do to the selected attention item, and the panel's props
// reported to the frame.
import { useEffect, useMemo, useRef, type RefObject } from 'react';
import type { AgentHomeItem } from '../types';
import type { AgentHomeProps } from './homeTypes';
import type { AgentHomeStore } from './agentHomeStore';
import type { AttentionSelection } from './useAttentionSelection';

export type AttentionActionName =
  'archive' | 'trash' | 'remind' | 'dismiss' | 'star' | 'reply' | 'forward' | 'open' | 'close';
export type AttentionActions = Record<AttentionActionName, () => void>;

// The actions of this render, kept in a ref so handlers made once call the latest.
export function useAttentionActions(
  home: AgentHomeStore,
  propsRef: RefObject<AgentHomeProps>,
  { selectedNow, select }: AttentionSelection,
): RefObject<AttentionActions> {
  const { actions: homeActions } = home;

  // Off the list at once, and the next row selected; the store's answer decides the rest.
  const close = (how: 'resolve' | 'dismiss', item: AgentHomeItem) => {
    const list = home.rows();
    const position = Math.max(
      0,
      list.findIndex((row) => row.id === selectedNow()?.id),
    );
    const remaining = list.filter((row) => row.id !== item.id);
    homeActions.closeActionItem(how, item.actionItemId ?? '');
    if (remaining.length === 0) {
      homeActions.setSelectedId(null);
      propsRef.current.onReviewItemResolved(item.id);
      return;
    }
    select(remaining[Math.min(position, remaining.length - 1)]);
  };
  const resolveItem = (item: AgentHomeItem) => close('resolve', item);

  const withThread = (act: (item: AgentHomeItem) => void) => {
    const item = selectedNow();
    if (item && item.threadId !== '') act(item);
  };
  const withThreadAndItem = (act: (item: AgentHomeItem) => void) =>
    withThread((item) => item.actionItemId && act(item));

  const actions: AttentionActions = {
    archive: () =>
      withThreadAndItem((item) => {
        propsRef.current.onArchiveThread(item.threadId);
        resolveItem(item);
      }),
    trash: () =>
      withThreadAndItem((item) => {
        propsRef.current.onTrashThread(item.threadId);
        resolveItem(item);
      }),
    remind: () =>
      withThreadAndItem((item) =>
        propsRef.current.onRemindThread({
          threadId: item.threadId,
          subject: item.title,
          onComplete: () => resolveItem(item),
        }),
      ),
    dismiss: () => {
      const item = selectedNow();
      if (item?.actionItemId) close('dismiss', item);
    },
    star: () => withThread((item) => propsRef.current.onToggleThreadStar(item.threadId)),
    reply: () => withThread((item) => propsRef.current.onReplyThread(item.threadId)),
    forward: () => withThread((item) => propsRef.current.onForwardThread(item.threadId)),
    open: () => withThread((item) => propsRef.current.onReview(item.threadId)),
    close: () => homeActions.setSelectedId(null),
  };
  const actionsRef = useRef(actions);
  actionsRef.current = actions;
  return actionsRef;
}

// The review panel's props, reported to the frame whenever the selected item or its place in the
// list changes, and withdrawn when the home goes.
export function useReviewPanelReport(
  propsRef: RefObject<AgentHomeProps>,
  actionsRef: RefObject<AttentionActions>,
  { rows, selected, selectedNow }: AttentionSelection,
): void {
  // Made once: the frame keeps each report in its state, so handlers made afresh on each render
  // would report again for ever. They act on the item selected when they run.
  const handlers = useMemo(() => {
    const act = (name: AttentionActionName) => () => actionsRef.current[name]();
    return {
      getThread: (threadId: string) => propsRef.current.getThread(threadId),
      getCachedThread: (threadId: string) => propsRef.current.getCachedThread(threadId),
      onClose: act('close'),
      onOpenThread: act('open'),
      onArchive: act('archive'),
      onTrash: act('trash'),
      onRemind: act('remind'),
      onToggleStar: act('star'),
      onReply: act('reply'),
      onForward: act('forward'),
      onDismiss: act('dismiss'),
    };
  }, [actionsRef, propsRef]);

  const hasNextItem = rows.length > 1;
  const reportKey = selected === null ? '' : JSON.stringify([selected, hasNextItem]);
  useEffect(() => {
    const item = selectedNow();
    propsRef.current.onReviewPanelChange(item === null ? null : { item, hasNextItem, ...handlers });
  }, [reportKey, hasNextItem, handlers, selectedNow, propsRef]);
  useEffect(() => () => propsRef.current.onReviewPanelChange(null), [propsRef]);
}
