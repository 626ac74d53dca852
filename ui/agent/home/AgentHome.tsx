// The agent page as far as the frame hosts it: the inbox threads as items that ask for attention,
// one of them selected for review in the workspace panel, with its own keys.
import { RefreshCw } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useShortcuts } from '../../shell/keys';
import type { GmailThread, ThreadSummary } from '../../mail/model/types';
import { emailDomain } from '../../mail/senderHelpers';
import { AgentSetupPrompt } from '../config/AgentSetupPrompt';
import { AgentSetupWizard } from '../config/AgentSetupWizard';
import { useAgentConfig } from '../config/useAgentConfig';
import { buttonStyles } from '../styles';
import type { AgentHomeItem, RemindTarget, ReviewPanelProps } from '../types';

export interface AgentHomeProps {
  accountId: string;
  accountEmail: string;
  threads: ThreadSummary[];
  loading: boolean;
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
  shortcutsEnabled: boolean;
}

const itemOf = (thread: ThreadSummary): AgentHomeItem => ({
  id: `thread:${thread.id}`,
  threadId: thread.id,
  title: thread.subject,
  domain: emailDomain(thread.sender.email),
});

export function AgentHome(props: AgentHomeProps) {
  const { threads, shortcutsEnabled, headerAccessory } = props;
  const agentConfig = useAgentConfig(props.accountId);
  const [wizardOpen, setWizardOpen] = useState(false);
  const setupBody = wizardOpen ? (
    <AgentSetupWizard
      accountEmail={props.accountEmail}
      config={agentConfig.config}
      onCancel={() => setWizardOpen(false)}
      onSave={async (draft) => {
        await agentConfig.saveConfig(draft);
        setWizardOpen(false);
      }}
      onAutoSave={agentConfig.saveConfig}
      notice={agentConfig.reloadError}
    />
  ) : agentConfig.loading ? (
    <p className="agent-centered-note">Loading...</p>
  ) : agentConfig.error !== null ? (
    <p role="alert" className="agent-centered-note">
      {agentConfig.error}
    </p>
  ) : !agentConfig.configured ? (
    <AgentSetupPrompt accountEmail={props.accountEmail} onConfigure={() => setWizardOpen(true)} />
  ) : null;
  const items = useMemo(() => threads.map(itemOf), [threads]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const index = items.findIndex((item) => item.id === selectedId);
  const selected = index === -1 ? null : items[index];
  const propsRef = useRef(props);
  propsRef.current = props;

  // Resolving an item takes it out of the list; when it was the last one the frame drops its tab.
  const resolve = (item: AgentHomeItem, act: (threadId: string) => void) => {
    act(item.threadId);
    setSelectedId(null);
    if (items.length === 1) propsRef.current.onReviewItemResolved(item.id);
  };

  // Reported again whenever the item or the list behind it changes, with handlers made afresh.
  useEffect(() => {
    const p = propsRef.current;
    if (selected === null) {
      p.onReviewPanelChange(null);
      return;
    }
    p.onReviewPanelChange({
      item: selected,
      hasNextItem: index < items.length - 1,
      getThread: p.getThread,
      getCachedThread: p.getCachedThread,
      onClose: () => setSelectedId(null),
      onOpenThread: () => p.onReview(selected.threadId),
      onArchive: () => resolve(selected, p.onArchiveThread),
      onTrash: () => resolve(selected, p.onTrashThread),
      onRemind: () =>
        p.onRemindThread({
          threadId: selected.threadId,
          subject: selected.title,
          onComplete: () => setSelectedId(null),
        }),
      onToggleStar: () => p.onToggleThreadStar(selected.threadId),
      onReply: () => p.onReplyThread(selected.threadId),
      onForward: () => p.onForwardThread(selected.threadId),
      onDismiss: () => setSelectedId(null),
    });
  }, [selected, index, items]);

  useEffect(() => () => propsRef.current.onReviewPanelChange(null), []);

  const move = (step: number) => {
    if (items.length === 0) return;
    const next = Math.max(0, Math.min(items.length - 1, (index === -1 ? -step : index) + step));
    setSelectedId(items[next].id);
  };
  useShortcuts(
    {
      j: () => move(1),
      k: () => move(-1),
      e: () => selected && resolve(selected, propsRef.current.onArchiveThread),
      '#': () => selected && resolve(selected, propsRef.current.onTrashThread),
      escape: () => setSelectedId(null),
    },
    shortcutsEnabled && setupBody === null,
  );

  return (
    <section aria-label="Agent" className="agent-home">
      <header className="bar">
        <h1 className="bar-title">Agent</h1>
        <div className="bar-actions">
          {agentConfig.configured && (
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
            onClick={props.onRefresh}
          >
            <RefreshCw size={14} />
          </button>
          {headerAccessory}
        </div>
      </header>
      {setupBody ?? (
        <div role="listbox" aria-label="Requires attention" className="agent-home-items">
          {items.map((item) => (
            <button
              key={item.id}
              type="button"
              role="option"
              aria-selected={item.id === selectedId}
              className="agent-home-item"
              onClick={() => setSelectedId(item.id)}
            >
              {item.title}
            </button>
          ))}
        </div>
      )}
    </section>
  );
}
