// One part per task, each added part asking for the next, until the parts wanted are shown.
import { useEffect, type RefObject } from 'react';
import { nextTask } from './useFrameDocument';

export function usePieceByPiece(
  frameRef: RefObject<HTMLIFrameElement | null>,
  // One per document shown: a part of an earlier document is dropped.
  generation: RefObject<number>,
  wanted: { frameLoaded: boolean; partsShown: number; partsWanted: number; parts: string[] },
  appendPiece: (doc: Document, piece: string) => void,
): void {
  const { frameLoaded, partsShown, partsWanted, parts } = wanted;
  useEffect(() => {
    if (!frameLoaded || partsShown >= partsWanted) return;
    const wait = generation.current;
    let dropped = false;
    void nextTask().then(() => {
      const doc = frameRef.current?.contentDocument;
      if (dropped || wait !== generation.current || !doc?.body) return;
      appendPiece(doc, parts[partsShown]);
    });
    return () => {
      dropped = true;
    };
    // appendPiece reads the props it needs through the frame's `latest`.
  }, [frameLoaded, partsShown, partsWanted, parts, frameRef, generation]);
}
