// The composer and the reader's reply and forward boxes, loaded on first use or once the first
// rows are shown: the editor they carry is almost half of the page's script, and the start never
// uses it. Once loaded, they render at once like any other view.
import { useEffect, useState } from 'react';
import type { ComposeViewProps } from './compose/ComposeView';
import type { InlineBoxOperations } from './reply/InlineBox';
import type { InlineBoxProps } from './ThreadReader';

type Composers = typeof import('./composers');

let loaded: Composers | null = null;
let loading: Promise<Composers> | null = null;

export function loadComposers(): Promise<Composers> {
  loading ??= import('./composers').then(
    (module) => (loaded = module),
    (reason: unknown) => {
      // The next view that asks tries again.
      loading = null;
      throw reason;
    },
  );
  return loading;
}

// Null until loaded; a failed load is thrown to the view's boundary, whose Retry loads again.
function useComposers(): Composers | null {
  const [module, setModule] = useState(loaded);
  const [failure, setFailure] = useState<Error | null>(null);
  useEffect(() => {
    if (module) return;
    let mounted = true;
    loadComposers().then(
      (loadedModule) => mounted && setModule(loadedModule),
      (reason: unknown) =>
        mounted && setFailure(reason instanceof Error ? reason : new Error(String(reason))),
    );
    return () => {
      mounted = false;
    };
  }, [module]);
  if (failure) throw failure;
  return module;
}

export function ComposeView(props: ComposeViewProps) {
  const composers = useComposers();
  return composers && <composers.ComposeView {...props} />;
}

export function InlineBox(props: InlineBoxProps & InlineBoxOperations) {
  const composers = useComposers();
  return composers && <composers.InlineBox {...props} />;
}

// Loads them once `ready` (the first rows are in), after the frame that paints it, so that `c` and
// a reply never wait.
export function usePreloadedComposers(ready: boolean) {
  useEffect(() => {
    if (!ready || loaded) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => {
        loadComposers().catch((reason: unknown) =>
          console.error('The composers did not load:', reason),
        );
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [ready]);
}
