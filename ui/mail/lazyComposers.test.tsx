import { render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ComposeViewProps } from './compose/ComposeView';

// The composers' script, counted as it is loaded (a mock's module is made once per file).
const loads = vi.hoisted(() => ({ count: 0 }));
vi.mock('./composers', () => {
  loads.count++;
  return {
    ComposeView: () => <p>The composer</p>,
    InlineBox: () => <p>The reply box</p>,
  };
});

const props = {} as ComposeViewProps;

// A fresh copy of the loader, with nothing loaded yet.
async function freshLoader() {
  vi.resetModules();
  return import('./lazyComposers');
}

beforeEach(() => {
  loads.count = 0;
});

describe('the composers loaded apart', () => {
  it('load once the first list settled, after its frame, and then show at once', async () => {
    const { ComposeView, usePreloadedComposers } = await freshLoader();
    function Frame({ listSettled }: { listSettled: boolean }) {
      usePreloadedComposers(listSettled);
      return null;
    }
    const frame = render(<Frame listSettled={false} />);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(loads.count).toBe(0);
    frame.rerender(<Frame listSettled />);
    await waitFor(() => expect(loads.count).toBe(1));
    await new Promise((resolve) => setTimeout(resolve, 0));
    render(<ComposeView {...props} />);
    expect(screen.getByText('The composer')).toBeVisible();
  });

  it('shown before they loaded, show nothing until they have loaded', async () => {
    const { ComposeView, InlineBox } = await freshLoader();
    const view = render(
      <>
        <ComposeView {...props} />
        <InlineBox {...({} as Parameters<typeof InlineBox>[0])} />
      </>,
    );
    expect(view.container).toBeEmptyDOMElement();
    expect(await screen.findByText('The composer')).toBeVisible();
    expect(screen.getByText('The reply box')).toBeVisible();
  });
});
