import { beforeEach, describe, expect, it } from 'vitest';
import { fake } from '../test/fake';
import { cidImageKey, imageCacheClearForTests, imageCacheGet, imageCachePut } from './imageCache';
import { deferEmailImages, resolveDeferredImages, transparentPixel } from './imageDeferral';
import type { PendingCidImage } from './model/types';

beforeEach(() => imageCacheClearForTests());

const cached = 'data:image/png;base64,CACHED';
const pending: PendingCidImage[] = [
  { cid: 'logo@x', mimeType: 'image/gif', attachmentId: 'att1', messageId: 'msg1' },
];
const parse = (html: string) => new DOMParser().parseFromString(html, 'text/html');
const attributesOf = (html: string, selector = '#t') => {
  const element = parse(html).querySelector(selector)!;
  return Object.fromEntries(element.getAttributeNames().map((n) => [n, element.getAttribute(n)]));
};

describe('deferEmailImages', () => {
  it.each([
    [
      'a tracking pixel gets the placeholder and loses its srcset',
      '<img id="t" width="1" src="https://t.example/p.gif" srcset="https://t.example/p2.gif 2x">',
      { id: 't', width: '1', src: transparentPixel },
      false,
    ],
    [
      'width 2 is deferred',
      '<img id="t" width="2" src="https://x.example/a.png">',
      { id: 't', width: '2', src: transparentPixel, 'data-tlm-remote': 'https://x.example/a.png' },
      true,
    ],
    [
      'srcset only gives its first candidate',
      '<img id="t" srcset=" https://x.example/a.png 1x, https://x.example/b.png 2x">',
      { id: 't', src: transparentPixel, 'data-tlm-remote': 'https://x.example/a.png' },
      true,
    ],
    [
      'protocol-relative keeps the text as written',
      '<img id="t" src="//cdn.example/x.png">',
      { id: 't', src: transparentPixel, 'data-tlm-remote': '//cdn.example/x.png' },
      true,
    ],
    [
      'an upper-case scheme is remote',
      '<img id="t" src="HTTPS://X.example/a.png">',
      { id: 't', src: transparentPixel, 'data-tlm-remote': 'HTTPS://X.example/a.png' },
      true,
    ],
    [
      'a pending cid waits for the attachment',
      '<img id="t" src="cid:<logo@x>">',
      {
        id: 't',
        src: transparentPixel,
        'data-tlm-cid-att': 'att1',
        'data-tlm-cid-msg': 'msg1',
        'data-tlm-cid-mime': 'image/gif',
      },
      true,
    ],
    [
      'a remote background attribute moves to its mark, trimmed',
      '<table><tr><td id="t" background=" https://x.example/bg.png ">a</td></tr></table>',
      { id: 't', 'data-tlm-bg-attr': 'https://x.example/bg.png' },
      true,
    ],
    [
      'forged marks are stripped',
      '<p id="t" data-tlm-remote="https://evil.example/" data-tlm-bg-style="url(https://e/)">x</p>',
      { id: 't' },
      false,
    ],
    // Names written in capitals, and the <image> the parser reads as an image.
    [
      'an <IMAGE> is an image',
      '<IMAGE id="t" SRC="https://x.example/a.png">',
      { id: 't', src: transparentPixel, 'data-tlm-remote': 'https://x.example/a.png' },
      true,
    ],
    [
      'a BACKGROUND in capitals moves to its mark',
      '<TABLE><TR><TD id="t" BACKGROUND="https://x.example/bg.png">a</TD></TR></TABLE>',
      { id: 't', 'data-tlm-bg-attr': 'https://x.example/bg.png' },
      true,
    ],
    [
      'a STYLE in capitals is marked',
      '<DIV id="t" STYLE="BORDER-IMAGE: URL(https://x.example/b.png)">x</DIV>',
      {
        id: 't',
        style: 'BORDER-IMAGE: URL(https://x.example/b.png)',
        'data-tlm-bg-style': 'BORDER-IMAGE: URL(https://x.example/b.png)',
      },
      true,
    ],
    [
      'a forged mark in capitals is stripped',
      '<P id="t" DATA-TLM-REMOTE="https://evil.example/">x</P>',
      { id: 't' },
      false,
    ],
  ])('%s', (_what, html, attributes, hasDeferred) => {
    const result = deferEmailImages(html, pending);
    expect(attributesOf(result.html)).toEqual(attributes);
    expect(result.hasDeferred).toBe(hasDeferred);
  });

  it('uses cached inline images at once; remote ones always wait for the core', () => {
    imageCachePut(cidImageKey('msg1', 'att1'), cached);
    const style = "background: url('https://x.example/a.png')";
    const result = deferEmailImages(
      `<img id="c" src="cid:logo@x"><img id="r" src="//x.example/a.png"><div id="b" background="https://x.example/a.png"></div><div id="s" style="${style}"></div>`,
      pending,
    );
    expect(result.hasDeferred).toBe(true);
    const doc = parse(result.html);
    expect(doc.getElementById('c')!.getAttribute('src')).toBe(cached);
    expect(doc.getElementById('r')!.getAttribute('data-tlm-remote')).toBe('//x.example/a.png');
    expect(doc.getElementById('b')!.getAttribute('data-tlm-bg-attr')).toBe(
      'https://x.example/a.png',
    );
    expect(doc.getElementById('s')!.getAttribute('data-tlm-bg-style')).toBe(style);
  });

  it.each([
    ['plain text markup', '<p>Hello <b>there</b></p>'],
    ['a cid without entry', '<img src="cid:unknown@x">'],
    ['a data image', '<img src="data:image/png;base64,AAAA">'],
  ])('hands %s back as the same string', (_what, html) => {
    const result = deferEmailImages(html, pending);
    expect(result.html).toBe(html);
    expect(result.hasDeferred).toBe(false);
  });
});

