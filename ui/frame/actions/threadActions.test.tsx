import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useStore } from 'zustand';
import { archiveRemovesRow } from '../../mail/mailbox/model';
import { startingState } from '../../mail/mailbox/core';
import type { Mailbox, MailboxOperations, MailboxStore } from '../../mail/mailbox/useMailbox';
import { summary } from '../../test/mailbox';
import * as frameState from '../frameState';
import type { FrameState } from '../frameState';
import * as moves from '../frameTransitions';
import { createFrameStore } from '../frameStore';
import { createListSelection } from '../mail/listSelection';
import { createReminderToastStore, toastMs } from '../mail/reminderToastStore';
import { useListFollows } from '../useFrameFollows';
import { createThreadActions, type ThreadActions } from './threadActions';

// The operations the thread actions never call; a call fails the test, naming it. Every other
// operation is recorded below, so a new one of MailboxOperations must be sorted in here or there.
const notForThreadActions = (name: keyof MailboxOperations) => () => {
  throw new Error(`the thread actions called the mailbox's ${name}`);
};

// A mailbox that drops removed rows at once, as the real one does, and records every call.
function fakeMailbox(ids: string[]) {
  const calls: [string, ...unknown[]][] = [];
  let remindAnswer: () => Promise<void> = async () => {};
  const rows = ids.map((id) => summary(id, `Subject ${id}`));
  const box: Mailbox & { drop(id: string): void; answerRemind(fn: () => Promise<void>): void } = {
    ...startingState,
    threads: rows,
    loading: false,
    drop(id: string) {
      box.threads = box.threads.filter((row) => row.id !== id);
    },
    archiveThread: (id: string) => {
      calls.push(['archiveThread', id]);
      if (archiveRemovesRow(box.activeLabel)) box.drop(id);
    },
    trashThread: (id: string) => (calls.push(['trashThread', id]), box.drop(id)),
    toggleStar: (id: string) => void calls.push(['toggleStar', id]),
    markAsRead: (id: string) => void calls.push(['markAsRead', id]),
    prefetchThread: (id: string) => void calls.push(['prefetchThread', id]),
    getCachedThread: () => undefined,
    remindThread: (id: string, wakeAtMs: number, subject: string) => {
      calls.push(['remindThread', id, wakeAtMs, subject]);
      box.drop(id);
      return remindAnswer();
    },
    answerRemind(fn: () => Promise<void>) {
      remindAnswer = fn;
    },
    setActiveLabel: notForThreadActions('setActiveLabel'),
    fetchThreads: notForThreadActions('fetchThreads'),
    fetchMore: notForThreadActions('fetchMore'),
    sendMessage: notForThreadActions('sendMessage'),
    sendReply: notForThreadActions('sendReply'),
    sendForward: notForThreadActions('sendForward'),
    lookForEarlierSend: notForThreadActions('lookForEarlierSend'),
    saveDraft: notForThreadActions('saveDraft'),
    listDrafts: notForThreadActions('listDrafts'),
    updateDraft: notForThreadActions('updateDraft'),
    deleteDraft: notForThreadActions('deleteDraft'),
    renameLabel: notForThreadActions('renameLabel'),
    deleteLabel: notForThreadActions('deleteLabel'),
    getThread: notForThreadActions('getThread'),
    findLatestThreadFromSender: notForThreadActions('findLatestThreadFromSender'),
    downloadAttachment: notForThreadActions('downloadAttachment'),
  };
  return { box, calls };
}

