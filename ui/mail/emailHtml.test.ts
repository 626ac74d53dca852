import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { emailFrameDocument, sanitizeEmailHtml, stripDocumentWrapper } from './emailHtml';
import bridgeScript from './email-link-bridge.js?raw';

const parse = (html: string) => new DOMParser().parseFromString(html, 'text/html');

describe('sanitizeEmailHtml', () => {
  it.each([
    ['script', '<p>a</p><script>alert(1)</script>', 'script'],
    [
      'form and its fields',
      '<form action="x"><input name="a"><select></select><textarea></textarea><button>b</button></form>',
      'form, input, select, textarea, button',
    ],
    [
      'frames and plug-ins',
      '<iframe src="https://x"></iframe><object data="x"></object><embed src="x">',
      'iframe, object, embed',
    ],
    ['a base element', '<base href="https://evil.example/"><a href="x">l</a>', 'base'],
  ])('drops %s', (_what, html, selector) => {
    expect(parse(sanitizeEmailHtml(html)).querySelectorAll(selector)).toHaveLength(0);
  });

  it('drops handlers, autofocus and dangerous link schemes', () => {
    const out = parse(
      sanitizeEmailHtml(
        '<img id="i" src="x.png" onerror="alert(1)" onload="x()"><div id="d" autofocus onclick="x()" onpointerdown="y()">t</div>' +
          '<a id="j" href="javascript:alert(1)">j</a><a id="h" href="data:text/html,<script>x</script>">h</a><a id="ok" href="https://example.com">ok</a>',
      ),
    );
    expect(out.getElementById('i')!.getAttributeNames()).toEqual(['id', 'src']);
    expect(out.getElementById('d')!.getAttributeNames()).toEqual(['id']);
    expect(out.getElementById('j')!.hasAttribute('href')).toBe(false);
    expect(out.getElementById('h')!.hasAttribute('href')).toBe(false);
    expect(out.getElementById('ok')!.getAttribute('href')).toBe('https://example.com');
  });

  it('keeps data images, a data-image background, deferral marks and a leading style', () => {
    const pixel = 'data:image/png;base64,iVBORw0KGgo=';
    const out = sanitizeEmailHtml(
      `<style>p { color: red }</style><img id="i" src="${pixel}" data-tlm-remote="https://x/y.png">` +
        `<table><tr><td id="bg" background="${pixel}">a</td><td id="bad" background="data:text/html,x">b</td></tr></table>`,
    );
    const doc = parse(`<body>${out}</body>`);
    expect(out.startsWith('<style>p { color: red }</style>')).toBe(true);
    expect(doc.getElementById('i')!.getAttribute('src')).toBe(pixel);
    expect(doc.getElementById('i')!.getAttribute('data-tlm-remote')).toBe('https://x/y.png');
    expect(doc.getElementById('bg')!.getAttribute('background')).toBe(pixel);
    expect(doc.getElementById('bad')!.hasAttribute('background')).toBe(false);
  });
});

describe('stripDocumentWrapper', () => {
  it('removes the doctype and the html, head and body tags but not header or their content', () => {
    expect(
      stripDocumentWrapper(
        '<!DOCTYPE html><HTML lang="en"><head><title>T</title></head><BODY class="x"><header>h</header><p>b</p></body></html>',
      ),
    ).toBe('<title>T</title><header>h</header><p>b</p>');
  });

  it.each([
    ['drops imports', '<style>@import url("https://x/a.css");p{}</style>', '<style>p{}</style>'],
    [
      'adds font-display to a block ending with a semicolon',
      '<style>@font-face { font-family: A; }</style>',
      '<style>@font-face { font-family: A; font-display: swap; }</style>',
    ],
    [
      'keeps the last declaration of a block without one',
      '<style>@font-face{src:url(a.woff)}</style>',
      '<style>@font-face{src:url(a.woff); font-display: swap; }</style>',
    ],
  ])('inside style elements %s', (_what, html, expected) => {
    expect(stripDocumentWrapper(html)).toBe(expected);
  });
});

describe('emailFrameDocument', () => {
  it('opens its head with its own policy and ends its body with the exact bridge', () => {
    const doc = parse(emailFrameDocument('<p>mail</p>'));
    const policy = doc.head.firstElementChild!;
    expect(policy.getAttribute('http-equiv')).toBe('Content-Security-Policy');
    const scripts = doc.querySelectorAll('script');
    expect(scripts).toHaveLength(1);
    expect(scripts[0].textContent).toBe(bridgeScript);
    // The one script allowed is the bridge as it stands in the document, by its hash.
    const hash = createHash('sha256').update(scripts[0].textContent!).digest('base64');
    expect(policy.getAttribute('content')!.split('; ')).toEqual([
      "default-src 'none'",
      `script-src 'sha256-${hash}'`,
      "style-src 'unsafe-inline'",
      'img-src data: blob: mail-image:',
      'font-src data:',
      "media-src 'none'",
      "base-uri 'none'",
      "form-action 'none'",
    ]);
    expect(doc.body.lastElementChild).toBe(scripts[0]);
    expect(doc.body.getAttribute('style')).toBe('height: auto !important;');
  });
});
