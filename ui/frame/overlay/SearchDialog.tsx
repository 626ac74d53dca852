// The search overlay as far as the frame opens and closes it: a query field.
import { useState } from 'react';
import { ModalFrame } from '../../shell/ModalFrame';

export interface SearchDialogProps {
  accountId: string;
  onSelect: (threadId: string) => void;
  onClose: () => void;
}

export function SearchDialog({ onClose }: SearchDialogProps) {
  const [query, setQuery] = useState('');
  return (
    <ModalFrame
      label="Search"
      zIndex={120}
      veil="rgba(0, 0, 0, 0.45)"
      panelStyle={{ width: 560, padding: 12 }}
      onCancel={onClose}
    >
      <input
        aria-label="Search mail"
        className="text-field"
        data-autofocus
        value={query}
        onChange={(event) => setQuery(event.target.value)}
      />
    </ModalFrame>
  );
}
