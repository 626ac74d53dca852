// Every dialog is worked from the keyboard as it opens: the focus is on its default button (for a
// dialog that destroys for good, the one that does not), Enter presses that button once, Tab then
// Enter presses its neighbour, and Escape cancels.
import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactElement } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { RemoveRuleDialog } from '../../agent/config/RemoveRuleDialog';
import { SignOutDialog } from '../sidebar/SignOutDialog';
import { UpdateDialog } from '../UpdateDialog';
import { DeleteLabelDialog } from './DeleteLabelDialog';
import { RenameLabelDialog } from './RenameLabelDialog';
import { SaveDraftDialog } from './SaveDraftDialog';

type Calls = Record<string, ReturnType<typeof vi.fn<() => void>>>;

const label = { id: 'Label_1', name: 'Receipts', type: 'user' as const };
const rule = { id: 'r1', text: 'Archive receipts', enabled: true } as never;

const cases: [
  string,
  (calls: Calls) => ReactElement,
  { focused: string; enter: string; escape: string },
][] = [
  [
    'Delete label?',
    (c) => (
      <DeleteLabelDialog
        label={label}
        deleting={false}
        error={null}
        onDelete={c.delete}
        onCancel={c.cancel}
      />
    ),
    { focused: 'Cancel', enter: 'cancel', escape: 'cancel' },
  ],
  [
    'Save draft?',
    (c) => (
      <SaveDraftDialog saving={false} onSave={c.save} onDiscard={c.discard} onCancel={c.cancel} />
    ),
    { focused: 'Save Draft', enter: 'save', escape: 'cancel' },
  ],
  [
    'Sign out?',
    (c) => <SignOutDialog email="a@example.com" onConfirm={c.confirm} onCancel={c.cancel} />,
    { focused: 'Sign out', enter: 'confirm', escape: 'cancel' },
  ],
  [
    'Remove rule?',
    (c) => <RemoveRuleDialog rule={rule} onRemove={c.remove} onCancel={c.cancel} />,
    { focused: 'Remove', enter: 'remove', escape: 'cancel' },
  ],
  [
    'Update',
    (c) => (
      <UpdateDialog
        checking={false}
        available
        installing={false}
        version="2.0.0"
        currentVersion="1.0.0"
        onInstall={c.install}
        onRecheck={c.recheck}
        onClose={c.close}
      />
    ),
    { focused: 'Install & restart', enter: 'install', escape: 'close' },
  ],
];

const names = [
  'delete',
  'cancel',
  'save',
  'discard',
  'confirm',
  'remove',
  'install',
  'recheck',
  'close',
];
const freshCalls = (): Calls =>
  Object.fromEntries(names.map((name) => [name, vi.fn<() => void>()]));
const called = (calls: Calls) =>
  Object.entries(calls).flatMap(([name, fn]) => Array(fn.mock.calls.length).fill(name));
const opened = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

describe('dialogs from the keyboard', () => {
  it.each(cases)(
    '%s opens on its default button and Enter presses it',
    async (_t, draw, expected) => {
      const user = userEvent.setup();
      const calls = freshCalls();
      render(draw(calls));
      await opened();
      expect(document.activeElement?.textContent).toBe(expected.focused);
      await user.keyboard('{Enter}');
      expect(called(calls)).toEqual([expected.enter]);
    },
  );

  // From the default button to its neighbour: the one before it, or after a first one.
  it.each(cases)('%s: Tab to the next button then Enter presses it, alone', async (_t, draw) => {
    const user = userEvent.setup();
    const calls = freshCalls();
    render(draw(calls));
    await opened();
    const first = document.activeElement === screen.getAllByRole('button')[0];
    await user.keyboard(first ? '{Tab}' : '{Shift>}{Tab}{/Shift}');
    const before = document.activeElement as HTMLButtonElement;
    expect(before.tagName).toBe('BUTTON');
    await user.keyboard('{Enter}');
    const pressed = called(calls);
    expect(pressed).toHaveLength(1);
    before.click();
    expect(called(calls)).toEqual([pressed[0], pressed[0]]);
  });

  it.each(cases)('%s: Escape cancels', async (_t, draw, expected) => {
    const user = userEvent.setup();
    const calls = freshCalls();
    render(draw(calls));
    await opened();
    await user.keyboard('{Escape}');
    expect(called(calls)).toEqual([expected.escape]);
  });

  it('puts the focus on the field where a dialog names it, not on a button', async () => {
    render(
      <RenameLabelDialog
        label={label}
        saving={false}
        error={null}
        onSave={vi.fn()}
        onCancel={vi.fn()}
      />,
    );
    await opened();
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Rename label' }));
  });
});
