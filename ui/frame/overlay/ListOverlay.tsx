// The panel the search dialog, the command palette and the remind dialog share: a blurred backdrop,
// a header with a glyph and the text input, and a list of rows driven from the input's own keys.
// It never closes itself: running a row or Escape calls back, and the frame closes it. Where the
// rows take the focus (the search's results), ArrowDown from the input moves it onto the selected
// row; the arrows then move it along the rows, back to the input above the first, and Enter runs
// the row: what is typed there never edits the input.
import { useEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { classNames } from '../../shell/classNames';
import { focusLost } from '../../shell/focusHome';
import { useFocusReturn } from '../../shell/focusReturn';
import { useModal } from '../../shell/modalGate';

export interface ListOverlayProps {
  label: string;
  glyph: ReactNode;
  placeholder: string;
  text: string;
  onTextChange: (text: string) => void;
  // After the input, e.g. the busy mark of a running search.
  trailing?: ReactNode;
  rowCount: number;
  selectedIndex: number;
  onSelectIndex: (index: number) => void;
  onRun: (index: number) => void;
  // Enter, where it does more than run the selected row; given the selected index.
  onEnter?: (selectedIndex: number) => void;
  onClose: () => void;
  // Stretch the panel to its height limit instead of fitting the content.
  tall?: boolean;
  rowsTakeFocus?: boolean;
  // The rows, each from `rowProps`, or the message that stands for an empty list.
  children: ReactNode;
}

export function ListOverlay(props: ListOverlayProps) {
  useModal();
  const panelRef = useRef<HTMLDivElement>(null);
  useFocusReturn(panelRef);
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => inputRef.current?.focus(), []);
  // A focused row that new rows replaced gives the focus back to the input.
  useEffect(() => {
    if (focusLost()) inputRef.current?.focus();
  });

  const rowAt = (index: number) =>
    panelRef.current?.querySelectorAll<HTMLElement>('[role=option]')[index];
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const { rowCount, selectedIndex } = props;
    switch (event.key) {
      case 'ArrowDown':
        if (props.rowsTakeFocus && rowCount > 0) rowAt(selectedIndex)?.focus();
        else props.onSelectIndex(Math.max(0, Math.min(rowCount - 1, selectedIndex + 1)));
        break;
      case 'ArrowUp':
        props.onSelectIndex(Math.max(0, selectedIndex - 1));
        break;
      case 'Enter':
        if (props.onEnter) props.onEnter(selectedIndex);
        else if (selectedIndex >= 0 && selectedIndex < rowCount) props.onRun(selectedIndex);
        break;
      case 'Escape':
        props.onClose();
        break;
      default:
        return;
    }
    event.preventDefault();
  };

  // Keys on a focused row.
  const onRowKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const { rowCount, selectedIndex } = props;
    if (event.target === inputRef.current || rowCount === 0) return;
    const move = (index: number) => {
      props.onSelectIndex(index);
      rowAt(index)?.focus();
    };
    switch (event.key) {
      case 'ArrowDown':
        move(Math.min(rowCount - 1, selectedIndex + 1));
        break;
      case 'ArrowUp':
        if (selectedIndex <= 0) inputRef.current?.focus();
        else move(selectedIndex - 1);
        break;
      case 'Enter':
        props.onRun(selectedIndex);
        break;
      case 'Escape':
        props.onClose();
        break;
      default:
        return;
    }
    event.preventDefault();
  };

  return createPortal(
    <div className="list-overlay" onClick={props.onClose}>
      <div
        ref={panelRef}
        role="dialog"
        aria-modal="true"
        aria-label={props.label}
        className={classNames('list-overlay-panel', props.tall && 'list-overlay-tall')}
        onClick={(event) => event.stopPropagation()}
        onKeyDown={props.rowsTakeFocus ? onRowKeyDown : undefined}
      >
        <div className="list-overlay-header">
          <span className="list-overlay-glyph">{props.glyph}</span>
          <input
            ref={inputRef}
            aria-label={props.label}
            className="list-overlay-input"
            placeholder={props.placeholder}
            value={props.text}
            autoComplete="off"
            autoCorrect="off"
            autoCapitalize="off"
            spellCheck={false}
            onChange={(event) => props.onTextChange(event.target.value)}
            onKeyDown={onKeyDown}
          />
          {props.trailing}
        </div>
        {props.children}
      </div>
    </div>,
    document.body,
  );
}

// The props of row `index`: selection on hover, run on click.
export function overlayRowProps(
  index: number,
  selectedIndex: number,
  onSelectIndex: (index: number) => void,
  onRun: (index: number) => void,
) {
  return {
    role: 'option' as const,
    'aria-selected': index === selectedIndex,
    tabIndex: -1,
    className: 'list-overlay-row',
    onMouseEnter: () => onSelectIndex(index),
    onClick: () => onRun(index),
  };
}

export function OverlayEmpty({ children }: { children: ReactNode }) {
  return <div className="list-overlay-empty">{children}</div>;
}
