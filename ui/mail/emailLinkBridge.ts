// The page's side of the mail frame's link bridge: a click inside a frame arrives as a message,
// and only a well-formed one from that very frame's window opens anything.
import { messageOr } from '../shell/bridge';
import { call } from '../shell/commands';
import { showNotice, type Notify } from '../shell/notices';

const emailLinkSource = 'tallowmere-email-link';

function isOpenableLink(url: string): boolean {
  return /^(https?:\/\/|mailto:)/i.test(url);
}

function decodedKey(pair: string): string {
  const key = pair.split('=')[0] ?? '';
  try {
    return decodeURIComponent(key).toLowerCase();
  } catch {
    return key.toLowerCase();
  }
}

// A mailto: link may ask the mail program to attach a local file to the new message.
export function dropMailtoAttachments(url: string): string {
  if (!/^mailto:/i.test(url)) return url;
  const query = url.indexOf('?');
  if (query < 0) return url;
  const kept = url
    .slice(query + 1)
    .split('&')
    .filter((pair) => !['attach', 'attachment'].includes(decodedKey(pair).trim()));
  const address = url.slice(0, query);
  return kept.length ? `${address}?${kept.join('&')}` : address;
}

export function acceptEmailLinkMessage(
  event: MessageEvent,
  frameWindow: Window | null | undefined,
): string | undefined {
  if (!frameWindow || event.source !== frameWindow) return undefined;
  const data: unknown = event.data;
  if (typeof data !== 'object' || data === null) return undefined;
  const { source, url } = data as { source?: unknown; url?: unknown };
  if (source !== emailLinkSource || typeof url !== 'string' || !isOpenableLink(url)) {
    return undefined;
  }
  return dropMailtoAttachments(url);
}

// The core says why a link did not open (too long, not allowed); the user hears it.
export function openEmailLink(url: string, notify: Notify = showNotice): void {
  call('plugin:opener|open_url', { url }).catch((error: unknown) =>
    notify(messageOr(error, 'Could not open the link')),
  );
}
