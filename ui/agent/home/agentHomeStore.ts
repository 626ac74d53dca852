// The agent home of one account, without React: its three lists, the failures beside them, the
// digest's filters, and the review's selection; the actions that read and change the agent's
// records. What the view does with the mail (archive, star, mark read) stays the view's.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { messageOf } from '../../shell/bridge';
import {
  call,
  type AgentActionItem,
  type AgentActivity,
  type AgentUnsubscribeSuggestion,
} from '../../shell/commands';
import { setIfChanged } from '../../shell/storeChange';
import { mailProviderDomain } from '../../mail/senderHelpers';
import { agentRecordsChanged, type AgentRecordsChange } from '../storeFlows';
import type { AgentHomeItem } from '../types';
import {
  actionItemToAttention,
  defaultActivityFilters,
  type ActivityFilterKey,
  type ActivityFilters,
  type UnsubscribeResolution,
} from './agentHomeModel';
import type { SuggestionDecision } from './homeTypes';

export type ListName = 'activity' | 'actionItems' | 'suggestions';
export type SectionName = 'attention' | 'updates';

export interface AgentHomeData {
  activity: AgentActivity[];
  actionItems: AgentActionItem[];
  suggestions: AgentUnsubscribeSuggestion[];
  loadErrors: Record<ListName, string | null>;
  // What a change the user asked for answered, shown in its section.
  actionErrors: Record<SectionName, string | null>;
  filters: ActivityFilters;
  timeframe: string;
  openGroup: string | null;
  wizardOpen: boolean;
  selectedId: string | null;
}

export interface AgentHomeActions {
  loadAll(): void;
  // The agent's records changed: read again the lists the change touches.
  recordsChanged(change: AgentRecordsChange): void;
  refresh(): void;
  // Takes the item off the list at once; the store's answer decides the rest.
  closeActionItem(how: 'resolve' | 'dismiss', actionItemId: string): void;
  decideSuggestion(
    row: AgentHomeItem,
    decision: SuggestionDecision,
    findLink: (row: AgentHomeItem) => Promise<UnsubscribeResolution>,
  ): Promise<void>;
  toggleFilter(key: ActivityFilterKey): void;
  setTimeframe(timeframe: string): void;
  toggleGroup(group: string): void;
  setWizardOpen(open: boolean): void;
  setSelectedId(id: string | null): void;
}

export type AgentHomeStore = Pick<StoreApi<AgentHomeData>, 'getState' | 'subscribe'> & {
  actions: AgentHomeActions;
  // The attention rows of the current action items, made once per list.
  rows(): AgentHomeItem[];
};

const noLoadErrors: Record<ListName, string | null> = {
  activity: null,
  actionItems: null,
  suggestions: null,
};
const noActionErrors: Record<SectionName, string | null> = { attention: null, updates: null };

// `isConfigured` is asked at each load: an account without a configured agent lists nothing.
export function createAgentHomeStore(
  accountId: string,
  isConfigured: () => boolean,
): AgentHomeStore {
  const store = createStore<AgentHomeData>(() => ({
    activity: [],
    actionItems: [],
    suggestions: [],
    loadErrors: noLoadErrors,
    actionErrors: noActionErrors,
    filters: defaultActivityFilters(),
    timeframe: 'week',
    openGroup: null,
    wizardOpen: false,
    selectedId: null,
  }));
  const get = store.getState;
  const set = (change: Partial<AgentHomeData>) => setIfChanged(store, change);
  const setLoadError = (list: ListName, error: string | null) => {
    if (get().loadErrors[list] !== error)
      set({ loadErrors: { ...get().loadErrors, [list]: error } });
  };
  const setActionError = (section: SectionName, error: string | null) => {
    if (get().actionErrors[section] !== error)
      set({ actionErrors: { ...get().actionErrors, [section]: error } });
  };

  const requests: Record<ListName, () => Promise<unknown[]>> = {
    activity: () => call('list_agent_activity', { accountId }),
    actionItems: () => call('list_agent_action_item', { accountId }),
    suggestions: () => call('list_agent_unsubscribe', { accountId, status: 'pending' }),
  };
  // Only the latest request of each list applies: an older answer arriving late is dropped.
  const sequence: Record<ListName, number> = { activity: 0, actionItems: 0, suggestions: 0 };
  const load = (list: ListName) => {
    const ticket = ++sequence[list];
    if (!isConfigured()) {
      set({ [list]: [] });
      setLoadError(list, null);
      return;
    }
    requests[list]().then(
      (rows) => {
        if (ticket !== sequence[list]) return;
        set({ [list]: rows });
        setLoadError(list, null);
      },
      // The rows already shown stay; the failure shows beside them.
      (reason: unknown) => {
        if (ticket !== sequence[list]) return;
        setLoadError(list, messageOf(reason));
      },
    );
  };
  const loadAll = () => {
    load('activity');
    load('actionItems');
    load('suggestions');
  };

  let rowsOf: { items: AgentActionItem[]; rows: AgentHomeItem[] } | null = null;
  const rows = () => {
    const items = get().actionItems;
    if (rowsOf?.items !== items) {
      const context = { now: Date.now(), providerDomain: mailProviderDomain };
      rowsOf = { items, rows: items.map((item) => actionItemToAttention(item, context)) };
    }
    return rowsOf.rows;
  };

  const actions: AgentHomeActions = {
    loadAll,
    recordsChanged: ({ kind }) => {
      if (kind === 'activityChanged') {
        load('activity');
        load('suggestions');
      } else if (kind === 'actionItemsChanged') {
        load('actionItems');
      }
    },
    refresh: () => {
      set({ actionErrors: noActionErrors });
      loadAll();
    },

    // The change is announced once the store has it; a failure shows and the list is read again.
    closeActionItem: (how, actionItemId) => {
      set({ actionItems: get().actionItems.filter((entry) => entry.id !== actionItemId) });
      setActionError('attention', null);
      const command = how === 'resolve' ? 'resolve_agent_action_item' : 'dismiss_agent_action_item';
      call(command, { accountId, id: actionItemId }).then(
        () => agentRecordsChanged(accountId, { kind: 'actionItemsChanged' }),
        (reason: unknown) => {
          setActionError('attention', messageOf(reason));
          load('actionItems');
        },
      );
    },

    decideSuggestion: async (row, decision, findLink) => {
      setActionError('updates', null);
      const found = decision === 'approve' ? await findLink(row) : null;
      // Nothing to run: the suggestion stays, and its row already says why.
      if (found !== null && !found.ok) return;
      set({ suggestions: get().suggestions.filter((entry) => entry.id !== row.unsubscribeId) });
      try {
        if (found === null) {
          await call('reject_agent_unsubscribe', { accountId, id: row.unsubscribeId ?? '' });
        } else {
          await call('approve_agent_unsubscribe', {
            accountId,
            id: row.unsubscribeId ?? '',
            unsubscribeUrl: found.target.url,
            action: found.target.action,
          });
        }
      } catch (reason) {
        setActionError('updates', messageOf(reason));
      }
      // Whatever happened, the store decides what is still pending.
      agentRecordsChanged(accountId, { kind: 'activityChanged' });
    },

    toggleFilter: (key) => set({ filters: { ...get().filters, [key]: !get().filters[key] } }),
    setTimeframe: (timeframe) => set({ timeframe }),
    toggleGroup: (group) => set({ openGroup: get().openGroup === group ? null : group }),
    setWizardOpen: (wizardOpen) => set({ wizardOpen }),
    setSelectedId: (selectedId) => set({ selectedId }),
  };

  return { getState: store.getState, subscribe: store.subscribe, actions, rows };
}
