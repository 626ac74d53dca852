// The PKCE pair of one sign-in (RFC 7636, method S256). The verifier never leaves the page and the
// core; Google sees only the challenge until the code is exchanged.
import { bytesToBase64Url } from './base64';

export interface PkcePair {
  codeVerifier: string;
  codeChallenge: string;
}

// 32 random bytes in base64url without padding: 43 characters of [A-Za-z0-9_-].
function createPkceVerifier(): string {
  return bytesToBase64Url(crypto.getRandomValues(new Uint8Array(32)));
}

// base64url (no padding) of the SHA-256 of the verifier's UTF-8 text.
export async function pkceChallenge(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return bytesToBase64Url(new Uint8Array(digest));
}

export async function createPkcePair(): Promise<PkcePair> {
  const codeVerifier = createPkceVerifier();
  return { codeVerifier, codeChallenge: await pkceChallenge(codeVerifier) };
}
