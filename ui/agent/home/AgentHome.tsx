// The "Agent" page: the setup while the account's agent is not configured, else the items that
// need the user (worked through from the keyboard, one at a time in the review panel) and the
// digest of what the agent did, with the pending unsubscribe suggestions.
import { RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { messageOf } from '../../shell/bridge';
import {
  call,
  type AgentActionItem,
  type AgentActivity,
  type AgentConfigDraft,
  type AgentUnsubscribeSuggestion,
} from '../../shell/commands';
import { bindKeys, keyOwnedByFocus, useShortcuts } from '../../shell/keys';
import { agentHomeKeys } from '../../shell/keymaps';
import type { GmailThread, ThreadSummary } from '../../mail/model/types';
import { mailProviderDomain } from '../../mail/senderHelpers';
import { emitAgentDataMutation, onAgentDataMutation, useLabelNames } from '../agentData';
import { AgentSetupPrompt } from '../config/AgentSetupPrompt';
import { AgentSetupWizard } from '../config/AgentSetupWizard';
import { useAgentConfig } from '../config/useAgentConfig';
import { buttonStyles } from '../styles';
import type { AgentHomeItem, RemindTarget, ReviewPanelProps } from '../types';
import {
  actionItemToAttention,
  buildUpdateGroups,
  defaultActivityFilters,
  resolveUnsubscribeTarget,
  updateToSuggestion,
  type ActivityFilterKey,
  type UnsubscribeResolution,
} from './agentHomeModel';
import {
  ActivityFilterMenu,
  AgentHomeSection,
  AttentionRow,
  TimeframeMenu,
  UpdateGroup,
  type SuggestionDecision,
} from './widgets';
import './agentHome.css';

export interface AgentHomeProps {
  accountId: string;
  accountEmail: string;
  threads: ThreadSummary[];
  // Accepted for the frame's sake; the home shows its own lists' state.
  loading?: boolean;
  error: string | null;
  onRefresh: () => void;
  getThread: (threadId: string) => Promise<GmailThread>;
  getCachedThread: (threadId: string) => GmailThread | undefined;
  findLatestThreadFromSender: (email: string) => Promise<GmailThread | null>;
  onArchiveThread: (threadId: string) => void;
  onTrashThread: (threadId: string) => void;
  onToggleThreadStar: (threadId: string) => void;
  onMarkThreadRead: (threadId: string) => void;
  onRemindThread: (target: RemindTarget) => void;
  onReview: (threadId: string) => void;
  onReplyThread: (threadId: string) => void;
  onForwardThread: (threadId: string) => void;
  headerAccessory?: ReactNode;
  onReviewPanelChange: (props: ReviewPanelProps | null) => void;
  onReviewItemResolved: (itemId: string) => void;
  shortcutsEnabled?: boolean;
}

type ListName = 'activity' | 'actionItems' | 'suggestions';
type SectionName = 'attention' | 'updates';

const noLoadErrors: Record<ListName, string | null> = {
  activity: null,
  actionItems: null,
  suggestions: null,
};
const noActionErrors: Record<SectionName, string | null> = { attention: null, updates: null };

export function AgentHome(props: AgentHomeProps) {
  const { accountId, accountEmail, threads, headerAccessory, shortcutsEnabled = true } = props;
  const agentConfig = useAgentConfig(accountId);
  const { configured, config } = agentConfig;
  const labels = useLabelNames();

  const [activity, setActivity] = useState<AgentActivity[]>([]);
  const [actionItems, setActionItems] = useState<AgentActionItem[]>([]);
  const [suggestions, setSuggestions] = useState<AgentUnsubscribeSuggestion[]>([]);
  const [loadErrors, setLoadErrors] = useState(noLoadErrors);
  const [actionErrors, setActionErrors] = useState(noActionErrors);
  const [filters, setFilters] = useState(defaultActivityFilters);
  const [timeframe, setTimeframe] = useState('week');
  const [openGroup, setOpenGroup] = useState<string | null>(null);
  const [wizardOpen, setWizardOpen] = useState(false);
  const [selectedId, setSelectedId] = useState<string | null>(null);

  const propsRef = useRef(props);
  propsRef.current = props;
  const configuredRef = useRef(configured);
  configuredRef.current = configured;

  // ---- the three lists --------------------------------------------------------------------

  // Only the latest request of each list applies: an older answer arriving late is dropped.
  const sequence = useRef<Record<ListName, number>>({
    activity: 0,
    actionItems: 0,
    suggestions: 0,
  });
  const fetchList = useCallback(
    <T,>(list: ListName, request: () => Promise<T[]>, setRows: (rows: T[]) => void) => {
      const ticket = ++sequence.current[list];
      if (!configuredRef.current) {
        setRows([]);
        setLoadErrors((errors) => ({ ...errors, [list]: null }));
        return;
      }
      request().then(
        (rows) => {
          if (ticket !== sequence.current[list]) return;
          setRows(rows);
          setLoadErrors((errors) => ({ ...errors, [list]: null }));
        },
        // The rows already shown stay; the failure shows beside them.
        (reason: unknown) => {
          if (ticket !== sequence.current[list]) return;
          setLoadErrors((errors) => ({ ...errors, [list]: messageOf(reason) }));
        },
      );
    },
    [],
  );
  const load = useCallback(
    (list: ListName) => {
      if (list === 'activity')
        fetchList(list, () => call('list_agent_activity', { accountId }), setActivity);
      else if (list === 'actionItems')
        fetchList(list, () => call('list_agent_action_item', { accountId }), setActionItems);
      else
        fetchList(
          list,
          () => call('list_agent_unsubscribe', { accountId, status: 'pending' }),
          setSuggestions,
        );
    },
    [accountId, fetchList],
  );
  const loadAll = useCallback(() => {
    load('activity');
    load('actionItems');
    load('suggestions');
  }, [load]);

  useEffect(() => {
    loadAll();
  }, [loadAll, configured]);

  useEffect(
    () =>
      onAgentDataMutation((mutation) => {
        if (mutation.kind === 'activityChanged') {
          load('activity');
          load('suggestions');
        } else if (mutation.kind === 'actionItemsChanged') {
          load('actionItems');
        }
      }),
    [load],
  );

  const refresh = () => {
    setActionErrors(noActionErrors);
    propsRef.current.onRefresh();
    loadAll();
  };

  // ---- rows -------------------------------------------------------------------------------

  const rows = useMemo(() => {
    const context = { now: Date.now(), providerDomain: mailProviderDomain };
    return actionItems.map((item) => actionItemToAttention(item, context));
  }, [actionItems]);
  const groups = useMemo(
    () =>
      buildUpdateGroups({
        activity,
        suggestions,
        filters,
        timeframe,
        now: Date.now(),
        providerDomain: mailProviderDomain,
        threads,
        replaceLabelIds: labels.replaceLabelIds,
      }),
    [activity, suggestions, filters, timeframe, threads, labels],
  );
  const updateCount = groups.reduce((sum, group) => sum + group.items.length, 0);

  const rowsRef = useRef(rows);
  rowsRef.current = rows;
  const suggestionsRef = useRef(suggestions);
  suggestionsRef.current = suggestions;

  // ---- selection ----------------------------------------------------------------------------

  const index = rows.findIndex((row) => row.id === selectedId);
  const selected = index === -1 ? null : rows[index];
  const selectedRef = useRef(selected);
  selectedRef.current = selected;

  const select = useCallback((item: AgentHomeItem | null) => {
    setSelectedId(item?.id ?? null);
    if (item && item.threadId !== '') propsRef.current.onMarkThreadRead(item.threadId);
  }, []);

  // A selected item that left the list (resolved elsewhere, or gone on reload) hands over to
  // the first row.
  useEffect(() => {
    if (selectedId !== null && index === -1) select(rows[0] ?? null);
  }, [selectedId, index, rows, select]);

  const move = (step: number) => {
    const list = rowsRef.current;
    if (list.length === 0) return;
    const at = list.findIndex((row) => row.id === selectedRef.current?.id);
    const next = at === -1 ? 0 : Math.max(0, Math.min(list.length - 1, at + step));
    select(list[next]);
  };

  // ---- actions on attention items -------------------------------------------------------------

  const showActionError = (section: SectionName, reason: unknown) =>
    setActionErrors((errors) => ({ ...errors, [section]: messageOf(reason) }));

  const removeAndAdvance = (item: AgentHomeItem) => {
    const list = rowsRef.current;
    const position = Math.max(
      0,
      list.findIndex((row) => row.id === selectedRef.current?.id),
    );
    const remaining = list.filter((row) => row.id !== item.id);
    setActionItems((items) => items.filter((entry) => entry.id !== item.actionItemId));
    if (remaining.length === 0) {
      setSelectedId(null);
      propsRef.current.onReviewItemResolved(item.id);
      return;
    }
    select(remaining[Math.min(position, remaining.length - 1)]);
  };

  // The change is announced once the store has it; a failure shows and the list is read again.
  const settle = (request: Promise<unknown>) => {
    setActionErrors((errors) => ({ ...errors, attention: null }));
    request.then(
      () => emitAgentDataMutation({ kind: 'actionItemsChanged' }),
      (reason: unknown) => {
        showActionError('attention', reason);
        load('actionItems');
      },
    );
  };

  const resolveItem = (item: AgentHomeItem) => {
    removeAndAdvance(item);
    settle(call('resolve_agent_action_item', { accountId, id: item.actionItemId ?? '' }));
  };

  const withThread = (act: (item: AgentHomeItem) => void) => {
    const item = selectedRef.current;
    if (item && item.threadId !== '') act(item);
  };
  const withThreadAndItem = (act: (item: AgentHomeItem) => void) =>
    withThread((item) => item.actionItemId && act(item));

  const actions = {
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
      const item = selectedRef.current;
      if (!item?.actionItemId) return;
      removeAndAdvance(item);
      settle(call('dismiss_agent_action_item', { accountId, id: item.actionItemId }));
    },
    star: () => withThread((item) => propsRef.current.onToggleThreadStar(item.threadId)),
    reply: () => withThread((item) => propsRef.current.onReplyThread(item.threadId)),
    forward: () => withThread((item) => propsRef.current.onForwardThread(item.threadId)),
    open: () => withThread((item) => propsRef.current.onReview(item.threadId)),
    close: () => setSelectedId(null),
  };
  const actionsRef = useRef(actions);
  actionsRef.current = actions;

  // ---- the review panel's props --------------------------------------------------------------

  // Made once: the frame keeps each report in its state, so handlers made afresh on each render
  // would report again for ever. They act on the item selected when they run.
  const handlers = useMemo(() => {
    const act = (name: keyof typeof actions) => () => actionsRef.current[name]();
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
  }, []);

  const hasNextItem = rows.length > 1;
  const reportKey = selected === null ? '' : JSON.stringify([selected, hasNextItem]);
  useEffect(() => {
    const item = selectedRef.current;
    propsRef.current.onReviewPanelChange(item === null ? null : { item, hasNextItem, ...handlers });
  }, [reportKey, hasNextItem, handlers]);
  useEffect(() => () => propsRef.current.onReviewPanelChange(null), []);

  // ---- suggestions ----------------------------------------------------------------------------

  // One lookup per suggestion: the link its row shows is the link Unsubscribe runs.
  const linkLookups = useRef(new Map<string, Promise<UnsubscribeResolution>>());
  const findLink = useCallback((row: AgentHomeItem) => {
    const key = JSON.stringify([row.unsubscribeId, row.senderEmail, row.threadId]);
    let found = linkLookups.current.get(key);
    if (found === undefined) {
      const suggestion =
        suggestionsRef.current.find((entry) => entry.id === row.unsubscribeId) ??
        updateToSuggestion(row, Date.now());
      found = resolveUnsubscribeTarget(suggestion, propsRef.current);
      linkLookups.current.set(key, found);
    }
    return found;
  }, []);

  const resolveSuggestion = async (row: AgentHomeItem, decision: SuggestionDecision) => {
    setActionErrors((errors) => ({ ...errors, updates: null }));
    const found = decision === 'approve' ? await findLink(row) : null;
    // Nothing to run: the suggestion stays, and its row already says why.
    if (found !== null && !found.ok) return;
    setSuggestions((list) => list.filter((entry) => entry.id !== row.unsubscribeId));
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
      showActionError('updates', reason);
    }
    // Whatever happened, the store decides what is still pending.
    emitAgentDataMutation({ kind: 'activityChanged' });
  };

  // ---- keys ---------------------------------------------------------------------------------

  const keysOn =
    shortcutsEnabled &&
    !agentConfig.loading &&
    agentConfig.error === null &&
    configured &&
    !wizardOpen &&
    props.error === null;
  const run = (name: keyof typeof actions) => () => actionsRef.current[name]();
  useShortcuts(
    bindKeys(agentHomeKeys, {
      next: () => move(1),
      previous: () => move(-1),
      archive: run('archive'),
      trash: run('trash'),
      remind: run('remind'),
      dismiss: run('dismiss'),
      star: run('star'),
      reply: run('reply'),
      forward: run('forward'),
      open: run('open'),
      close: run('close'),
    }),
    keysOn,
  );
  // Enter on a focused button is the button's: it is not taken for "open the selected thread".
  useEffect(() => {
    if (!keysOn) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Enter' || event.ctrlKey || event.metaKey || event.altKey) return;
      if (keyOwnedByFocus(event)) return;
      event.preventDefault();
      actionsRef.current.open();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [keysOn]);

  // ---- drawing ------------------------------------------------------------------------------

  const saveAndClose = async (draft: AgentConfigDraft) => {
    await agentConfig.saveConfig(draft);
    setWizardOpen(false);
  };
  const autoSave = async (draft: AgentConfigDraft) => {
    await agentConfig.saveConfig(draft);
  };

  let body: ReactNode;
  if (wizardOpen) {
    body = (
      <AgentSetupWizard
        accountEmail={accountEmail}
        config={config}
        onCancel={() => setWizardOpen(false)}
        onSave={saveAndClose}
        onAutoSave={autoSave}
        notice={agentConfig.reloadError}
      />
    );
  } else if (agentConfig.loading) {
    body = <div className="agent-home-note">Loading...</div>;
  } else if (agentConfig.error !== null) {
    body = <div className="agent-home-danger">{agentConfig.error}</div>;
  } else if (!configured) {
    body = <AgentSetupPrompt accountEmail={accountEmail} onConfigure={() => setWizardOpen(true)} />;
  } else if (props.error !== null) {
    body = <div className="agent-home-danger">{props.error}</div>;
  } else {
    const errorsOf = (...texts: (string | null)[]) =>
      texts.filter((text): text is string => text !== null);
    body = (
      <div className="agent-home-scroll">
        <div className="agent-home-column">
          <AgentHomeSection
            title="Requires attention"
            count={rows.length}
            empty="Nothing needs your input right now."
            errors={errorsOf(loadErrors.actionItems, actionErrors.attention)}
          >
            <div role="listbox" aria-label="Attention items" className="agent-attention-list">
              {rows.map((row) => (
                <AttentionRow
                  key={row.id}
                  item={row}
                  selected={row.id === selectedId}
                  select={() => select(row)}
                  review={() => propsRef.current.onReview(row.threadId)}
                />
              ))}
            </div>
          </AgentHomeSection>
          <AgentHomeSection
            title="Recent updates"
            count={updateCount}
            empty="No updates yet."
            errors={errorsOf(loadErrors.activity, loadErrors.suggestions, actionErrors.updates)}
            accessory={
              <>
                <ActivityFilterMenu
                  filters={filters}
                  toggle={(key: ActivityFilterKey) =>
                    setFilters((current) => ({ ...current, [key]: !current[key] }))
                  }
                />
                <TimeframeMenu timeframe={timeframe} change={setTimeframe} />
              </>
            }
          >
            {groups.map((group) => (
              <UpdateGroup
                key={group.action}
                group={group}
                open={openGroup === group.action}
                toggle={() =>
                  setOpenGroup((current) => (current === group.action ? null : group.action))
                }
                review={(threadId) => propsRef.current.onReview(threadId)}
                resolve={(row, decision) => void resolveSuggestion(row, decision)}
                findLink={findLink}
              />
            ))}
          </AgentHomeSection>
        </div>
      </div>
    );
  }

  return (
    <section aria-label="Agent" className="agent-home">
      <header className="bar">
        <h1 className="bar-title">Agent</h1>
        <div className="bar-actions">
          {configured && !wizardOpen && (
            <button
              type="button"
              style={buttonStyles.secondary}
              onClick={() => setWizardOpen(true)}
            >
              Configure Agent
            </button>
          )}
          <button
            type="button"
            className="refresh-button"
            title="Refresh"
            aria-label="Refresh"
            onClick={refresh}
          >
            <RefreshCw size={14} />
          </button>
          {headerAccessory}
        </div>
      </header>
      {body}
    </section>
  );
}