// The actions over the frame's own stores and the fake mailbox, and the frame's hook that follows
// the rows and the open thread, rendered as the frame renders it.
function setup(ids: string[], start: Partial<FrameState> = {}) {
  const { box, calls } = fakeMailbox(ids);
  box.knownThreads = [...box.threads];
  const mailbox: MailboxStore = {
    getState: () => box,
    subscribe: () => () => {},
    operations: box,
    loadFirstPage: () => {},
    start: () => {},
    dispose: () => {},
  };
  const frame = createFrameStore(start);
  const selection = createListSelection();
  const toast = createReminderToastStore();
  const actions = createThreadActions({ frame, mailbox, selection, toast });
  const view = renderHook(() => {
    const state = useStore(frame);
    useListFollows(actions, selection, state.openThreadId, box);
    return { state };
  });
  const run = (fn: (a: typeof actions) => void) => act(() => fn(actions));
  const toastText = toast.getText;
  return { box, calls, selection, view, run, toastText, state: frame.getState };
}

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
  });
});
afterEach(() => vi.useRealTimers());

const five = ['t0', 't1', 't2', 't3', 't4'];

describe('archive and trash from the list', () => {
  it.each([
    ['the third of five', five, 2, 't3', 2],
    ['the last of five', five, 4, 't3', 3],
    ['the only row', ['t0'], 0, undefined, 0],
  ])(
    'archiving %s keeps the position or takes the new last row',
    (_what, ids, at, nowSelected, index) => {
      const { box, selection, run } = setup(ids);
      selection.set(at);
      run((a) => a.archiveSelected());
      expect(selection.get()).toBe(index);
      expect(box.threads[selection.get()]?.id).toBe(nowSelected);
    },
  );

  it.each([
    ['the second of three', ['a', 'b', 'c'], 1, 'c', 1],
    ['the last of three', ['a', 'b', 'c'], 2, 'b', 1],
    ['the only thread', ['a'], 0, null, 0],
  ])(
    'from the reader on %s, the reader and selection move on together, and what it shows is read',
    (_w, ids, at, shown, index) => {
      const { calls, selection, run, state } = setup(ids, { openThreadId: ids[at] });
      selection.set(at);
      run((a) => a.readerTrash());
      expect(state().openThreadId).toBe(shown);
      expect(selection.get()).toBe(index);
      expect(calls.filter(([name]) => name === 'markAsRead')).toEqual(
        shown === null ? [] : [['markAsRead', shown]],
      );
    },
  );

  it.each([
    ['the list', null, 2, null, []],
    ['the reader', 't2', 3, 't3', [['markAsRead', 't3']]],
  ])(
    'an archive from %s outside the Inbox keeps the row; only the reader moves on',
    (_w, open, index, shown, reads) => {
      const { box, calls, selection, run, state } = setup(five, { openThreadId: open });
      box.activeLabel = 'Label_1';
      selection.set(2);
      run((a) => (open === null ? a.archiveSelected() : a.readerArchive()));
      expect(box.threads.map((row) => row.id)).toEqual(five);
      expect(selection.get()).toBe(index);
      expect(state().openThreadId).toBe(shown);
      expect(calls.filter(([name]) => name !== 'prefetchThread')).toEqual([
        ['archiveThread', 't2'],
        ...reads,
      ]);
    },
  );

  it('the reader on a thread that is not the selected row acts on the shown thread only', () => {
    const { calls, selection, run, state } = setup(['y', 'z'], { openThreadId: 'x' });
    selection.set(0);
    run((a) => a.readerArchive());
    expect(calls).toEqual([['archiveThread', 'x']]);
    expect(selection.get()).toBe(0);
    expect(state().openThreadId).toBeNull();
  });

  it('j on an empty list stays at 0; nothing is acted on without a selected row', () => {
    const { calls, selection, run } = setup([]);
    run((a) => a.move(1));
    expect(selection.get()).toBe(0);
    run((a) => (a.archiveSelected(), a.starSelected(), a.remindSelected(), a.replySelected()));
    expect(calls).toEqual([]);
  });

  it('acts on the rows the mailbox holds now, before the frame has drawn them', () => {
    const { box, calls, selection, run } = setup(five);
    // A poll put a new thread on top; nothing has rendered since.
    box.threads = [summary('n', 'New'), ...box.threads];
    selection.set(0);
    run((a) => (a.archiveSelected(), a.move(5)));
    expect(calls).toEqual([['archiveThread', 'n']]);
    expect(selection.get()).toBe(4);
  });
});

