// Whether a field has the focus, kept a moment after it leaves: long enough for a click on a row
// of its suggestions to land before the list goes away.
import { useEffect, useRef, useState } from 'react';

const closeDelayMs = 150;

export function useLingeringFocus() {
  const [focused, setFocused] = useState(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (closeTimer.current !== null) clearTimeout(closeTimer.current);
    },
    [],
  );
  const leave = () => {
    if (closeTimer.current !== null) clearTimeout(closeTimer.current);
    closeTimer.current = setTimeout(() => {
      closeTimer.current = null;
      setFocused(false);
    }, closeDelayMs);
  };
  const enter = () => {
    if (closeTimer.current !== null) clearTimeout(closeTimer.current);
    closeTimer.current = null;
    setFocused(true);
  };
  return { focused, enter, leave };
}
