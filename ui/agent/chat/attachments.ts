// Text files added to a chat message: how they are read and how they are written into the message.
export const maxChatAttachments = 5;
const maxAttachmentChars = 16_000;
// Four bytes per code point at most: enough for 16,000 code points of any UTF-8 text.
const readBytes = 65_536;

export interface ChatAttachment {
  id: string;
  name: string;
  size: number;
  type: string;
  text: string | null;
  truncated: boolean;
}

function readSlice(blob: Blob): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error ?? new Error('The file could not be read'));
    reader.readAsArrayBuffer(blob);
  });
}

// Null when the bytes are not text: a NUL, or more than one in ten characters undecodable.
export function decodeAttachmentText(
  bytes: Uint8Array,
  moreBytesFollow: boolean,
): { text: string; truncated: boolean } | null {
  if (bytes.includes(0)) return null;
  // `stream` holds back a character cut at the slice's end instead of turning it into U+FFFD.
  const decoded = new TextDecoder('utf-8').decode(bytes, { stream: moreBytesFollow });
  const points = Array.from(decoded);
  const replaced = points.filter((point) => point === '\uFFFD').length;
  if (points.length > 0 && replaced * 10 > points.length) return null;
  if (points.length > maxAttachmentChars)
    return { text: points.slice(0, maxAttachmentChars).join(''), truncated: true };
  return { text: decoded, truncated: moreBytesFollow };
}

export async function readChatAttachment(file: File): Promise<ChatAttachment> {
  const base = {
    id: `${file.name}-${file.size}-${file.lastModified}-${crypto.randomUUID()}`,
    name: file.name,
    size: file.size,
    type: file.type || 'unknown',
  };
  let decoded: { text: string; truncated: boolean } | null = null;
  try {
    const buffer = await readSlice(file.slice(0, readBytes));
    decoded = decodeAttachmentText(new Uint8Array(buffer), file.size > readBytes);
  } catch {
    decoded = null;
  }
  return { ...base, text: decoded?.text ?? null, truncated: decoded?.truncated ?? false };
}

export function formatAttachmentSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

function attachmentBlock(attachment: ChatAttachment, index: number): string {
  const head = [
    `Attachment ${index + 1}: ${attachment.name}`,
    `Type: ${attachment.type}`,
    `Size: ${formatAttachmentSize(attachment.size)}`,
  ].join('\n');
  if (attachment.text === null) return `${head}\n\n[Attachment could not be read as text]`;
  const cut = attachment.truncated ? '\n\n[Attachment truncated]' : '';
  return `${head}\n\n${attachment.text}${cut}`;
}

export function composeWithAttachments(
  text: string,
  attachments: readonly ChatAttachment[],
): string {
  if (attachments.length === 0) return text;
  const intro = text === '' ? 'Please review the attached file.' : text;
  const blocks = attachments.map(attachmentBlock).join('\n\n---\n\n');
  return `${intro}\n\nAttached files:\n\n${blocks}`;
}
