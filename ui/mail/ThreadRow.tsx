// One thread of the mail list: sender tile, mark, sender, subject with excerpt, short date. Drawn
// again only when its thread, its selection or its select callback changes.
import { memo, useState } from 'react';
import { classNames } from '../shell/classNames';
import { focusHomeProps } from '../shell/focusHome';
import type { ThreadSummary } from './model/types';
import {
  emailDomain,
  faviconFailed,
  faviconUrl,
  formatShortDate,
  markFaviconFailed,
  senderInitials,
} from './senderHelpers';

export interface ThreadRowProps {
  thread: ThreadSummary;
  selected: boolean;
  onSelect: (threadId: string) => void;
}

function SenderTile({ thread }: { thread: ThreadSummary }) {
  const src = faviconUrl(emailDomain(thread.sender.email));
  const [failed, setFailed] = useState(false);
  const showImage = src !== null && !failed && !faviconFailed(src);
  const onError = () => {
    if (src !== null) markFaviconFailed(src);
    setFailed(true);
  };
  return (
    <span className="thread-row-tile">
      <span className="thread-row-square">
        {showImage && <img src={src} alt="" width={16} height={16} onError={onError} />}
        <span className="thread-row-initials" hidden={showImage}>
          {senderInitials(thread)}
        </span>
      </span>
      {thread.starred ? (
        <span className="thread-row-star" aria-label="Starred">
          ★
        </span>
      ) : thread.unread ? (
        <span className="thread-row-dot" aria-label="Unread" />
      ) : null}
    </span>
  );
}

export const ThreadRow = memo(function ThreadRow({ thread, selected, onSelect }: ThreadRowProps) {
  const weight = thread.unread ? 'thread-row-unread' : undefined;
  return (
    <button
      type="button"
      role="option"
      aria-selected={selected}
      // The list is one Tab stop, at its selected row; arrows and j/k move within it.
      tabIndex={selected ? 0 : -1}
      {...(selected ? focusHomeProps : {})}
      data-thread-id={thread.id}
      className="thread-row"
      onClick={() => onSelect(thread.id)}
    >
      <SenderTile thread={thread} />
      <span className={classNames('thread-row-sender', weight)}>{thread.sender.name}</span>
      <span className="thread-row-text">
        <span className={weight}>{thread.subject}</span>
        <span className="thread-row-snippet">{thread.snippet}</span>
      </span>
      <span className="thread-row-date">{formatShortDate(thread.date)}</span>
    </button>
  );
});
