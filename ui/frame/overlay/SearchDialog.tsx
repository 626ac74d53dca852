// Searches the account's mail with Gmail's own query syntax and reports the thread the user picks.
// It builds its own client and shares nothing with the mailbox. Only the latest search may write:
// a late answer for an older text, or one after the text was blanked, changes nothing.
import { Search } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { accountGmailClientAhead, clientAheadKeptMs } from '../../mail/gmail/accountClient';
import type { GmailClient } from '../../mail/gmail/client';
import { failureSentence } from '../../mail/gmail/failure';
import { messageDate, messageSubject, parseSender } from '../../mail/model/message';
import { snippetText } from '../../mail/model/text';
import type { Sender } from '../../mail/model/types';
import { formatShortDate } from '../../mail/senderHelpers';
import { ListOverlay, OverlayEmpty, overlayRowProps } from './ListOverlay';

export interface SearchDialogProps {
  accountId: string;
  onSelect: (threadId: string) => void;
  onClose: () => void;
}

export interface SearchResult {
  id: string;
  subject: string;
  sender: Sender;
  snippet: string;
  date: Date;
}

const debounceMs = 300;
const maxHits = 15;
const searchFailure = { refused: 'Gmail refused the search', failed: 'Search failed' };

// The rows of the threads the batch answered, in hit order; a thread it could not read is left out.
async function runSearch(client: GmailClient, text: string): Promise<SearchResult[]> {
  const hits = ((await client.searchThreads(text, maxHits)).threads ?? []).slice(0, maxHits);
  if (hits.length === 0) return [];
  const threads = await client.batchGetThreadMetadata(hits.map((hit) => hit.id));
  return hits.flatMap((hit) => {
    const last = threads.get(hit.id)?.messages?.at(-1);
    if (!last) return [];
    return [
      {
        id: hit.id,
        subject: messageSubject(last),
        sender: parseSender(last),
        snippet: snippetText(hit.snippet),
        date: messageDate(last),
      },
    ];
  });
}

// The client the next search takes, made (its token asked) as the dialog opens and as the text
// changes, so that Enter goes straight to Gmail; one search per client, none kept too long.
function useClientAhead(accountId: string) {
  const ahead = useRef<{ client: GmailClient; accountId: string; madeAt: number } | null>(null);
  const prepare = () => {
    const held = ahead.current;
    if (held?.accountId === accountId && Date.now() - held.madeAt < clientAheadKeptMs) return held;
    ahead.current = { client: accountGmailClientAhead(accountId), accountId, madeAt: Date.now() };
    return ahead.current;
  };
  const take = () => {
    const { client } = prepare();
    ahead.current = null;
    return client;
  };
  return { prepare, take };
}

export function SearchDialog({ accountId, onSelect, onClose }: SearchDialogProps) {
  const [text, setText] = useState('');
  const [results, setResults] = useState<SearchResult[]>([]);
  const [selected, setSelected] = useState(0);
  const [busy, setBusy] = useState(false);
  // What the last search's failure is told as; null after an answer.
  const [failed, setFailed] = useState<string | null>(null);
  // The text whose search has ended: until it is the text shown, the dialog is still searching.
  const [answered, setAnswered] = useState<string | null>(null);
  const latest = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // The text already sent for the latest request, so Enter does not send it twice.
  const sent = useRef<string | null>(null);
  const clients = useClientAhead(accountId);

  const search = (query: string) => {
    clearTimeout(timer.current);
    if (sent.current === query) return;
    sent.current = query;
    const request = latest.current;
    setBusy(true);
    // Committed in the task the answer came in, so the next frame painted has the rows.
    const end = (rows: SearchResult[], failure: string | null) => {
      if (request !== latest.current) return;
      flushSync(() => {
        setResults(rows);
        if (failure === null) setSelected(0);
        setFailed(failure);
        setBusy(false);
        setAnswered(query);
      });
    };
    runSearch(clients.take(), query).then(
      (rows) => end(rows, null),
      (reason: unknown) => end([], failureSentence(reason, searchFailure)),
    );
  };
  // The same text once more, "Searching…" again until it answers.
  const retry = () => {
    sent.current = null;
    setAnswered(null);
    search(text);
  };
  const searchRef = useRef(search);
  searchRef.current = search;

  useEffect(() => {
    ++latest.current;
    sent.current = null;
    clients.prepare();
    if (text.trim() === '') {
      setResults([]);
      setBusy(false);
      setFailed(null);
      return;
    }
    timer.current = setTimeout(() => searchRef.current(text), debounceMs);
    return () => clearTimeout(timer.current);
  }, [accountId, text]);

  // A search that ends after the dialog closed writes nothing.
  useEffect(() => () => void ++latest.current, []);

  const searching = text.trim() !== '' && answered !== text;
  const run = (index: number) => {
    const row = results[index];
    if (row) onSelect(row.id);
  };
  const idle = text.trim() !== '' && !searching && results.length === 0;
  // Enter before the answer for the text shown searches at once; the rows still shown are an
  // older text's. After a failure it searches again.
  const enter = (index: number) => {
    if (searching) search(text);
    else if (idle && failed !== null) retry();
    else run(index);
  };

  return (
    <ListOverlay
      label="Search"
      glyph={<Search size={20} strokeWidth={2} aria-hidden="true" />}
      placeholder="Search emails..."
      text={text}
      onTextChange={(next) => {
        setText(next);
        setAnswered(null);
      }}
      trailing={busy ? <span className="list-overlay-busy">...</span> : null}
      rowCount={results.length}
      selectedIndex={selected}
      onSelectIndex={setSelected}
      onRun={run}
      onEnter={enter}
      onClose={onClose}
      rowsTakeFocus
    >
      {results.length > 0 && (
        <div role="listbox" aria-label="Search results" className="list-overlay-rows">
          {results.map((row, index) => (
            <div key={row.id} {...overlayRowProps(index, selected, setSelected, run)}>
              <span className="search-row-sender">{row.sender.name}</span>
              <span className="search-row-text">
                {row.subject}
                <span className="search-row-snippet">{row.snippet}</span>
              </span>
              <span className="search-row-date">{formatShortDate(row.date)}</span>
            </div>
          ))}
        </div>
      )}
      {searching && results.length === 0 && <OverlayEmpty>Searching…</OverlayEmpty>}
      {idle && failed !== null && (
        <OverlayEmpty>
          <span className="list-overlay-failed">{failed}</span>{' '}
          {/* Pressed, it leaves the focus in the field, where the dialog's keys are. */}
          <button
            type="button"
            className="dialog-button"
            onMouseDown={(event) => event.preventDefault()}
            onClick={retry}
          >
            Retry
          </button>
        </OverlayEmpty>
      )}
      {idle && failed === null && <OverlayEmpty>No results</OverlayEmpty>}
    </ListOverlay>
  );
}
