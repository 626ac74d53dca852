import { getAttr, parseHtmlDocument, queryAll, textOf } from '../../shell/parsedHtml';
import { extractBody, headerValue, parseSender } from './message';
import { trimWs } from './text';
import type { GmailMessage, GmailThread, UnsubscribeTarget } from './types';

const oneClickPattern = /list-unsubscribe\s*=\s*one-click/i;

export function hasOneClickUnsubscribe(message: GmailMessage): boolean {
  return oneClickPattern.test(headerValue(message, 'List-Unsubscribe-Post'));
}

export function unsubscribeFromHeader(message: GmailMessage): UnsubscribeTarget | null {
  const header = headerValue(message, 'List-Unsubscribe');
  if (!header) return null;
  const groups = Array.from(header.matchAll(/<([^>]*)>/g), (m) => m[1]);
  const web = groups.find((g) => /^https?:\/\//i.test(g));
  if (web !== undefined)
    return { url: web, action: hasOneClickUnsubscribe(message) ? 'one_click_post' : 'open_url' };
  const mail = groups.find((g) => /^mailto:/i.test(g));
  return mail !== undefined ? { url: mail, action: 'open_url' } : null;
}

export function scoreUnsubscribeLink(label: string, url: string): number {
  const text = `${label} ${url}`.toLowerCase();
  let score = 0;
  if (text.includes('unsubscribe')) score += 8;
  if (text.includes('email preference')) score += 6;
  if (text.includes('manage preference')) score += 5;
  if (text.includes('notification setting')) score += 4;
  if (text.includes('preferences')) score += 2;
  if (text.includes('view in browser') || text.includes('privacy') || text.includes('terms'))
    score -= 4;
  return score;
}

export interface UnsubscribeCandidate {
  url: string;
  label: string;
}

function htmlCandidates(html: string): UnsubscribeCandidate[] {
  if (typeof DOMParser === 'undefined') return [];
  const doc = parseHtmlDocument(html);
  return queryAll(doc, 'a[href]').map((a) => {
    const href = getAttr(a, 'href') ?? '';
    const label = [textOf(a), getAttr(a, 'aria-label') ?? '', getAttr(a, 'title') ?? '', href].join(
      ' ',
    );
    return { url: trimWs(href), label };
  });
}

function textCandidates(text: string): UnsubscribeCandidate[] {
  return Array.from(text.matchAll(/(?:https?:\/\/|mailto:)[^\s<>"')]*/gi), (m) => ({
    url: m[0],
    label: m[0],
  }));
}

function isUsableLink(raw: string): boolean {
  const url = trimWs(raw);
  if (!/^(?:https?:\/\/|mailto:)/i.test(url)) return false;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (parsed.protocol === 'mailto:') return parsed.pathname.includes('@');
  return parsed.host !== '';
}

// The links of a body (or of a piece of one, in order) that may unsubscribe.
export function unsubscribeCandidates(content: string, isHtml: boolean): UnsubscribeCandidate[] {
  return isHtml ? htmlCandidates(content) : textCandidates(content);
}

export function bestUnsubscribeLink(
  candidates: readonly UnsubscribeCandidate[],
): UnsubscribeTarget | null {
  let best: { url: string; score: number } | null = null;
  for (const candidate of candidates) {
    if (!isUsableLink(candidate.url)) continue;
    const score = scoreUnsubscribeLink(candidate.label, candidate.url);
    if (score > 0 && (best === null || score > best.score))
      best = { url: trimWs(candidate.url), score };
  }
  return best ? { url: best.url, action: 'open_url' } : null;
}

export function unsubscribeFromBody(message: GmailMessage): UnsubscribeTarget | null {
  const body = extractBody(message);
  return bestUnsubscribeLink(unsubscribeCandidates(body.content, body.isHtml));
}

export function findUnsubscribeTarget(message: GmailMessage): UnsubscribeTarget | null {
  return unsubscribeFromBody(message) ?? unsubscribeFromHeader(message);
}

// Only the named sender's messages count: a tracker writing in the same thread must not have its
// link run for a suggestion about another sender. Without a sender nothing is found.
export function findThreadUnsubscribeTarget(
  thread: GmailThread,
  senderEmail?: string,
): UnsubscribeTarget | null {
  const wanted = trimWs(senderEmail ?? '').toLowerCase();
  if (wanted === '') return null;
  const newestFirst = [...(thread.messages ?? [])].reverse();
  for (const message of newestFirst) {
    if (parseSender(message).email.toLowerCase() !== wanted) continue;
    const target = findUnsubscribeTarget(message);
    if (target) return target;
  }
  return null;
}
