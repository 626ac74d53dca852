// The reader of one thread, as far as the frame shows it: its subject, sender and excerpt.
import { useEffect, useState } from 'react';
import { messageSubject, parseSender } from './model/message';
import type { GmailThread } from './model/types';

export interface ThreadReaderProps {
  threadId: string;
  getThread: (threadId: string) => Promise<GmailThread>;
  onBack: () => void;
}

export function ThreadReader({ threadId, getThread, onBack }: ThreadReaderProps) {
  const [thread, setThread] = useState<GmailThread | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    getThread(threadId).then(
      (loaded) => current && setThread(loaded),
      (reason: unknown) => current && setError(String(reason)),
    );
    return () => {
      current = false;
    };
  }, [threadId, getThread]);
  const last = thread?.messages?.at(-1);
  return (
    <article aria-label="Thread" className="thread-reader">
      <header className="bar">
        <button type="button" className="plain-button" onClick={onBack}>
          Back
        </button>
        <h1 className="bar-title">{last ? messageSubject(last) : ''}</h1>
      </header>
      {error !== null && <p role="alert">{error}</p>}
      {last && (
        <div className="thread-reader-body">
          <p>{parseSender(last).name}</p>
          <p>{last.snippet}</p>
        </div>
      )}
    </article>
  );
}