describe('resolveDeferredImages', () => {
  it('settles a mix of answers, failures and a slow fetch, and caches no failure', async () => {
    const hold = fake().hold('fetch_remote_image');
    fake().reply('fetch_remote_image', ({ url }: { url: string }) => {
      if (url.endsWith('bad.png')) throw 'not an image';
      return {
        mimeType: 'image/png',
        src: `mail-image:${url.slice(-5, -4)}`,
        bytes: 4,
        decodedBytes: 16,
      };
    });
    const { html } = deferEmailImages(
      '<img id="slow" src="https://x.example/a.png"><img id="bad" src="https://x.example/bad.png">' +
        '<img id="cid" src="cid:logo@x"><div id="bg" style="background:url(https://x.example/b.png)"></div>',
      pending,
    );
    const doc = parse(html);
    let resolved = 0;
    const done = resolveDeferredImages(doc, {
      downloadAttachment: async (messageId, attachmentId) => {
        expect([messageId, attachmentId]).toEqual(['msg1', 'att1']);
        throw new Error('gone');
      },
      onResolved: () => resolved++,
    });
    await hold.reached;
    hold.release();
    await expect(done).resolves.toBeUndefined();

    expect(doc.getElementById('slow')!.getAttribute('src')).toBe('mail-image:a');
    expect(doc.getElementById('bad')!.getAttribute('src')).toBe(transparentPixel);
    expect(doc.getElementById('cid')!.getAttribute('src')).toBe(transparentPixel);
    expect(doc.getElementById('bg')!.getAttribute('style')).toBe('background:url(mail-image:b)');
    expect(
      doc.querySelectorAll('[data-tlm-remote], [data-tlm-cid-att], [data-tlm-bg-style]'),
    ).toHaveLength(0);
    expect(resolved).toBe(2);
    expect(imageCacheGet(cidImageKey('msg1', 'att1'))).toBeUndefined();
  });

  it('fetches each url() of a style as an image of its own and says why a refused one is not shown', async () => {
    const words = 'Image not shown: at 12,000 × 12,000 pixels it is larger than a mail may show.';
    const asked: string[] = [];
    fake().reply('fetch_remote_image', ({ url }: { url: string }) => {
      asked.push(url);
      const name = url.slice(-5, -4);
      if (name === 'z')
        return {
          mimeType: '',
          src: '',
          bytes: 9,
          decodedBytes: 0,
          failure: words,
          placeholder: words,
        };
      return { mimeType: 'image/png', src: `mail-image:${name}`, bytes: 1, decodedBytes: 4 };
    });
    const style =
      'background:url(https://x.example/a.png), url(https://x.example/z.png), url("https://x.example/b.png")';
    const { html } = deferEmailImages(
      `<div id="s" style='${style}'></div><img id="big" src="https://x.example/z.png">`,
    );
    const doc = parse(html);
    await resolveDeferredImages(doc);
    expect(asked.sort()).toEqual([
      'https://x.example/a.png',
      'https://x.example/b.png',
      'https://x.example/z.png',
      'https://x.example/z.png',
    ]);
    const styled = doc.getElementById('s')!;
    expect(styled.getAttribute('style')).toBe(
      'background:url(mail-image:a), url(https://x.example/z.png), url("mail-image:b")',
    );
    expect(styled.getAttribute('title')).toBe(words);
    const big = doc.getElementById('big')!;
    expect(big.getAttribute('src')).toBe(transparentPixel);
    expect([big.getAttribute('title'), big.getAttribute('alt')]).toEqual([words, words]);
  });

  it('downloads an inline image once and then serves it from the cache', async () => {
    const { html } = deferEmailImages('<img id="t" src="cid:logo@x">', pending);
    let downloads = 0;
    const download = async () => {
      downloads++;
      return 'R0lG';
    };
    for (let i = 0; i < 2; i++) {
      const doc = parse(html);
      await resolveDeferredImages(doc, { downloadAttachment: download });
      expect(doc.getElementById('t')!.getAttribute('src')).toBe('data:image/gif;base64,R0lG');
    }
    expect(downloads).toBe(1);
  });
});