describe('remind', () => {
  it('a second reminder within the toast time shows its own text for a full 4 s', async () => {
    const { run, toastText: toast } = setup(five);
    run((a) => a.remindSelected());
    run((a) => a.confirmRemind(Date.now() + 3 * 3_600_000));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(toast()).toBe("You'll be reminded in 3 hours");
    await act(() => vi.advanceTimersByTimeAsync(3_000));
    run((a) => a.remindSelected());
    run((a) => a.confirmRemind(Date.now() + 2 * 86_400_000));
    await act(() => vi.advanceTimersByTimeAsync(toastMs - 1));
    expect(toast()).toBe("You'll be reminded in 2 days");
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(toast()).toBeNull();
  });

  it('a failed remind never says it will remind, and leaves the agent item open', async () => {
    const { box, run, toastText } = setup(five);
    box.answerRemind(async () => {
      throw 'Invalid thread id.';
    });
    const onComplete = vi.fn();
    run((a) => a.remindFromAgent({ threadId: 't3', subject: 'S', onComplete }));
    run((a) => a.confirmRemind(Date.now() + 3_600_000));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(toastText()).toBe('Reminder not set: Invalid thread id.');
    expect(onComplete).not.toHaveBeenCalled();
  });

  it('from the agent the selection stays; from the reader on the selected row it moves on', async () => {
    const agent = setup(five);
    agent.selection.set(1);
    agent.run((a) => a.remindFromAgent({ threadId: 't1', subject: 'S', onComplete: () => {} }));
    agent.run((a) => a.confirmRemind(Date.now() + 3_600_000));
    expect(agent.selection.get()).toBe(1);
    expect(agent.state().remindTarget).toBeNull();

    const reader = setup(five, { openThreadId: 't1' });
    reader.selection.set(1);
    reader.run((a) => a.readerRemind());
    expect(reader.state().remindTarget).toMatchObject({ threadId: 't1', subject: 'Subject t1' });
    reader.run((a) => a.confirmRemind(Date.now() + 3_600_000));
    expect(reader.state().openThreadId).toBe('t2');
    expect(reader.calls).toContainEqual(['remindThread', 't1', expect.any(Number), 'Subject t1']);
    expect(reader.calls).toContainEqual(['markAsRead', 't2']);
  });
});

describe('reply and forward starts', () => {
  it('belong to the reader they opened: another thread opened later begins no reply', () => {
    const { run, state, selection } = setup(five);
    run((a) => a.replySelected());
    expect(state()).toMatchObject({ openThreadId: 't0', startInReplyMode: true });
    run((a) => a.closeReader());
    selection.set(1);
    run((a) => a.openSelected());
    expect(state()).toMatchObject({ openThreadId: 't1', startInReplyMode: false });
  });

  it('a flag still set is cleared when the open thread changes any other way', () => {
    const start = frameState.startReader('forward', 'a')(frameState.initialFrameState);
    expect(start.startInForwardMode).toBe(true);
    const shown = frameState.applyFrameAction(start, moves.showLabel);
    expect(shown).toMatchObject({ openThreadId: null, startInForwardMode: false });
    const same = frameState.applyFrameAction(start, (s) => ({ ...s, workspaceOpen: true }));
    expect(same.startInForwardMode).toBe(true);
  });
});

describe('opening', () => {
  it('opens the selected row, marks it read and prefetches the row after it', () => {
    const { calls, run, state, selection } = setup(five);
    selection.set(3);
    run((a) => a.openSelected());
    expect(state().openThreadId).toBe('t3');
    expect(calls).toEqual([
      ['markAsRead', 't3'],
      ['prefetchThread', 't4'],
    ]);
  });
});

