// Base64 in the three forms the page meets: Gmail's base64url (padding optional), the
// standard alphabet of data: URLs and attachments, and UTF-8 text in between.

export function base64UrlToStandard(data: string): string {
  return data.replace(/-/g, '+').replace(/_/g, '/');
}

// The platform's own decoder where it has one: a mail of megabytes decodes in a few milliseconds,
// where the copy through a binary string takes tens.
const nativeFromBase64 = (
  Uint8Array as unknown as {
    fromBase64?: (data: string, options: { alphabet: 'base64' | 'base64url' }) => Uint8Array;
  }
).fromBase64;

// Decodes base64 or base64url, with or without padding. Data the decoder refuses gives no bytes:
// Gmail never sends it, and a broken part must not stop the rest of a message from showing.
export function base64ToBytes(data: string): Uint8Array {
  if (nativeFromBase64) {
    try {
      return nativeFromBase64(data, { alphabet: 'base64url' });
    } catch {
      // the standard alphabet, or a mix of both: the road below
    }
  }
  let binary: string;
  try {
    binary = atob(base64UrlToStandard(data));
  } catch {
    return new Uint8Array(0);
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  }
  return btoa(binary);
}

export function utf8ToBase64(text: string): string {
  return bytesToBase64(new TextEncoder().encode(text));
}

// Standard base64, then "+" → "-", "/" → "_" and the padding removed.
export function bytesToBase64Url(bytes: Uint8Array): string {
  return bytesToBase64(bytes).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}
