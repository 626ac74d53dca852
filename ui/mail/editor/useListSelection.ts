// The highlighted row of a suggestion list and its keys: back to the first row whenever the items
// change, ArrowUp/ArrowDown move (wrapping or stopping at the ends), a bare Enter picks.
import { useEffect, useImperativeHandle, useRef, useState, type Ref } from 'react';
import { isBareEnter, type SuggestionListHandle } from './suggestionPopup';

export function useListSelection<I>(
  items: readonly I[],
  pick: (item: I) => void,
  wrap: boolean,
  ref: Ref<SuggestionListHandle> | undefined,
) {
  const [selected, setSelected] = useState(0);
  const selectedRef = useRef(0);
  selectedRef.current = selected;
  useEffect(() => setSelected(0), [items]);

  useImperativeHandle(ref, () => ({
    onKeyDown: (event) => {
      const count = items.length;
      const current = Math.min(selectedRef.current, Math.max(count - 1, 0));
      const move = (next: number) => {
        selectedRef.current = next;
        setSelected(next);
      };
      if (event.key === 'ArrowDown') {
        if (count > 0) move(current + 1 < count ? current + 1 : wrap ? 0 : current);
        return true;
      }
      if (event.key === 'ArrowUp') {
        if (count > 0) move(current > 0 ? current - 1 : wrap ? count - 1 : 0);
        return true;
      }
      // With no rows the Enter is the editor's again (a new line after "/xyz").
      if (isBareEnter(event) && count > 0) {
        pick(items[current]);
        return true;
      }
      return false;
    },
  }));

  return { selected, setSelected };
}