describe('the selection after the rows change', () => {
  const rows = (...ids: string[]) => ids.map((id) => summary(id, `Subject ${id}`));
  it.each<[string, number, number, (box: ReturnType<typeof fakeMailbox>['box']) => void]>([
    ['a poll puts the selected thread on top', 2, 0, (box) => (box.threads = rows('t2', 't0'))],
    ['new threads arrive above it', 1, 3, (box) => (box.threads = rows('n', 'm', ...five))],
    ['the selected thread left', 2, 2, (box) => (box.threads = rows('t0', 't1', 't3'))],
    ['a poll drops the rows from it down', 4, 1, (box) => (box.threads = rows('t0', 't1'))],
    ['a poll drops it and the rows above', 3, 0, (box) => (box.threads = rows('t4'))],
    ['every row left', 2, 0, (box) => (box.threads = [])],
    [
      'another label is chosen',
      0,
      0,
      (box) => ((box.activeLabel = 'STARRED'), (box.threads = rows('s', 't0'))),
    ],
  ])('%s: from row %i to row %i', (_what, at, index, change) => {
    const { box, selection, view } = setup(five);
    selection.set(at);
    change(box);
    view.rerender();
    expect(selection.get()).toBe(index);
  });

  it('a label that was loading starts where it was put', () => {
    const { box, selection, view } = setup(five);
    Object.assign(box, { activeLabel: 'SENT', loading: true });
    view.rerender();
    selection.set(0);
    Object.assign(box, { loading: false, threads: rows('x', 't0') });
    view.rerender();
    expect(selection.get()).toBe(0);
  });
});

// An opened thread also has the row after it prefetched, by the frame's follows.
describe('each thread action', () => {
  it.each<
    [string, Partial<FrameState>, (a: ThreadActions) => void, Partial<FrameState>, unknown[]]
  >([
    [
      'openThread',
      {},
      (a) => a.openThread('t2'),
      { openThreadId: 't2' },
      [
        ['markAsRead', 't2'],
        ['prefetchThread', 't3'],
      ],
    ],
    [
      'trashSelected',
      {},
      (a) => a.trashSelected(),
      { openThreadId: null },
      [['trashThread', 't1']],
    ],
    [
      'forwardSelected',
      {},
      (a) => a.forwardSelected(),
      { openThreadId: 't1', startInForwardMode: true, startInReplyMode: false },
      [
        ['markAsRead', 't1'],
        ['prefetchThread', 't2'],
      ],
    ],
    [
      'replyFromAgent',
      { view: 'agent', settingsOpen: true },
      (a) => a.replyFromAgent('t3'),
      { view: 'mail', settingsOpen: false, openThreadId: 't3', startInReplyMode: true },
      [
        ['markAsRead', 't3'],
        ['prefetchThread', 't4'],
      ],
    ],
    [
      'forwardFromAgent',
      { view: 'agent' },
      (a) => a.forwardFromAgent('t3'),
      { view: 'mail', openThreadId: 't3', startInForwardMode: true },
      [
        ['markAsRead', 't3'],
        ['prefetchThread', 't4'],
      ],
    ],
    [
      'closeRemind',
      {},
      (a) => (a.remindSelected(), a.closeRemind()),
      { remindOpen: false, remindTarget: null },
      [],
    ],
    ['prefetchAfter', {}, (a) => a.prefetchAfter('t3'), {}, [['prefetchThread', 't4']]],
  ])('%s changes the frame and asks the mailbox as it should', (_, start, act, after, asked) => {
    const { calls, selection, run, state } = setup(five, start);
    selection.set(1);
    run(act);
    expect(state()).toMatchObject(after);
    expect(calls).toEqual(asked);
  });

  it('has a case in this file for every action', () => {
    const { run } = setup([]);
    let names: string[] = [];
    run((a) => void (names = Object.keys(a)));
    const source = readFileSync(fileURLToPath(import.meta.url), 'utf8');
    expect(
      names.filter((name) => !source.includes(`.${name}(`)),
      'thread actions no test here runs',
    ).toEqual([]);
  });
});
