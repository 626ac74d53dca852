// Ids go into request paths and into the batch body's inner request lines. Gmail's thread and
// message ids are hex, attachment ids base64url; anything else (a CR LF could smuggle a request
// into a batch) is refused before a request is made.
const plainId = /^[A-Za-z0-9]+$/;
const attachmentIdPattern = /^[A-Za-z0-9_-]+$/;

function checked(id: string, pattern: RegExp, what: string): string {
  if (typeof id !== 'string' || !pattern.test(id)) throw new Error(`Invalid ${what}`);
  return encodeURIComponent(id);
}

export const threadIdPath = (id: string) => checked(id, plainId, 'thread id');
// The same rule as a question, for ids that arrive from outside the page's own lists.
export const isValidThreadId = (id: unknown): id is string =>
  typeof id === 'string' && plainId.test(id);
export const messageIdPath = (id: string) => checked(id, plainId, 'message id');
export const attachmentIdPath = (id: string) => checked(id, attachmentIdPattern, 'attachment id');
// Draft ids are "r" and a signed number ("r-5863…"): the attachment rule fits them.
export const draftIdPath = (id: string) => checked(id, attachmentIdPattern, 'draft id');
