import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useModal } from '../../shell/modalGate';
import { message, multipart, part } from '../../mail/model/testMessages';
import type { GmailThread } from '../../mail/model/types';
import type { AgentHomeItem, ReviewPanelProps } from '../types';
import { ReviewPanel } from './ReviewPanel';
import { deferred } from '../../test/deferred';
import { press } from '../../test/keyPresses';

// The frame's iframe does not load in jsdom: a stand-in shows the HTML as text and lets a test
// press a key "inside" it the way the frame forwards one.
const frameShortcut = vi.hoisted(() => ({ press: (_key: string) => {} }));
vi.mock('../../mail/EmailFrame', () => ({
  EmailFrame: ({ html, onShortcut }: { html: string; onShortcut?: (key: string) => void }) => {
    frameShortcut.press = (key) => onShortcut?.(key);
    return <div data-testid="email-frame">{html}</div>;
  },
}));

const item: AgentHomeItem = {
  id: 'action-1',
  actionItemId: '1',
  threadId: 't1',
  title: 'Contract',
  sender: 'Sam',
  senderEmail: 'sam@co.example',
  source: 'gmail',
  domain: 'co.example',
  detail: 'Sign by Friday',
  action: 'Review',
  time: '7:00 AM',
  type: 'input',
  timestamp: '2025-01-05T07:00:00+00:00',
};

const htmlThread: GmailThread = {
  id: 't1',
  messages: [
    message(
      { Subject: 'Contract v2', From: 'Sam Lee <sam@co.example>' },
      multipart('multipart/alternative', [part('text/html', '<p>Please sign</p>')]),
    ),
  ],
};

function renderPanel(overrides: Partial<ReviewPanelProps> = {}) {
  const props: ReviewPanelProps = {
    item,
    hasNextItem: false,
    getThread: vi.fn(() => new Promise<never>(() => {})),
    getCachedThread: vi.fn(() => htmlThread),
    onClose: vi.fn(),
    onOpenThread: vi.fn(),
    onArchive: vi.fn(),
    onTrash: vi.fn(),
    onRemind: vi.fn(),
    onToggleStar: vi.fn(),
    onReply: vi.fn(),
    onForward: vi.fn(),
    onDismiss: vi.fn(),
    ...overrides,
  };
  const view = render(
    <>
      <input aria-label="Search" />
      <ReviewPanel {...props} />
    </>,
  );
  return { props, view };
}

const handlerNames = [
  'onClose',
  'onOpenThread',
  'onArchive',
  'onTrash',
  'onRemind',
  'onToggleStar',
  'onReply',
  'onForward',
  'onDismiss',
] as const;

const called = (props: ReviewPanelProps) =>
  handlerNames.filter((name) => vi.mocked(props[name]).mock.calls.length > 0);

let user: ReturnType<typeof userEvent.setup>;
beforeEach(() => {
  user = userEvent.setup();
});

describe('panel keys', () => {
  it.each([
    ['e', ['onArchive']],
    ['x', ['onDismiss']],
    ['#', ['onTrash']],
    ['h', ['onRemind']],
    ['s', ['onToggleStar']],
    ['r', ['onReply']],
    ['f', ['onForward']],
    ['o', ['onOpenThread']],
    ['{ArrowRight}', ['onOpenThread']],
    ['{Enter}', ['onOpenThread']],
    ['{Escape}', ['onClose']],
    ['{Backspace}', ['onClose']],
    ['E', ['onArchive']],
    ['{Control>}e{/Control}', []],
    ['{Alt>}e{/Alt}', []],
  ])('%s', async (keys, handlers) => {
    const { props } = renderPanel();
    await user.keyboard(keys);
    expect(called(props)).toStrictEqual(handlers);
  });

  it('Super+E on X11 acts on nothing; a plain e after it archives', () => {
    const { props } = renderPanel();
    press(document.body, { init: { key: 'e' }, withSuper: true });
    expect(called(props)).toStrictEqual([]);
    press(document.body, { init: { key: 'e' } });
    expect(called(props)).toStrictEqual(['onArchive']);
  });

  it('a key typed into a field is the field\u2019s', async () => {
    const { props } = renderPanel();
    await user.click(screen.getByRole('textbox', { name: 'Search' }));
    await user.keyboard('e#x');
    expect(called(props)).toStrictEqual([]);
  });

  it('a handled key is hidden from the window\u2019s other listeners; j and k pass on', async () => {
    renderPanel();
    const seen: string[] = [];
    const listener = (event: KeyboardEvent) => seen.push(event.key);
    window.addEventListener('keydown', listener);
    await user.keyboard('ejk');
    window.removeEventListener('keydown', listener);
    expect(seen).toStrictEqual(['j', 'k']);
  });

  it('Enter on a focused panel button activates that button only', async () => {
    const { props } = renderPanel();
    screen.getByRole('button', { name: /Clear only/ }).focus();
    await user.keyboard('{Enter}');
    expect(called(props)).toStrictEqual(['onDismiss']);
  });

  it('under an open dialog the panel takes no key, and Escape reaches the dialog', async () => {
    const dialogEscape = vi.fn();
    function Dialog() {
      useModal();
      return (
        <div
          role="dialog"
          aria-modal="true"
          tabIndex={-1}
          onKeyDown={(event) => event.key === 'Escape' && dialogEscape()}
        >
          Remind me
        </div>
      );
    }
    const { props, view } = renderPanel();
    view.rerender(
      <>
        <ReviewPanel {...props} />
        <Dialog />
      </>,
    );
    screen.getByRole('dialog').focus();
    await user.keyboard('#{Escape}');
    expect(called(props)).toStrictEqual([]);
    expect(dialogEscape).toHaveBeenCalledTimes(1);
    // Nor from outside it, while it is open.
    screen.getByRole('dialog').blur();
    await user.keyboard('#e');
    expect(called(props)).toStrictEqual([]);
  });

  it('a key pressed inside the mail frame acts like one pressed on the panel', () => {
    const { props } = renderPanel();
    expect(screen.getByTestId('email-frame')).toHaveTextContent('<p>Please sign</p>');
    act(() => frameShortcut.press('e'));
    expect(called(props)).toStrictEqual(['onArchive']);
  });
});

