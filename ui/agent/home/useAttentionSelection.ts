// The selected attention item: the one the review panel shows and the keys act on.
import { useCallback, useEffect, type RefObject } from 'react';
import type { AgentHomeItem } from '../types';
import type { AgentHomeProps } from './homeTypes';
import type { AgentHomeStore } from './agentHomeStore';

export interface AttentionSelection {
  rows: AgentHomeItem[];
  selected: AgentHomeItem | null;
  // Handlers made once read the selection when they run.
  selectedNow: () => AgentHomeItem | null;
  select: (item: AgentHomeItem | null) => void;
  move: (step: number) => void;
}

export function useAttentionSelection(
  home: AgentHomeStore,
  selectedId: string | null,
  propsRef: RefObject<AgentHomeProps>,
): AttentionSelection {
  const { actions: homeActions } = home;
  const rows = home.rows();
  const index = rows.findIndex((row) => row.id === selectedId);
  const selected = index === -1 ? null : rows[index];
  const selectedNow = useCallback(() => {
    const id = home.getState().selectedId;
    return home.rows().find((row) => row.id === id) ?? null;
  }, [home]);

  const select = useCallback(
    (item: AgentHomeItem | null) => {
      homeActions.setSelectedId(item?.id ?? null);
      if (item && item.threadId !== '') propsRef.current.onMarkThreadRead(item.threadId);
    },
    [homeActions, propsRef],
  );

  // A selected item that left the list (resolved elsewhere, or gone on reload) hands over to
  // the first row.
  useEffect(() => {
    if (selectedId !== null && index === -1) select(rows[0] ?? null);
  }, [selectedId, index, rows, select]);

  const move = (step: number) => {
    const list = home.rows();
    if (list.length === 0) return;
    const at = list.findIndex((row) => row.id === selectedNow()?.id);
    const next = at === -1 ? 0 : Math.max(0, Math.min(list.length - 1, at + step));
    select(list[next]);
  };

  return { rows, selected, selectedNow, select, move };
}
