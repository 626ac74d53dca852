// One lookup per suggestion: the link its row shows is the link Unsubscribe runs.
import { useCallback, useRef, type RefObject } from 'react';
import type { AgentHomeItem } from '../types';
import type { AgentHomeProps } from './homeTypes';
import {
  resolveUnsubscribeTarget,
  updateToSuggestion,
  type UnsubscribeResolution,
} from './agentHomeModel';
import type { AgentHomeStore } from './agentHomeStore';

export function useUnsubscribeLinks(
  home: AgentHomeStore,
  propsRef: RefObject<AgentHomeProps>,
): (row: AgentHomeItem) => Promise<UnsubscribeResolution> {
  const linkLookups = useRef(new Map<string, Promise<UnsubscribeResolution>>());
  return useCallback(
    (row: AgentHomeItem) => {
      const key = JSON.stringify([row.unsubscribeId, row.senderEmail, row.threadId]);
      let found = linkLookups.current.get(key);
      if (found === undefined) {
        const suggestion =
          home.getState().suggestions.find((entry) => entry.id === row.unsubscribeId) ??
          updateToSuggestion(row, Date.now());
        found = resolveUnsubscribeTarget(suggestion, propsRef.current);
        linkLookups.current.set(key, found);
      }
      return found;
    },
    [home, propsRef],
  );
}
