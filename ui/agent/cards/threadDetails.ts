// Whether a card knows its thread from Gmail yet. The card asks for the thread when it is shown; an
// approval waits on that answer, which the thread records end after a few seconds at most.
import { useEffect } from 'react';
import { isThreadMetadataIncomplete } from '../../mail/threadMetadata';
import { useThreadMetadataContext } from '../../mail/ThreadMetadataProvider';

export type ThreadDetailsState = 'none' | 'loading' | 'known' | 'failed';

export const threadDetailsLoadingText = 'Loading thread details...';
export const threadDetailsFailedText = 'Thread details could not be loaded';

export function useThreadDetails(threadId: string | undefined): ThreadDetailsState {
  const { metadataByThreadId, fetchStateByThreadId, ensureThreadMetadata } =
    useThreadMetadataContext();
  useEffect(() => {
    if (threadId) ensureThreadMetadata(threadId);
  }, [threadId, ensureThreadMetadata]);
  if (!threadId) return 'none';
  const known = metadataByThreadId.get(threadId);
  if (known && !isThreadMetadataIncomplete(known)) return 'known';
  // Gmail answered: the record holds all it said, complete or not.
  const fetched = fetchStateByThreadId.get(threadId);
  if (fetched === 'loaded') return 'known';
  return fetched === 'failed' ? 'failed' : 'loading';
}