describe('the thread', () => {
  it('shows "Loading email..." until the thread comes, then its last message', async () => {
    const deliver = deferred<GmailThread>();
    const getThread = vi.fn(() => deliver.promise);
    renderPanel({ getCachedThread: () => undefined, getThread });
    expect(screen.getByText('Loading email...')).toBeVisible();
    await act(async () => deliver.resolve(htmlThread));
    expect(screen.getByRole('heading', { name: 'Contract v2' })).toBeVisible();
    expect(screen.getByText('Sam Lee <sam@co.example>')).toBeVisible();
    expect(getThread).toHaveBeenCalledWith('t1');
  });

  it.each<[string, Partial<ReviewPanelProps>, string]>([
    [
      'a failed fetch shows its text',
      { getCachedThread: () => undefined, getThread: () => Promise.reject('Gmail API error: 404') },
      'Gmail API error: 404',
    ],
    [
      'a thread without any text part',
      {
        getCachedThread: () => ({
          id: 't1',
          messages: [message({ Subject: 'Empty' }, multipart('multipart/mixed', []))],
        }),
      },
      'Email content is not available.',
    ],
    [
      'a plain-text body keeps its line breaks',
      {
        getCachedThread: () => ({
          id: 't1',
          messages: [message({ Subject: 'Plain' }, part('text/plain', 'line one\nline two'))],
        }),
      },
      'line one\nline two',
    ],
  ])('%s', async (_what, overrides, shown) => {
    renderPanel(overrides);
    expect(
      await screen.findByText(
        (_content, node) => node?.textContent === shown && !node.children.length,
      ),
    ).toBeVisible();
  });

  it('an item without a thread fetches nothing and shows what the row knows', () => {
    const getThread = vi.fn(() => Promise.resolve(htmlThread));
    renderPanel({ item: { ...item, threadId: '' }, getThread, getCachedThread: () => undefined });
    expect(getThread).not.toHaveBeenCalled();
    expect(screen.getByRole('heading', { name: 'Contract' })).toBeVisible();
    expect(screen.getByText('Sam <sam@co.example>')).toBeVisible();
    expect(screen.getByText('Email content is not available.')).toBeVisible();
  });

  it('drops a late answer for the item shown before', async () => {
    const answers: ((thread: GmailThread) => void)[] = [];
    const getThread = vi.fn(() => new Promise<GmailThread>((resolve) => answers.push(resolve)));
    const { props, view } = renderPanel({ getCachedThread: () => undefined, getThread });
    const next = { ...item, id: 'action-2', threadId: 't2', title: 'Other' };
    view.rerender(<ReviewPanel {...props} item={next} />);
    await act(async () => answers[0](htmlThread));
    expect(screen.getByText('Loading email...')).toBeVisible();
    fireEvent.keyDown(window, { key: 'e' });
    expect(props.onArchive).toHaveBeenCalledTimes(1);
  });
});
