// Message ids as a reply writes them: `<left@right>`, a dot-atom on the left and a dot-atom or a
// domain literal on the right (RFC 5322 3.6.4). An id a parent wrote without brackets gets them;
// what is no id (a phrase of an old In-Reply-To, a comment, a word without "@") is left out.

const maxHeaderLength = 65_536;
// A long References keeps its first id and its latest ones.
const maxReferences = 100;

const atom = "[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+";
const dotAtom = `${atom}(?:\\.${atom})*`;
const idPattern = new RegExp(`^${dotAtom}@(?:${dotAtom}|\\[[\\x21-\\x5a\\x5e-\\x7e]*\\])$`);

// The ids of a Message-ID, In-Reply-To or References header, in order. When the header brackets
// any, only bracketed ones count; else each word may be a bare id.
export function messageIds(header: string): string[] {
  const text = header.slice(0, maxHeaderLength).replace(/\((?:[^()\\]|\\.)*\)/g, ' ');
  const bracketed = Array.from(text.matchAll(/<([^<>]*)>/g), (match) => match[1].trim());
  const candidates = bracketed.length > 0 ? bracketed : text.split(/[\s,]+/);
  return candidates.filter((id) => idPattern.test(id)).map((id) => `<${id}>`);
}

// A reply's References (RFC 5322 3.6.4): the parent's References, else its In-Reply-To when that
// holds one id, then the parent's own id.
export function replyReferences(parent: {
  messageId: string;
  inReplyTo: string;
  references: string;
}): string[] {
  const references = messageIds(parent.references);
  const inReplyTo = messageIds(parent.inReplyTo);
  const chain = references.length > 0 ? references : inReplyTo.length === 1 ? inReplyTo : [];
  const ids = [...chain, ...messageIds(parent.messageId).slice(0, 1)];
  return ids.length <= maxReferences ? ids : [ids[0], ...ids.slice(-(maxReferences - 1))];
}
