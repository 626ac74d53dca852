// The navigation column: the account card with its switcher, Compose, the Agent entry with the
// recent chats, the system labels, the inbox categories and the user's own labels.
import { ChevronDown } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { AccountEntry } from '../../shell/accounts';
import {
  BubbleIcon,
  DraftIcon,
  InboxIcon,
  InfoIcon,
  MailIcon,
  PencilIcon,
  PeopleIcon,
  SendIcon,
  SparklesIcon,
  SpamIcon,
  StarIcon,
  TagIcon,
} from '../../shell/icons';
import type { GmailLabel, UserProfile } from '../../mail/gmail/client';
import type { AgentChat } from '../../agent/types';
import { AccountSwitcher, Avatar } from './AccountSwitcher';
import { ChatNavItem, NavItem } from './NavItem';
import { RowMenu } from './RowMenu';
import { SidebarSection } from './SidebarSection';

interface FixedRow {
  id: string;
  title: string;
  icon: ReactNode;
}

export const systemLabelItems: readonly FixedRow[] = [
  { id: 'INBOX', title: 'Inbox', icon: <InboxIcon /> },
  { id: 'STARRED', title: 'Starred', icon: <StarIcon /> },
  { id: 'SENT', title: 'Sent', icon: <SendIcon /> },
  { id: 'DRAFT', title: 'Drafts', icon: <DraftIcon /> },
  { id: 'ALL_MAIL', title: 'All Mail', icon: <MailIcon /> },
  { id: 'SPAM', title: 'Spam', icon: <SpamIcon /> },
];

export const categoryLabelItems: readonly FixedRow[] = [
  { id: 'CATEGORY_SOCIAL', title: 'Social', icon: <PeopleIcon /> },
  { id: 'CATEGORY_UPDATES', title: 'Updates', icon: <InfoIcon /> },
  { id: 'CATEGORY_FORUMS', title: 'Forums', icon: <BubbleIcon /> },
  { id: 'CATEGORY_PROMOTIONS', title: 'Promotions', icon: <TagIcon /> },
];

const recentChatCount = 6;
const scrollbarStyleId = 'sidebar-scrollbar-style';

export interface SidebarProps {
  labels: GmailLabel[];
  activeLabel: string;
  activeAgent?: boolean;
  activeChatId?: string | null;
  agentChats?: AgentChat[];
  inboxCount?: number;
  profile: UserProfile | null;
  accounts: AccountEntry[];
  activeAccount: AccountEntry;
  onSwitchAccount: (accountId: string) => void;
  onAddAccount: () => void;
  onLogout: () => void;
  onSettings?: () => void;
  onSelectAgent?: () => void;
  onSelectChat?: (chatId: string) => void;
  onNewChat?: () => void;
  onRenameChat?: (chat: AgentChat) => void;
  onDeleteChat?: (chatId: string) => void;
  onRenameLabel?: (label: GmailLabel) => void;
  onDeleteLabel?: (label: GmailLabel) => void;
  onSelectLabel: (labelId: string) => void;
  onCompose: () => void;
}

// Added once for the page and never removed: every later sidebar finds it.
function useScrollbarStyle() {
  useEffect(() => {
    if (document.getElementById(scrollbarStyleId)) return;
    const style = document.createElement('style');
    style.id = scrollbarStyleId;
    style.textContent =
      '.sidebar-scroll{scrollbar-width:none}.sidebar-scroll::-webkit-scrollbar{display:none}';
    document.head.appendChild(style);
  }, []);
}

