// Keeps the transcript pinned to its end while it grows, until the user scrolls away from it.
import { useCallback, useEffect, useRef, useState } from 'react';

const bottomSlackPx = 96;
const userScrollMs = 150;
const programmaticScrollMs = 120;

function isNearBottom(element: HTMLElement): boolean {
  return element.scrollTop + element.clientHeight >= element.scrollHeight - bottomSlackPx;
}

export function useStickToBottom() {
  const containerRef = useRef<HTMLDivElement | null>(null);
  const endRef = useRef<HTMLDivElement | null>(null);
  const [isAtBottom, setIsAtBottom] = useState(true);
  const atBottomRef = useRef(true);
  const userScrollingRef = useRef(false);
  const programmaticRef = useRef(false);
  const programmaticTimerRef = useRef<number | undefined>(undefined);

  const setAtBottom = useCallback((value: boolean) => {
    atBottomRef.current = value;
    setIsAtBottom(value);
  }, []);

  const scrollToBottom = useCallback(
    (behavior: ScrollBehavior = 'smooth') => {
      const container = containerRef.current;
      if (!container) return;
      programmaticRef.current = true;
      container.scrollTo?.({ top: container.scrollHeight, behavior });
      window.clearTimeout(programmaticTimerRef.current);
      programmaticTimerRef.current = window.setTimeout(() => {
        programmaticRef.current = false;
        setAtBottom(true);
      }, programmaticScrollMs);
    },
    [setAtBottom],
  );

  useEffect(() => {
    const container = containerRef.current;
    if (!container) return;
    let userTimer: number | undefined;
    // The position this hook last scrolled to itself: a scroll event that lands there is ours,
    // not the user's, and must not pause the pinning.
    let ownTop = -1;
    const onScroll = () => {
      if (programmaticRef.current || Math.abs(container.scrollTop - ownTop) < 1) return;
      setAtBottom(isNearBottom(container));
      userScrollingRef.current = true;
      window.clearTimeout(userTimer);
      userTimer = window.setTimeout(() => (userScrollingRef.current = false), userScrollMs);
    };
    let frame = 0;
    const follow = () => {
      if (!atBottomRef.current || userScrollingRef.current) return;
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        container.scrollTo?.({ top: container.scrollHeight, behavior: 'instant' });
        ownTop = container.scrollTop;
      });
    };
    container.addEventListener('scroll', onScroll, { passive: true });
    const mutations = new MutationObserver(follow);
    mutations.observe(container, { childList: true, subtree: true, characterData: true });
    const sizes = typeof ResizeObserver === 'function' ? new ResizeObserver(follow) : null;
    sizes?.observe(container);
    if (container.firstElementChild) sizes?.observe(container.firstElementChild);
    return () => {
      container.removeEventListener('scroll', onScroll);
      mutations.disconnect();
      sizes?.disconnect();
      cancelAnimationFrame(frame);
      window.clearTimeout(userTimer);
    };
  }, [setAtBottom]);

  // A scroll asked for just before the panel goes must not set state after it has gone.
  useEffect(() => () => window.clearTimeout(programmaticTimerRef.current), []);

  return { containerRef, endRef, isAtBottom, scrollToBottom };
}
