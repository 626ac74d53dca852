import { describe, expect, it } from 'vitest';
import type { ReviewPanelProps } from '../agent/types';
import { initialFrameState, type FrameState } from './frameState';
import { closeTab, openReviewTab } from './frameTransitions';
import { chatTab, upsertWorkspaceTab } from './workspaceTabs';

const tabs = ['a', 'b', 'c'].map((id) => chatTab({ id, title: id.toUpperCase() }));

function withTabs(count: number, activeTabId: string | null): FrameState {
  return { ...initialFrameState, workspaceOpen: true, tabs: tabs.slice(0, count), activeTabId };
}

const review = (id: string, title = `Item ${id}`): ReviewPanelProps =>
  ({ item: { id, threadId: id, title, domain: 'example.com' } }) as ReviewPanelProps;

describe('closing a tab', () => {
  it.each([
    ['the 2nd of 3 while active', 3, 'chat:b', 'chat:b', 'chat:c', true],
    ['the 3rd of 3 while active', 3, 'chat:c', 'chat:c', 'chat:b', true],
    ['the only tab', 1, 'chat:a', 'chat:a', null, false],
    ['an inactive tab', 3, 'chat:a', 'chat:b', 'chat:a', true],
  ])('%s', (_what, count, active, closed, nextActive, panelOpen) => {
    const next = closeTab(withTabs(count, active), closed);
    expect(next.activeTabId).toBe(nextActive);
    expect(next.tabs.map((tab) => tab.id)).not.toContain(closed);
    expect(next.workspaceOpen).toBe(panelOpen);
  });

  it('of an unknown id changes nothing', () => {
    const state = withTabs(2, 'chat:a');
    expect(closeTab(state, 'chat:x')).toBe(state);
  });
});

describe('upsertWorkspaceTab', () => {
  it('keeps the same list for an equal tab and replaces a changed one in place', () => {
    const state = { tabs: tabs.slice(0, 2), activeTabId: 'chat:a' };
    expect(upsertWorkspaceTab(state, chatTab({ id: 'a', title: 'A' })).tabs).toBe(state.tabs);
    const renamed = upsertWorkspaceTab(state, chatTab({ id: 'a', title: 'New' }), false);
    expect(renamed.tabs.map((tab) => tab.title)).toStrictEqual(['New', 'B']);
    expect(renamed.activeTabId).toBe('chat:a');
  });
});

describe('the attention tab', () => {
  it('opens on a new item, and a repeat of it leaves a user on a chat tab and a closed panel', () => {
    const first = openReviewTab(withTabs(1, 'chat:a'), review('1'));
    expect(first.activeTabId).toBe('attention');
    expect(first.workspaceOpen).toBe(true);
    const onChat = { ...first, activeTabId: 'chat:a', workspaceOpen: false, view: 'mail' as const };
    const repeat = openReviewTab(onChat, review('1', 'Item 1 again'));
    expect(repeat.activeTabId).toBe('chat:a');
    expect(repeat.workspaceOpen).toBe(false);
    expect(repeat.tabs.find((tab) => tab.id === 'attention')?.title).toBe('Item 1 again');
    const another = openReviewTab(onChat, review('2'));
    expect(another.activeTabId).toBe('attention');
    expect(another.workspaceOpen).toBe(true);
  });

  it('an unchanged repeat keeps the tab list', () => {
    const first = openReviewTab(withTabs(1, 'chat:a'), review('1'));
    expect(openReviewTab(first, review('1')).tabs).toBe(first.tabs);
  });
});
