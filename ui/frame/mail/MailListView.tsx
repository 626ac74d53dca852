// The threads of the shown label under its header, one row each; the selected row stays in view.
import { useEffect, useRef, type ReactNode } from 'react';
import { ThreadRow } from '../../mail/ThreadRow';
import type { ThreadSummary } from '../../mail/model/types';
import { PageHeader } from '../sidebar/PageHeader';

export interface MailListViewProps {
  title: string;
  threads: ThreadSummary[];
  selectedIndex: number;
  loading: boolean;
  error: string | null;
  onSelect: (threadId: string) => void;
  onRefresh: () => void;
  headerActions?: ReactNode;
}

export function MailListView(props: MailListViewProps) {
  const { threads, selectedIndex, onSelect } = props;
  const listRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const row = listRef.current?.children[selectedIndex];
    row?.scrollIntoView?.({ block: 'nearest' });
  }, [selectedIndex]);
  return (
    <section aria-label="Mail list" className="mail-list">
      <PageHeader title={props.title} onRefresh={props.onRefresh} actions={props.headerActions} />
      {props.error !== null && (
        <p role="alert" className="mail-list-error">
          {props.error}
        </p>
      )}
      <div ref={listRef} role="listbox" aria-label={props.title} className="mail-list-rows">
        {threads.map((thread, index) => (
          <ThreadRow
            key={thread.id}
            thread={thread}
            selected={index === selectedIndex}
            onSelect={onSelect}
          />
        ))}
      </div>
    </section>
  );
}
