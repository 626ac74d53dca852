// The frame's height, measured from its document, and the count of documents shown that lets a
// late answer for an earlier document be dropped.
import { useCallback, useLayoutEffect, useRef, type RefObject } from 'react';
import { FrameHeightTracker, type MeasureCause } from './frameHelpers';

export function useFrameMeasure(
  frameRef: RefObject<HTMLIFrameElement | null>,
  srcDoc: string | undefined,
  setHeight: (height: number) => void,
): { generation: RefObject<number>; measure: (cause: MeasureCause) => void } {
  // One per document shown: a finish of an earlier document's wait is dropped.
  const generation = useRef(0);
  const tracker = useRef(new FrameHeightTracker());
  // In the commit itself, not after paint: the frame's load is a task of its own that may run
  // before React's passive effects on a busy machine, and would then be taken for a load of the
  // earlier document, leaving a mail with deferred images unshown.
  useLayoutEffect(() => {
    generation.current += 1;
    tracker.current = new FrameHeightTracker();
    return () => {
      generation.current += 1;
    };
  }, [srcDoc]);

  const measure = useCallback(
    (cause: MeasureCause) => {
      const doc = frameRef.current?.contentDocument;
      if (!doc?.documentElement) return;
      const next = tracker.current.measure(doc.documentElement.scrollHeight, cause);
      if (next !== undefined) setHeight(next);
    },
    [frameRef, setHeight],
  );
  return { generation, measure };
}
