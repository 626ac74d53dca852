// Every view of the window sits in its own boundary: one that throws leaves a notice with Retry in
// its place while the sidebar (or the settings navigation) and the other views go on working.
import { screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ComponentType } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../shell/bridge';
import { defaultAgentConfig } from '../agent/config/agentConfig';
import { account, fake } from '../test/fake';
import { resetMailbox, summary } from '../test/mailbox';
import { renderMailApp } from '../test/mailApp';
import { actionItemDetails } from '../test/agentRecords';

const failing = vi.hoisted(() => new Set<string>());

// The real view, except that it throws while its name is in `failing`.
const failable = vi.hoisted(
  () =>
    <P extends object>(name: (props: P) => string, View: ComponentType<P>) =>
    (props: P) => {
      if (failing.has(name(props))) throw new TypeError('doc.querySelectorAll is not a function');
      return <View {...props} />;
    },
);

vi.mock('../mail/mailbox/useMailbox', () => import('../test/mailbox'));
vi.mock('react-resizable-panels', () => import('../test/panels'));
vi.mock('../mail/ThreadReader', async (real) => {
  const module = await real<typeof import('../mail/ThreadReader')>();
  return { ...module, ThreadReader: failable(() => 'reader', module.ThreadReader) };
});
vi.mock('./mail/MailListView', async (real) => {
  const module = await real<typeof import('./mail/MailListView')>();
  return { ...module, MailListView: failable(() => 'list', module.MailListView) };
});
vi.mock('../mail/compose/ComposeView', async (real) => {
  const module = await real<typeof import('../mail/compose/ComposeView')>();
  return { ...module, ComposeView: failable(() => 'composer', module.ComposeView) };
});
vi.mock('../agent/home/AgentHome', async (real) => {
  const module = await real<typeof import('../agent/home/AgentHome')>();
  return { ...module, AgentHome: failable(() => 'agent home', module.AgentHome) };
});
vi.mock('../agent/home/ReviewPanel', async (real) => {
  const module = await real<typeof import('../agent/home/ReviewPanel')>();
  return { ...module, ReviewPanel: failable(() => 'review panel', module.ReviewPanel) };
});
vi.mock('../agent/chat/AgentChatPanel', async (real) => {
  const module = await real<typeof import('../agent/chat/AgentChatPanel')>();
  return {
    ...module,
    AgentChatPanel: failable((props) => `chat ${props.variant}`, module.AgentChatPanel),
  };
});
vi.mock('./SettingsPage', async (real) => {
  const module = await real<typeof import('./SettingsPage')>();
  return { ...module, SettingsPage: failable(() => 'settings', module.SettingsPage) };
});

const ann = account('a', 'Ann Lee');
const failure = 'Something went wrong showing this view.';
let user: ReturnType<typeof userEvent.setup>;
let logged: ReturnType<typeof vi.spyOn>;

const sidebar = () => within(screen.getByRole('navigation', { name: 'Sidebar' }));
const region = (name: string) => screen.findByRole('region', { name });

async function renderApp() {
  fake().reset({ accounts: [ann] });
  const item = {
    id: 'item-t1',
    source: 'gmail',
    sourceId: 't1',
    kind: 'review',
    status: 'open',
    priority: 0,
    title: 'First',
    subtitle: null,
    metadata: actionItemDetails({ threadId: 't1' }),
    createdAt: '2025-01-05T08:00:00+00:00',
    updatedAt: '2025-01-05T08:00:00+00:00',
    resolvedAt: null,
  };
  fake().reply('get_agent_config', { accountId: ann.id, enabled: true, rules: [] });
  fake().reply('list_agent_action_item', [item]);
  fake().reply('list_agent_activity', []);
  fake().reply('list_agent_unsubscribe', []);
  await invoke('create_chat_record', { accountId: ann.id, title: 'Plans' });
  await invoke('save_agent_config', { accountId: ann.id, draft: defaultAgentConfig() });
  renderMailApp(ann);
  await sidebar().findByRole('button', { name: 'Plans' });
}

// How to reach each view, and what shows once it renders.
const views: [string, () => Promise<void>, () => Promise<HTMLElement>][] = [
  ['agent home', async () => {}, () => region('Agent')],
  [
    'list',
    () => user.click(sidebar().getByRole('button', { name: 'Inbox' })),
    () => region('Mail list'),
  ],
  [
    'reader',
    async () => {
      await user.click(sidebar().getByRole('button', { name: 'Inbox' }));
      await user.click(await screen.findByRole('option', { name: /First/ }));
    },
    () => screen.findByRole('article', { name: 'Thread' }),
  ],
  [
    'composer',
    () => user.click(sidebar().getByRole('button', { name: 'Compose' })),
    () => region('Compose'),
  ],
  [
    'chat page',
    () => user.click(sidebar().getByRole('button', { name: 'Plans' })),
    () => region('Chat'),
  ],
  [
    'chat panel',
    () => user.click(sidebar().getByRole('button', { name: 'New chat' })),
    () => region('Chat'),
  ],
  [
    'review panel',
    async () => user.click(await screen.findByRole('option', { name: 'First' })),
    () => region('Review First'),
  ],
  [
    'settings',
    async () => {
      await user.click(screen.getByRole('button', { name: `Account ${ann.email}` }));
      await user.click(screen.getByRole('menuitem', { name: 'Settings' }));
    },
    () => screen.findByRole('heading', { level: 1 }),
  ],
];

beforeEach(() => {
  failing.clear();
  resetMailbox({ threads: [summary('t1', 'First')], labels: [] });
  user = userEvent.setup();
  logged = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => logged.mockRestore());

describe.each(views)('the %s', (name, reach, shown) => {
  it('that throws shows the notice in its place; the window works on; Retry brings it back', async () => {
    failing.add(name);
    await renderApp();
    await reach();
    const notice = await screen.findByRole('alert');
    expect(notice).toHaveTextContent(failure);
    expect(logged).toHaveBeenCalledWith(
      `The ${name.startsWith('chat') ? 'chat' : name} view failed:`,
      expect.any(TypeError),
      expect.any(String),
    );
    const around =
      name === 'settings'
        ? screen.getByRole('navigation', { name: 'Settings' })
        : screen.getByRole('navigation', { name: 'Sidebar' });
    expect(around).toBeVisible();

    failing.clear();
    await user.click(within(notice).getByRole('button', { name: 'Retry' }));
    expect(await shown()).toBeVisible();
    expect(screen.queryByText(failure)).toBeNull();
  });
});
