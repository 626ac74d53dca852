// Message ids as a reply writes them: each in `<…>`. Mail programs write ids of every form (RFC
// 5322's dot-atoms, Outlook's `<!~!…>`, ids without "@"), and any id a message gave threads, so an
// id is kept when it can be written back as it was: printable ASCII without blanks, quotes or
// brackets, not an empty side of "@", and short enough for a header line. An id a parent wrote
// without brackets gets them when it has the RFC 5322 form; what is no id (a phrase of an old
// In-Reply-To, a comment) is left out.

const maxHeaderLength = 65_536;
// A long References keeps its first id and its latest ones.
const maxReferences = 100;
// A header line holds at most 998 characters (RFC 5322 2.1.1); the id with its name must fit.
const maxIdLength = 998 - 'In-Reply-To: <>'.length;

const atom = "[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+";
const dotAtom = `${atom}(?:\\.${atom})*`;
const bareIdPattern = new RegExp(`^${dotAtom}@(?:${dotAtom}|\\[[\\x21-\\x5a\\x5e-\\x7e]*\\])$`);
const bracketedIdPattern = /^(?!@)[\x21-\x7e]+$/;
const notInIds = /["()<>\\,]|@$/;

const bracketedId = (id: string) =>
  id.length <= maxIdLength && bracketedIdPattern.test(id) && !notInIds.test(id);

// The ids of a Message-ID, In-Reply-To or References header, in order. When the header brackets
// any, only bracketed ones count; else each word may be a bare id.
export function messageIds(header: string): string[] {
  const text = header.slice(0, maxHeaderLength).replace(/\((?:[^()\\]|\\.)*\)/g, ' ');
  const bracketed = Array.from(text.matchAll(/<([^<>]*)>/g), (match) => match[1].trim());
  const ids =
    bracketed.length > 0
      ? bracketed.filter(bracketedId)
      : text.split(/[\s,]+/).filter((id) => id.length <= maxIdLength && bareIdPattern.test(id));
  return ids.map((id) => `<${id}>`);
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
