import { describe, expect, it, vi } from 'vitest';
import { fake } from '../test/fake';
import { acceptEmailLinkMessage, dropMailtoAttachments, openEmailLink } from './emailLinkBridge';

describe('acceptEmailLinkMessage', () => {
  const frame = {} as Window;
  const other = {} as Window;
  const event = (data: unknown, source: Window = frame) => ({ data, source }) as MessageEvent;
  const link = (url: unknown) => ({ source: 'tallowmere-email-link', url });

  it.each([
    ['an https link', event(link('https://example.com/a')), 'https://example.com/a'],
    ['an upper-case http link', event(link('HTTP://example.com')), 'HTTP://example.com'],
    ['a mailto link', event(link('mailto:a@b')), 'mailto:a@b'],
    ['another window', event(link('https://example.com'), other), undefined],
    ['a wrong source', event({ source: 'other', url: 'https://example.com' }), undefined],
    ['a url that is no string', event(link(['https://example.com'])), undefined],
    ['no object', event('https://example.com'), undefined],
    ['javascript:', event(link('javascript:alert(1)')), undefined],
    ['file:', event(link('file:///etc/passwd')), undefined],
    ['about:srcdoc', event(link('about:srcdoc#x')), undefined],
  ])('%s', (_what, message, expected) => {
    expect(acceptEmailLinkMessage(message, frame)).toBe(expected);
  });

  it('needs a known frame window', () => {
    expect(acceptEmailLinkMessage(event(link('https://x.example')), null)).toBeUndefined();
  });
});

describe('dropMailtoAttachments', () => {
  it.each([
    ['mailto:a@b?ATTACH=x&subject=y', 'mailto:a@b?subject=y'],
    ['mailto:a@b?subject=y&%61ttachment=%2Fetc%2Fpasswd', 'mailto:a@b?subject=y'],
    ['mailto:a@b?attach=/x', 'mailto:a@b'],
    ['mailto:a@b?subject=attach', 'mailto:a@b?subject=attach'],
    ['https://example.com/?attach=x', 'https://example.com/?attach=x'],
  ])('%s → %s', (url, expected) => {
    expect(dropMailtoAttachments(url)).toBe(expected);
  });
});

describe('openEmailLink', () => {
  it("tells the user the core's reason when a link does not open", async () => {
    const reason =
      'This link is too long to open: it has 140000 characters, and at most 32768 can be handed on';
    fake().fail('plugin:opener|open_url', reason);
    const notify = vi.fn();
    openEmailLink('https://example.com/?q=' + 'a'.repeat(140_000), notify);
    await vi.waitFor(() => expect(notify).toHaveBeenCalledWith(reason));
  });
});
