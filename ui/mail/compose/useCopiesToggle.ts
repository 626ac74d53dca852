// Whether the Cc and Bcc fields show: open when a draft has copies, opened by the toggle, and
// closed by it only while both are empty.
import { useState } from 'react';
import { trimWs } from '../model/text';
import type { Fields } from './composeFields';

export function useCopiesToggle(start: Fields, fields: Fields) {
  const [open, setOpen] = useState(start.cc !== '' || start.bcc !== '');
  // Cc and Bcc opened by the toggle take the focus: what is typed next is a copy's address.
  const [focus, setFocus] = useState(false);
  const toggle = () => {
    if (!open) {
      setOpen(true);
      setFocus(true);
    } else if (trimWs(fields.cc) === '' && trimWs(fields.bcc) === '') setOpen(false);
  };
  return { open, focus, toggle };
}
