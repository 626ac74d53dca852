// Asks when a thread should come back: presets, typed amounts, bare numbers and dates, each with
// the moment it would fire. It knows nothing of the thread; the frame reminds it on the answer.
import { Clock } from 'lucide-react';
import { useMemo, useState } from 'react';
import { ListOverlay, OverlayEmpty, overlayRowProps } from './ListOverlay';
import { remindRows } from './remindRows';

export interface RemindDialogProps {
  onRemind: (wakeAtMs: number) => void;
  onClose: () => void;
}

const hint = 'Try "3 days", "5 hours", "2 weeks", "3 months", "March 15", or "tomorrow"';

export function RemindDialog({ onRemind, onClose }: RemindDialogProps) {
  const [text, setText] = useState('');
  const rows = useMemo(() => remindRows(text, Date.now()), [text]);
  const [selected, setSelected] = useState(0);
  // The selection goes back to the first row only when the number of rows changes.
  const [shownCount, setShownCount] = useState(rows.length);
  if (shownCount !== rows.length) {
    setShownCount(rows.length);
    setSelected(0);
  }

  const run = (index: number) => {
    const row = rows[index];
    if (row) onRemind(row.wakeAtMs);
  };

  return (
    <ListOverlay
      label="Remind me"
      glyph={<Clock size={18} strokeWidth={1.75} aria-hidden="true" />}
      placeholder="Remind me in..."
      text={text}
      onTextChange={setText}
      rowCount={rows.length}
      selectedIndex={selected}
      onSelectIndex={setSelected}
      onRun={run}
      onClose={onClose}
    >
      {rows.length > 0 ? (
        <div role="listbox" aria-label="Wake times" className="list-overlay-rows">
          {rows.map((row, index) => (
            <div key={row.id} {...overlayRowProps(index, selected, setSelected, run)}>
              <span className="remind-row">
                {row.label}
                <span className="remind-row-detail">{row.detail}</span>
              </span>
            </div>
          ))}
        </div>
      ) : (
        <OverlayEmpty>{hint}</OverlayEmpty>
      )}
    </ListOverlay>
  );
}
