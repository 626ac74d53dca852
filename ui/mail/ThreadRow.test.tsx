import { fireEvent, render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { summary } from '../test/mailbox';
import { ThreadRow } from './ThreadRow';

const row = (id: string, email: string) => (
  <ThreadRow thread={summary(id, id, email)} selected={false} onSelect={() => {}} />
);

describe('the sender tile', () => {
  it('a favicon that failed once is not asked again by any later row of that domain', () => {
    const first = render(row('t1', 'ann@broken.example'));
    const image = first.container.querySelector('img');
    expect(image).not.toBeNull();
    fireEvent.error(image!);
    expect(first.container.querySelector('img')).toBeNull();
    expect(first.container.querySelector('.thread-row-initials')?.hasAttribute('hidden')).toBe(
      false,
    );

    const later = render(row('t2', 'bob@mail.broken.example'));
    expect(later.container.querySelector('img')).toBeNull();
    const other = render(row('t3', 'cy@fine.example'));
    expect(other.container.querySelector('img')).not.toBeNull();
  });
});
