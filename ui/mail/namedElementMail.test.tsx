// A mail whose elements are named after what the page reads of a parsed document (`<form
// name=querySelectorAll>`, `<img name=documentElement>`, `<form><input name=getAttribute></form>`)
// replaces those methods and getters in a browser. Every path that parses a mail's raw HTML must
// neither throw nor read the mail's element in their place.
import { render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { fake } from '../test/fake';
import { useBrowserNamedProperties } from '../test/namedProperties';
import { draftHtmlForEditor, sanitizeEmailHtml, stripDocumentWrapper } from './emailHtml';
import { imageCacheClearForTests } from './imageCache';
import { deferEmailImages, resolveDeferredImages, transparentPixel } from './imageDeferral';
import { MessageCard } from './MessageCard';
import { htmlToText } from './model/htmlToText';
import { forwardQuoteHtml } from './model/replyForward';
import { escapeHtml } from './model/text';
import { message, multipart, part } from './model/testMessages';
import { findThreadUnsubscribeTarget, findUnsubscribeTarget } from './model/unsubscribe';

useBrowserNamedProperties();
beforeEach(() => imageCacheClearForTests());

const names = [
  'getElementById',
  'querySelector',
  'querySelectorAll',
  'createElement',
  'body',
  'forms',
  'images',
  'links',
  'documentElement',
  'defaultView',
  'cookie',
  'attributes',
  'nodeName',
  'ownerDocument',
  'parentNode',
  'textContent',
  // What the page once called on every element, forms included.
  'getAttribute',
  'getAttributeNames',
  'closest',
];

// The element and the text it adds. An input names things only inside its form, and the form's
// own text makes the text reader look at the form.
const carriers: Record<string, (attribute: string, name: string) => [string, string]> = {
  form: (attribute, name) => [`<form ${attribute}="${name}"></form>`, ''],
  img: (attribute, name) => [
    `<img ${attribute}="${name}" src="https://img.example.com/named.png">`,
    '',
  ],
  input: (attribute, name) => [
    `<div><form><input ${attribute}="${name}">Signed</form></div>`,
    'Signed',
  ],
};

const cases = names.flatMap((name) =>
  ['name', 'id'].flatMap((attribute) =>
    Object.keys(carriers).map((tag) => [tag, attribute, name] as const),
  ),
);

const unsubscribeUrl = 'https://list.example.com/unsubscribe?u=1';
const logoUrl = 'https://img.example.com/logo.png';

const mailHtml = (named: string) =>
  `<p>Hello <b>there</b></p>${named}<p><a href="${unsubscribeUrl}">Unsubscribe</a></p>` +
  `<img id="logo" src="${logoUrl}">`;

const mailOf = (html: string) =>
  message(
    { From: 'List <list@example.com>', Subject: 'News' },
    multipart('multipart/alternative', [part('text/plain', 'plain'), part('text/html', html)]),
    { id: 'm1', threadId: 't1' },
  );

const parse = (html: string) => new DOMParser().parseFromString(html, 'text/html');
const proto = Document.prototype;

it('the stand-in replaces what a browser replaces', () => {
  const doc = parse(
    '<form name="querySelectorAll"><input name="getAttribute"></form><img name="body">',
  );
  expect(doc.querySelectorAll).toBe(proto.querySelector.call(doc, 'form'));
  expect(doc.body).toBe(proto.querySelector.call(doc, 'img'));
  const form = proto.querySelector.call(doc, 'form')!;
  expect(form.getAttribute).toBe(proto.querySelector.call(doc, 'input'));
});

describe.each(cases)('a mail with a %s whose %s is %s', (tag, attribute, name) => {
  const [named, namedText] = carriers[tag](attribute, name);
  const html = mailHtml(named);
  const mail = mailOf(html);
  const lines = ['Hello there', namedText, 'Unsubscribe'].filter((line) => line !== '');

  it('finds its unsubscribe link and its text', () => {
    const target = { url: unsubscribeUrl, action: 'open_url' };
    expect(findUnsubscribeTarget(mail)).toEqual(target);
    expect(findThreadUnsubscribeTarget({ id: 't1', messages: [mail] }, 'list@example.com')).toEqual(
      target,
    );
    const textLines = [...lines.slice(0, -1), `Unsubscribe <${unsubscribeUrl}>`];
    expect(htmlToText(html).split(/\n+/)).toEqual(textLines);
    // The forward quote holds the same lines, in order, as text.
    const quote = forwardQuoteHtml(mail);
    let at = 0;
    for (const line of textLines) {
      const found = quote.indexOf(escapeHtml(line), at);
      expect(found, line).toBeGreaterThanOrEqual(at);
      at = found;
    }
  });

  it('defers its images, then puts them in place, and the sanitiser drops the name', async () => {
    const deferred = deferEmailImages(html);
    expect(deferred.hasDeferred).toBe(true);
    const marked = proto.querySelector.call(parse(deferred.html), '[id="logo"]')!;
    expect(Element.prototype.getAttribute.call(marked, 'src')).toBe(transparentPixel);
    expect(Element.prototype.getAttribute.call(marked, 'data-tlm-remote')).toBe(logoUrl);

    fake().reply('fetch_remote_image', () => ({
      mimeType: 'image/png',
      src: 'mail-image:1',
      bytes: 1,
      decodedBytes: 4,
    }));
    const doc = parse(deferred.html);
    await resolveDeferredImages(doc);
    const logo = proto.querySelector.call(doc, '[id="logo"]')!;
    expect(Element.prototype.getAttribute.call(logo, 'src')).toBe('mail-image:1');

    const sanitized = sanitizeEmailHtml(stripDocumentWrapper(deferred.html));
    expect(sanitized).toContain('Hello <b>there</b>');
    expect(sanitized).not.toContain(`"${name}"`);
  });

  it("reaches the editor as a draft with its text and the document's own body", () => {
    const doc = parse(`<body>${draftHtmlForEditor(html)}</body>`);
    expect(doc.body).toBe(proto.querySelector.call(doc, 'body'));
    // The sanitiser drops a form that names its own properties, text and all.
    expect(doc.body.textContent).toMatch(/^Hello there(Signed)?Unsubscribe$/);
  });

  it('shows in a message card with its unsubscribe button', () => {
    render(<MessageCard message={mail} />);
    expect(screen.getByRole('button', { name: 'Unsubscribe' })).toBeInTheDocument();
    const frame = screen.getByTitle('Email content') as HTMLIFrameElement;
    expect(frame.srcdoc).toContain('Hello <b>there</b>');
  });
});
