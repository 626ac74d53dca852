// The agent's tools as the page knows them: the one place the page spells a tool name. Every view
// that shows or acts on a tool call reads its row here: the chat card's title, its icon,
// what it does to the mailbox and to the agent's records, and how the agent home lists it.
// A tool without a row is shown by its name, with the plain card and the sender's icon.

// The site icon of its card: the action item's check, the mail provider's own icon for tools
// that act on the whole mailbox, else the thread sender's.
export type ToolIcon = 'actionItem' | 'mailProvider' | 'sender';

// What a succeeded call changed in the mailbox that the list applies at once.
export type ToolMailboxMutation = 'archiveThread' | 'trashThread' | 'markThreadRead';

export interface AgentTool {
  // The title of its chat card and of the summary stored with it; else its name in words.
  title?: string;
  icon: ToolIcon;
  // Whether it reads or changes the mailbox; a change the list can apply at once is `mutation`.
  mailbox?: 'reads' | 'changes';
  mutation?: ToolMailboxMutation;
  // The agent records a succeeded call changed, for the views that list them.
  records?: 'actionItemsChanged' | 'rulesChanged';
  // A rule card: the readable model's main line, the heading of its approval card, and whether it
  // disables a rule (no text to edit) rather than proposing one.
  proposal?: { primary: string; heading: string; disables?: true };
  // The agent home: the group its activity is listed under, the title of an entry that has none,
  // the digest filter it belongs to when not its mailbox effect's, and whether a digest row of its
  // group reads that title ("Archived thread") rather than its own.
  home?: {
    group: string;
    title: string;
    filter?: 'attention' | 'suggestions' | 'drafts';
    titlesRows?: true;
  };
}

const tools = {
  tallowmere_create_action_item: {
    title: 'Create action item',
    icon: 'actionItem',
    records: 'actionItemsChanged',
    home: { group: 'Flagged for review', title: 'Flagged for review', filter: 'attention' },
  },
  list_rules: { title: 'List rules', icon: 'sender' },
  create_rule: {
    title: 'Create rule',
    icon: 'sender',
    records: 'rulesChanged',
    proposal: { primary: 'Proposed new rule', heading: 'Proposed rule' },
  },
  update_rule: {
    title: 'Update rule',
    icon: 'sender',
    records: 'rulesChanged',
    proposal: { primary: 'Proposed rule update', heading: 'Proposed rule update' },
  },
  disable_rule: {
    title: 'Disable rule',
    icon: 'sender',
    records: 'rulesChanged',
    proposal: {
      primary: 'Proposed rule disable',
      heading: 'Proposed rule disable',
      disables: true,
    },
  },
  create_unsubscribe: {
    icon: 'sender',
    home: {
      group: 'Unsubscribe suggestions',
      title: 'Suggested unsubscribe',
      filter: 'suggestions',
      titlesRows: true,
    },
  },
  gmail_search_threads: {
    title: 'Search Gmail',
    icon: 'mailProvider',
    mailbox: 'reads',
    home: { group: 'Searched Gmail', title: 'Searched Gmail' },
  },
  gmail_get_thread: {
    title: 'Read Gmail thread',
    icon: 'sender',
    mailbox: 'reads',
    home: { group: 'Read Gmail thread', title: 'Read Gmail thread' },
  },
  gmail_list_labels: {
    title: 'List Gmail labels',
    icon: 'mailProvider',
    mailbox: 'reads',
    home: { group: 'Listed Gmail labels', title: 'Listed Gmail labels' },
  },
  gmail_create_draft: {
    title: 'Create draft',
    icon: 'mailProvider',
    home: { group: 'Drafted', title: 'Drafted reply', filter: 'drafts', titlesRows: true },
  },
  gmail_label_thread: {
    title: 'Apply label',
    icon: 'sender',
    mailbox: 'changes',
    home: { group: 'Filed', title: 'Filed thread', titlesRows: true },
  },
  gmail_archive_thread: {
    title: 'Archive thread',
    icon: 'sender',
    mailbox: 'changes',
    mutation: 'archiveThread',
    home: { group: 'Archived', title: 'Archived thread', titlesRows: true },
  },
  gmail_mark_thread_read: {
    title: 'Mark as read',
    icon: 'sender',
    mailbox: 'changes',
    mutation: 'markThreadRead',
    home: { group: 'Marked as read', title: 'Marked as read', titlesRows: true },
  },
  gmail_trash_thread: {
    title: 'Move to trash',
    icon: 'sender',
    mailbox: 'changes',
    mutation: 'trashThread',
    home: { group: 'Moved to trash', title: 'Moved thread to trash', titlesRows: true },
  },
} satisfies Record<string, AgentTool>;

export type AgentToolName = keyof typeof tools;
const rows: readonly AgentTool[] = Object.values(tools);

// The row of a tool name the core sent, or undefined for a tool the page has no row for.
export function agentTool(name: string): AgentTool | undefined {
  return Object.hasOwn(tools, name) ? (tools as Record<string, AgentTool>)[name] : undefined;
}

// Whether the core ran it against Gmail, as the core tells (by the name's prefix): only then are
// the subject and sender of its stored summary Gmail's header text, never the model's.
export function isGmailTool(name: string): boolean {
  return name.startsWith('gmail_');
}

// Unsubscribe suggestions are listed from their own records, under the group of the tool that
// makes them.
const unsubscribeToolName = 'create_unsubscribe' satisfies AgentToolName;
export const suggestionsGroup = tools[unsubscribeToolName].home.group;

// The tool that flags a thread for the user's review.
export const actionItemToolName = 'tallowmere_create_action_item' satisfies AgentToolName;

// The title a digest row of this group reads in place of its own, if its tool's rows do.
export function homeRowTitle(group: string): string | undefined {
  return rows.find((row) => row.home?.titlesRows && row.home.group === group)?.home?.title;
}
