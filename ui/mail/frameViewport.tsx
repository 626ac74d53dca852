// Which mail bodies are near the reader's view. A long thread draws every card at once, but a
// body's frame (a document of its own, cleaned, loaded and measured) is only made once the body
// comes within a screen of the view; one observer of the scroll area serves every body.
import {
  createContext,
  useContext,
  useEffect,
  useState,
  type ReactNode,
  type RefObject,
} from 'react';

type Watch = (element: Element, onNear: () => void) => () => void;

const FrameViewport = createContext<Watch | null>(null);

// A screen above and below the view: a body is drawn before it is scrolled to.
const nearMargin = '100% 0px';

export function FrameViewportProvider({
  root,
  children,
}: {
  root: RefObject<HTMLElement | null>;
  children: ReactNode;
}) {
  const [watch] = useState(() => nearViewWatch(root));
  useEffect(() => watch.stop, [watch]);
  return <FrameViewport.Provider value={watch.watch}>{children}</FrameViewport.Provider>;
}

// Bodies in the view itself are made at once, so the view is drawn within a frame or two of the
// thread; those only near it follow one per animation frame, in the order they came: each frame's
// document is parsed and laid out in a paint of its own, so they never hold the window long.
function nearViewWatch(root: RefObject<HTMLElement | null>): { watch: Watch; stop: () => void } {
  const waiting = new Map<Element, () => void>();
  const due: (() => void)[] = [];
  let observer: IntersectionObserver | null = null;
  let frame = 0;
  const makeNext = () => {
    frame = 0;
    due.shift()?.();
    if (due.length > 0) frame = requestAnimationFrame(makeNext);
  };
  const seen = (entries: IntersectionObserverEntry[]) => {
    const view = root.current?.getBoundingClientRect();
    const now: (() => void)[] = [];
    for (const entry of entries) {
      const onNear = waiting.get(entry.target);
      if (!entry.isIntersecting || !onNear) continue;
      waiting.delete(entry.target);
      observer?.unobserve(entry.target);
      const box = entry.boundingClientRect;
      const inView = view !== undefined && box.bottom > view.top && box.top < view.bottom;
      (inView ? now : due).push(onNear);
    }
    for (const make of now) make();
    if (due.length > 0 && frame === 0) frame = requestAnimationFrame(makeNext);
  };
  const watch: Watch = (element, onNear) => {
    // Made at the first body, when the scroll area is in the page.
    observer ??= new IntersectionObserver(seen, { root: root.current, rootMargin: nearMargin });
    waiting.set(element, onNear);
    observer.observe(element);
    return () => {
      waiting.delete(element);
      observer?.unobserve(element);
      const at = due.indexOf(onNear);
      if (at >= 0) due.splice(at, 1);
    };
  };
  const stop = () => {
    observer?.disconnect();
    cancelAnimationFrame(frame);
    due.length = 0;
  };
  return { watch, stop };
}

// True once the element has come near the view, and from then on. Outside a reader's scroll area,
// or where the page has no IntersectionObserver, at once.
export function useNearView(element: RefObject<Element | null>): boolean {
  const watch = useContext(FrameViewport);
  const always = watch === null || typeof IntersectionObserver === 'undefined';
  const [near, setNear] = useState(always);
  useEffect(() => {
    const target = element.current;
    if (near || !watch || !target) return;
    return watch(target, () => setNear(true));
  }, [near, element, watch]);
  return near;
}