export function Sidebar(props: SidebarProps) {
  const { labels, activeLabel, activeAgent = false, activeChatId = null, agentChats = [] } = props;
  const { profile, activeAccount } = props;
  const [switcherOpen, setSwitcherOpen] = useState(false);
  const [categoriesOpen, setCategoriesOpen] = useState(true);
  const [labelsOpen, setLabelsOpen] = useState(true);
  const cardRef = useRef<HTMLButtonElement>(null);
  useScrollbarStyle();

  const name = profile?.name || activeAccount.name;
  const email = profile?.email || activeAccount.email;
  const picture = profile?.picture || activeAccount.picture;
  const labelRowsActive = !activeAgent && activeChatId === null;
  const userLabels = labels
    .filter((label) => label.type === 'user')
    .sort((a, b) => a.name.localeCompare(b.name));

  const labelRow = (row: FixedRow, count?: number) => (
    <NavItem
      key={row.id}
      label={row.title}
      icon={row.icon}
      active={labelRowsActive && activeLabel === row.id}
      count={count}
      onClick={() => props.onSelectLabel(row.id)}
    />
  );

  return (
    <nav aria-label="Sidebar" className="sidebar">
      <div className="sidebar-card-slot">
        <button
          ref={cardRef}
          type="button"
          className="account-card"
          aria-expanded={switcherOpen}
          aria-label={`Account ${email}`}
          onClick={() => setSwitcherOpen((open) => !open)}
        >
          <Avatar picture={picture ?? ''} name={name ?? ''} size={28} />
          <span className="account-lines">
            {name && <span className="account-name">{name}</span>}
            {email && <span className="account-email">{email}</span>}
          </span>
          <ChevronDown
            size={14}
            style={{
              transform: switcherOpen ? 'rotate(180deg)' : undefined,
              transition: 'transform 0.15s',
            }}
          />
        </button>
        {switcherOpen && (
          <AccountSwitcher
            accounts={props.accounts}
            activeAccount={activeAccount}
            onSwitchAccount={props.onSwitchAccount}
            onAddAccount={props.onAddAccount}
            onSettings={props.onSettings}
            onLogout={props.onLogout}
            onClose={() => setSwitcherOpen(false)}
            toggleRef={cardRef}
          />
        )}
      </div>
      <div className="sidebar-scroll">
        <div className="compose-slot">
          <button type="button" className="compose-button" onClick={props.onCompose}>
            <PencilIcon />
            Compose
          </button>
        </div>
        {props.onSelectAgent && (
          <NavItem
            label="Agent"
            icon={<SparklesIcon />}
            active={activeAgent}
            onClick={props.onSelectAgent}
          />
        )}
        {agentChats.slice(0, recentChatCount).map((chat) => (
          <ChatNavItem
            key={chat.id}
            chatId={chat.id}
            title={chat.title}
            active={chat.id === activeChatId}
            onClick={() => props.onSelectChat?.(chat.id)}
            onRename={props.onRenameChat && (() => props.onRenameChat?.(chat))}
            onDelete={props.onDeleteChat && (() => props.onDeleteChat?.(chat.id))}
          />
        ))}
        {props.onNewChat && (
          <button type="button" className="new-chat-button" onClick={props.onNewChat}>
            New chat
          </button>
        )}
        <div className="sidebar-divider" />
        {systemLabelItems.map((row) =>
          labelRow(row, row.id === 'INBOX' ? props.inboxCount : undefined),
        )}
        <div className="sidebar-divider" />
        <SidebarSection title="Categories" open={categoriesOpen} onOpenChange={setCategoriesOpen}>
          {categoryLabelItems.map((row) => labelRow(row))}
        </SidebarSection>
        {userLabels.length > 0 && categoriesOpen && labelsOpen && (
          <div className="sidebar-divider" />
        )}
        {userLabels.length > 0 && (
          <SidebarSection title="Labels" open={labelsOpen} onOpenChange={setLabelsOpen}>
            {userLabels.map((label) => (
              <NavItem
                key={label.id}
                label={label.name}
                icon={<TagIcon />}
                active={labelRowsActive && activeLabel === label.id}
                onClick={() => props.onSelectLabel(label.id)}
                action={
                  props.onRenameLabel || props.onDeleteLabel ? (
                    <RowMenu
                      title="Label actions"
                      label={`Label actions for ${label.name}`}
                      onRename={props.onRenameLabel && (() => props.onRenameLabel?.(label))}
                      onDelete={props.onDeleteLabel && (() => props.onDeleteLabel?.(label))}
                    />
                  ) : undefined
                }
              />
            ))}
          </SidebarSection>
        )}
      </div>
    </nav>
  );
}
