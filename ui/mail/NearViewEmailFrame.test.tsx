import { act, fireEvent, render, screen } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { heldBodyHeight } from './bodyHeight';
import { FrameViewportProvider } from './frameViewport';
import { NearViewEmailFrame } from './NearViewEmailFrame';

// An IntersectionObserver the test drives (`near` reports bodies as near the view, or not), and
// animation frames it runs by hand.
function fakeObservers() {
  const watched: Element[] = [];
  const observers: {
    callback: IntersectionObserverCallback;
    options?: IntersectionObserverInit;
  }[] = [];
  class FakeObserver {
    constructor(callback: IntersectionObserverCallback, options?: IntersectionObserverInit) {
      observers.push({ callback, options });
    }
    observe = (element: Element) => void watched.push(element);
    unobserve = (element: Element) => {
      const at = watched.indexOf(element);
      if (at >= 0) watched.splice(at, 1);
    };
    disconnect = () => void watched.splice(0);
  }
  vi.stubGlobal('IntersectionObserver', FakeObserver);
  const animationFrames: FrameRequestCallback[] = [];
  vi.stubGlobal('requestAnimationFrame', (run: FrameRequestCallback) => animationFrames.push(run));
  vi.stubGlobal('cancelAnimationFrame', () => undefined);
  // `top`: where the body stands against the scroll area, whose view is 0 to 1,000.
  const near = (elements: Element[], { isIntersecting = true, top = 0 } = {}) =>
    act(() =>
      observers[0].callback(
        elements.map(
          (target) =>
            ({
              target,
              isIntersecting,
              boundingClientRect: { top, bottom: top + 300 },
            }) as unknown as IntersectionObserverEntry,
        ),
        {} as IntersectionObserver,
      ),
    );
  return { watched, observers, near, animationFrames };
}

const body = (i: number) => `<h2>Message ${i}</h2>${'<p>A paragraph of text.</p>'.repeat(8)}`;

function Thread({ count }: { count: number }) {
  const scroll = useRef<HTMLDivElement>(null);
  return (
    <div ref={scroll}>
      <FrameViewportProvider root={scroll}>
        {Array.from({ length: count }, (_, i) => (
          <NearViewEmailFrame key={i} html={body(i)} />
        ))}
      </FrameViewportProvider>
    </div>
  );
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('a reader body that waits for the view', () => {
  it('makes the frames of bodies in the view at once, those near it one per painted frame, and holds the others at their guessed height', () => {
    const { watched, observers, near, animationFrames } = fakeObservers();
    const { container } = render(<Thread count={30} />);
    vi.spyOn(container.firstElementChild!, 'getBoundingClientRect').mockReturnValue({
      top: 0,
      bottom: 1_000,
    } as DOMRect);
    const frames = () => screen.queryAllByTitle('Email content');
    const boxes = () => [...container.querySelectorAll<HTMLElement>('.email-frame')];
    expect(frames()).toHaveLength(0);
    expect(boxes()).toHaveLength(30);
    expect(boxes()[5].style.minHeight).toBe(`${heldBodyHeight(body(5))}px`);
    // One observer of the scroll area for every body, looking a screen ahead.
    expect(observers).toHaveLength(1);
    expect(observers[0].options?.root).toBe(container.firstElementChild);
    expect(watched).toHaveLength(30);

    const [first, second, third, fourth, later] = [0, 1, 2, 3, 20].map((i) => boxes()[i]);
    near([later], { isIntersecting: false });
    expect(frames()).toHaveLength(0);
    // Bodies in the view are made at once; those only near it one per painted frame after.
    near([first, second]);
    expect(frames()).toHaveLength(2);
    near([third, fourth], { top: 1_200 });
    expect(frames()).toHaveLength(2);
    // The next waits for every frame made before it to load, then for a painted frame.
    const nextFrame = () => act(() => animationFrames.splice(0).forEach((run) => run(0)));
    nextFrame();
    expect(frames()).toHaveLength(2);
    fireEvent.load(frames()[0]);
    nextFrame();
    expect(frames()).toHaveLength(2);
    fireEvent.load(frames()[1]);
    nextFrame();
    expect(frames()).toHaveLength(3);
    expect(boxes()[2].querySelector('iframe')).not.toBeNull();
    nextFrame();
    expect(frames()).toHaveLength(3);
    fireEvent.load(frames()[2]);
    nextFrame();
    expect(frames()).toHaveLength(4);
    expect(watched).toHaveLength(26);
    // Until it shows, a made frame keeps the held height.
    expect(boxes()[0].style.minHeight).toBe(`${heldBodyHeight(body(0))}px`);
  });

  it('draws the frame at once outside a reader, or where the page cannot observe the view', () => {
    fakeObservers();
    render(<NearViewEmailFrame html={body(1)} />);
    expect(screen.getAllByTitle('Email content')).toHaveLength(1);
    vi.unstubAllGlobals();
    vi.stubGlobal('IntersectionObserver', undefined);
    render(<Thread count={2} />);
    expect(screen.getAllByTitle('Email content')).toHaveLength(3);
  });
});

describe('the held height of a body', () => {
  it.each([
    ['an empty body', '', 120],
    ['a short line', '<p>Hi</p>', 120],
    ['a newsletter of paragraphs', body(1), 250],
    ['a long text', `<div>${'word '.repeat(800)}</div>`, 800],
    [
      'a huge mail, guessed from its start',
      '<table><tr><td>x</td></tr></table>'.repeat(60_000),
      4_000,
    ],
  ])('%s', (_, html, expected) => {
    expect(Math.abs(heldBodyHeight(html) - expected)).toBeLessThanOrEqual(expected * 0.3);
  });
});
