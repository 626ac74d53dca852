import { describe, expect, it } from 'vitest';
import bridgeScript from './email-link-bridge.js?raw';

// The core's content security policy admits this script by the hash of its exact text, so its
// length is a tripwire: a changed script needs its hash recomputed (the build does that).
it('keeps its 354 characters and no trailing newline', () => {
  expect(bridgeScript).toHaveLength(354);
  expect(bridgeScript.endsWith(';')).toBe(true);
});

describe('a click in the mail frame', () => {
  // A fresh frame document per case, with the script run against it as the frame would run it.
  function frame(body: string, post?: (message: unknown, origin: string) => void) {
    const doc = document.implementation.createHTMLDocument('mail');
    doc.head.innerHTML = '<base href="https://mail.example/inbox/">';
    doc.body.innerHTML = body;
    const posted: Array<[unknown, string]> = [];
    const parent = {
      postMessage: post ?? ((message: unknown, origin: string) => posted.push([message, origin])),
    };
    new Function('document', 'window', bridgeScript)(doc, { parent });
    const click = (selector: string) =>
      doc
        .querySelector(selector)!
        .dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    return { click, posted };
  }

  it.each([
    ['the link itself', '<a id="t" href="https://example.com/a">x</a>', 'https://example.com/a'],
    [
      'text inside a link',
      '<a href="mailto:me@example.com"><b><i id="t">x</i></b></a>',
      'mailto:me@example.com',
    ],
    ['a relative link', '<a id="t" href="../path?q=1">x</a>', 'https://mail.example/path?q=1'],
    [
      'text inside an SVG anchor',
      '<svg><a href="https://example.com/svg"><text id="t">x</text></a></svg>',
      'https://example.com/svg',
    ],
    [
      'an SVG anchor with only xlink:href',
      '<svg><a id="t" xlink:href="/old"><text>x</text></a></svg>',
      'https://mail.example/old',
    ],
    [
      'an image-map area',
      '<img usemap="#m" src="x.png"><map name="m"><area id="t" shape="rect" coords="0,0,9,9" href="https://example.com/area"></map>',
      'https://example.com/area',
    ],
  ])(
    'on %s posts its absolute address to the parent and stops the navigation',
    (_name, body, url) => {
      const { click, posted } = frame(body);
      expect(click('#t')).toBe(false);
      expect(posted).toEqual([[{ source: 'tallowmere-email-link', url }, '*']]);
    },
  );

  it.each([
    ['outside any link', '<p id="t">x</p>'],
    ['on a link without href', '<a id="t">x</a>'],
    ['on a link with an empty href', '<a id="t" href="">x</a>'],
    ['on an SVG anchor without href', '<svg><a id="t"><text>x</text></a></svg>'],
    ['on an area without href', '<map name="m"><area id="t" shape="default"></map>'],
  ])('%s lets the click proceed and posts nothing', (_name, body) => {
    const { click, posted } = frame(body);
    expect(click('#t')).toBe(true);
    expect(posted).toEqual([]);
  });

  it('swallows a failing post and still stops the navigation', () => {
    const { click } = frame('<a id="t" href="https://example.com">x</a>', () => {
      throw new Error('detached');
    });
    expect(click('#t')).toBe(false);
  });
});
