// The "Agent" page: the setup while the account's agent is not configured, else the items that
// need the user (worked through from the keyboard, one at a time in the review panel) and the
// digest of what the agent did, with the pending unsubscribe suggestions.
import { RefreshCw } from 'lucide-react';
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useSyncExternalStore,
  type ReactNode,
} from 'react';
import type { AgentConfigDraft } from '../../shell/commands';
import { bindingOf, bindKeys, keyOwnedByFocus, useShortcuts } from '../../shell/keys';
import { agentHomeKeys } from '../../shell/keymaps';
import type { GmailThread, ThreadSummary } from '../../mail/model/types';
import { mailProviderDomain } from '../../mail/senderHelpers';
import { useLabelNames } from '../../mail/labelNames';
import { isConfigured } from '../config/agentConfigStore';
import { AgentSetupPrompt } from '../config/AgentSetupPrompt';
import { AgentSetupWizard } from '../config/AgentSetupWizard';
import { useAgentConfigState, useAgentConfigStore } from '../config/useAgentConfig';
import { attachAgentHome } from '../storeFlows';
import { buttonStyles } from '../styles';
import type { AgentHomeItem, RemindTarget, ReviewPanelProps } from '../types';
import {
  buildUpdateGroups,
  resolveUnsubscribeTarget,
  updateToSuggestion,
  type UnsubscribeResolution,
} from './agentHomeModel';
import { createAgentHomeStore } from './agentHomeStore';
import {
  ActivityFilterMenu,
  AgentHomeSection,
  AttentionRow,
  TimeframeMenu,
  UpdateGroup,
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

export function AgentHome(props: AgentHomeProps) {
  const { accountId, accountEmail, threads, headerAccessory, shortcutsEnabled = true } = props;
  const configStore = useAgentConfigStore(accountId);
  const agentConfig = useAgentConfigState(configStore);
  const { configured, config } = agentConfig;
  const labels = useLabelNames();

  const home = useMemo(
    () => createAgentHomeStore(accountId, () => isConfigured(configStore.getState())),
    [accountId, configStore],
  );
  const { actions: homeActions } = home;
  const state = useSyncExternalStore(home.subscribe, home.getState);
  const { activity, suggestions, filters, timeframe, openGroup, wizardOpen, selectedId } = state;

  const propsRef = useRef(props);
  propsRef.current = props;

  // ---- the three lists --------------------------------------------------------------------

  useEffect(() => {
    homeActions.loadAll();
  }, [homeActions, configured]);

  useEffect(() => attachAgentHome(accountId, homeActions.recordsChanged), [accountId, homeActions]);

  const refresh = () => {
    propsRef.current.onRefresh();
    homeActions.refresh();
  };

  // ---- rows -------------------------------------------------------------------------------

  const rows = home.rows();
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

  // ---- selection ----------------------------------------------------------------------------

  const index = rows.findIndex((row) => row.id === selectedId);
  const selected = index === -1 ? null : rows[index];
  // Handlers made once read the selection when they run.
  const selectedNow = useCallback(() => {
    const id = home.getState().selectedId;
    return home.rows().find((row) => row.id === id) ?? null;
  }, [home]);

  const select = useCallback(
    (item: AgentHomeItem | null) => {
      homeActions.setSelectedId(item?.id ?? null);
      if (item && item.threadId !== '') propsRef.current.onMarkThreadRead(item.threadId);
    },
    [homeActions],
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

  // ---- actions on attention items -------------------------------------------------------------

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
    const item = selectedNow();
    propsRef.current.onReviewPanelChange(item === null ? null : { item, hasNextItem, ...handlers });
  }, [reportKey, hasNextItem, handlers, selectedNow]);
  useEffect(() => () => propsRef.current.onReviewPanelChange(null), []);

  // ---- suggestions ----------------------------------------------------------------------------

  // One lookup per suggestion: the link its row shows is the link Unsubscribe runs.
  const linkLookups = useRef(new Map<string, Promise<UnsubscribeResolution>>());
  const findLink = useCallback(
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
    [home],
  );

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
      openByEnter: undefined,
      close: run('close'),
    }),
    keysOn,
  );
  // Enter on a focused button is the button's: it is not taken for "open the selected thread".
  useEffect(() => {
    if (!keysOn) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (bindingOf(agentHomeKeys, event) !== 'openByEnter' || event.altKey) return;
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
    homeActions.setWizardOpen(false);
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
        onCancel={() => homeActions.setWizardOpen(false)}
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
    body = (
      <AgentSetupPrompt
        accountEmail={accountEmail}
        onConfigure={() => homeActions.setWizardOpen(true)}
      />
    );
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
            errors={errorsOf(state.loadErrors.actionItems, state.actionErrors.attention)}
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
            errors={errorsOf(
              state.loadErrors.activity,
              state.loadErrors.suggestions,
              state.actionErrors.updates,
            )}
            accessory={
              <>
                <ActivityFilterMenu filters={filters} toggle={homeActions.toggleFilter} />
                <TimeframeMenu timeframe={timeframe} change={homeActions.setTimeframe} />
              </>
            }
          >
            {groups.map((group) => (
              <UpdateGroup
                key={group.action}
                group={group}
                open={openGroup === group.action}
                toggle={() => homeActions.toggleGroup(group.action)}
                review={(threadId) => propsRef.current.onReview(threadId)}
                resolve={(row, decision) =>
                  void homeActions.decideSuggestion(row, decision, findLink)
                }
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
              onClick={() => homeActions.setWizardOpen(true)}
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
