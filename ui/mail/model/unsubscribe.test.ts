import { describe, expect, it } from 'vitest';
import { message, multipart, part } from './testMessages';
import {
  findThreadUnsubscribeTarget,
  findUnsubscribeTarget,
  hasOneClickUnsubscribe,
  scoreUnsubscribeLink,
  unsubscribeFromBody,
  unsubscribeFromHeader,
} from './unsubscribe';

const htmlMessage = (html: string, headers: Record<string, string> = {}) =>
  message(
    headers,
    multipart('multipart/alternative', [part('text/plain', 'plain'), part('text/html', html)]),
  );

describe('from the List-Unsubscribe header', () => {
  it.each([
    [
      '<mailto:u@example.com>, <https://example.com/u>',
      '',
      { url: 'https://example.com/u', action: 'open_url' },
    ],
    [
      '<mailto:u@example.com>, <HTTPS://example.com/u>',
      'List-Unsubscribe=One-Click',
      { url: 'HTTPS://example.com/u', action: 'one_click_post' },
    ],
    [
      '<mailto:u@example.com>',
      'List-Unsubscribe=One-Click',
      { url: 'mailto:u@example.com', action: 'open_url' },
    ],
    ['<ftp://example.com/u>', '', null],
    ['https://example.com/no-brackets', '', null],
    ['', '', null],
  ])('%j with Post %j', (list, post, expected) => {
    const headers: Record<string, string> = { 'List-Unsubscribe': list };
    if (post) headers['List-Unsubscribe-Post'] = post;
    expect(unsubscribeFromHeader(message(headers))).toEqual(expected);
  });

  it.each([
    ['List-Unsubscribe=One-Click', true],
    ['list-unsubscribe =  ONE-CLICK', true],
    ['List-Unsubscribe=Two-Click', false],
    [undefined, false],
  ])('one-click for %j is %s', (post, expected) => {
    expect(
      hasOneClickUnsubscribe(message(post === undefined ? {} : { 'List-Unsubscribe-Post': post })),
    ).toBe(expected);
  });
});

describe('scoring', () => {
  it.each([
    ['Unsubscribe', 'https://x.example/a', 8],
    ['View in browser | unsubscribe', 'https://x.example/a', 4],
    ['Email preferences', 'https://x.example/a', 8],
    ['Manage preferences', 'https://x.example/a', 7],
    ['Notification settings', 'https://x.example/a', 4],
    ['Privacy and terms', 'https://x.example/a', -4],
    ['Home', 'https://x.example/unsubscribe', 8],
    ['Home', 'https://x.example/', 0],
  ])('%j %j scores %d', (label, url, expected) =>
    expect(scoreUnsubscribeLink(label, url)).toBe(expected),
  );
});

describe('from the body', () => {
  it.each([
    [
      'the unsubscribe link, over a one-click header',
      htmlMessage('<a href=" https://n.example/unsub?u=1 ">Unsubscribe</a>', {
        'List-Unsubscribe': '<https://n.example/one-click>',
        'List-Unsubscribe-Post': 'List-Unsubscribe=One-Click',
      }),
      { url: 'https://n.example/unsub?u=1', action: 'open_url' },
    ],
    [
      'a link scoring 4 wins over lower scores',
      htmlMessage(
        '<a href="https://n.example/p">Notification</a> <a href="https://n.example/v">View in browser or unsubscribe</a>',
      ),
      { url: 'https://n.example/v', action: 'open_url' },
    ],
    [
      'equal scores keep document order',
      htmlMessage(
        '<a href="https://n.example/1">unsubscribe</a><a href="https://n.example/2">unsubscribe</a>',
      ),
      { url: 'https://n.example/1', action: 'open_url' },
    ],
    [
      'the label includes aria-label and title',
      htmlMessage('<a href="https://n.example/x" aria-label="Unsubscribe">×</a>'),
      { url: 'https://n.example/x', action: 'open_url' },
    ],
    [
      'a javascript: link is never a target',
      htmlMessage('<a href="javascript:alert(1)">unsubscribe</a>'),
      null,
    ],
    [
      'a mailto: without @ is dropped',
      htmlMessage('<a href="mailto:unsubscribe">unsubscribe</a>'),
      null,
    ],
    ['a link that is no URL is dropped', htmlMessage('<a href="https://">unsubscribe</a>'), null],
    ['links scoring 0 are not targets', htmlMessage('<a href="https://n.example/">Home</a>'), null],
    [
      'a plain-text link ends before a bracket or quote',
      message(
        {},
        part('text/plain', 'To unsubscribe visit (https://n.example/unsubscribe?u=2) now'),
      ),
      { url: 'https://n.example/unsubscribe?u=2', action: 'open_url' },
    ],
    [
      'a plain-text mailto',
      message({}, part('text/plain', 'Reply to mailto:unsubscribe@n.example>')),
      { url: 'mailto:unsubscribe@n.example', action: 'open_url' },
    ],
  ])('%s', (_name, m, expected) => expect(unsubscribeFromBody(m)).toEqual(expected));

  it('falls back to the header when the body has no link', () => {
    const m = htmlMessage('<p>Hi</p>', { 'List-Unsubscribe': '<mailto:u@example.com>' });
    expect(findUnsubscribeTarget(m)).toEqual({ url: 'mailto:u@example.com', action: 'open_url' });
  });
});

describe('of a thread', () => {
  const from = (sender: string, url: string) =>
    message({ From: sender, 'List-Unsubscribe': `<${url}>` }, part('text/plain', 'no links'));
  const thread = {
    id: 't',
    messages: [
      from('News <news@example.com>', 'https://news.example/old'),
      from('Other <other@example.com>', 'https://other.example/u'),
      message({ From: 'News <news@example.com>' }, part('text/plain', 'no links')),
    ],
  };

  // Another sender's link is never taken: the suggestion names whose list the user leaves.
  it.each([
    [' NEWS@example.com ', 'https://news.example/old'],
    ['other@example.com', 'https://other.example/u'],
    ['', undefined],
    [undefined, undefined],
    ['stranger@example.com', undefined],
  ])('sender %j → %j', (sender, url) => {
    expect(findThreadUnsubscribeTarget(thread, sender)?.url).toBe(url);
  });
});
