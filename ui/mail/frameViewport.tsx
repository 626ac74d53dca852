// Which mail bodies are near the reader's view. A long thread draws every card at once, but a
// body's frame (a document of its own, cleaned, loaded and measured) is only made once the body
// comes within a screen of the view; one observer of the scroll area serves every body.
import {
  createContext,
  useContext,
  useEffect,
  useRef,
  useState,
  type ReactNode,
  type RefObject,
} from 'react';

// `onNear` is handed a `loaded` to call once the body's frame has loaded (or is gone).
type Watch = (element: Element, onNear: (loaded: () => void) => void) => () => void;
type Make = (loaded: () => void) => void;

const FrameViewport = createContext<Watch | null>(null);

// A screen above and below the view: a body is drawn before it is scrolled to.
const nearMargin = '100% 0px';
const loadLimitMs = 1_000;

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
// thread; those only near it follow one at a time, in the order they came, each in the frame after
// every frame made before it has loaded: a frame's document is parsed and loaded when the web view
// gets round to it, so pacing by animation frame alone let several loads (each a layout and a
// measure) land in one paint.
function nearViewWatch(root: RefObject<HTMLElement | null>): { watch: Watch; stop: () => void } {
  const waiting = new Map<Element, Make>();
  const due: Make[] = [];
  let observer: IntersectionObserver | null = null;
  let frame = 0;
  let loading = 0;
  let stopped = false;
  const make = (onNear: Make) => {
    loading += 1;
    let done = false;
    const loaded = () => {
      if (done) return;
      done = true;
      clearTimeout(limit);
      loading -= 1;
      makeNext();
    };
    // A frame whose load never comes holds the others back no longer than this.
    const limit = setTimeout(loaded, loadLimitMs);
    onNear(loaded);
  };
  const makeNext = () => {
    if (stopped || frame !== 0 || loading > 0 || due.length === 0) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      const next = loading === 0 ? due.shift() : undefined;
      if (next) make(next);
      else makeNext();
    });
  };
  const seen = (entries: IntersectionObserverEntry[]) => {
    const view = root.current?.getBoundingClientRect();
    const now: Make[] = [];
    for (const entry of entries) {
      const onNear = waiting.get(entry.target);
      if (!entry.isIntersecting || !onNear) continue;
      waiting.delete(entry.target);
      observer?.unobserve(entry.target);
      const box = entry.boundingClientRect;
      const inView = view !== undefined && box.bottom > view.top && box.top < view.bottom;
      (inView ? now : due).push(onNear);
    }
    for (const onNear of now) make(onNear);
    makeNext();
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
    stopped = true;
    observer?.disconnect();
    cancelAnimationFrame(frame);
    due.length = 0;
  };
  return { watch, stop };
}

// True once the element has come near the view, and from then on; `loaded` is for its frame to
// call once loaded, so the next body near the view follows. Outside a reader's scroll area, or
// where the page has no IntersectionObserver, at once.
export function useNearView(element: RefObject<Element | null>): {
  near: boolean;
  loaded: () => void;
} {
  const watch = useContext(FrameViewport);
  const always = watch === null || typeof IntersectionObserver === 'undefined';
  const [near, setNear] = useState(always);
  const onLoaded = useRef<(() => void) | null>(null);
  const [loaded] = useState(() => () => {
    onLoaded.current?.();
    onLoaded.current = null;
  });
  useEffect(() => {
    const target = element.current;
    if (near || !watch || !target) return;
    return watch(target, (done) => {
      onLoaded.current = done;
      setNear(true);
    });
  }, [near, element, watch]);
  // A body gone before its frame loaded no longer holds the others back.
  useEffect(() => loaded, [loaded]);
  return { near, loaded };
}
