import { describe, expect, it, vi } from 'vitest';
import { htmlToText } from './htmlToText';
import { escapeHtml, paragraphsFromLines } from './text';

describe('htmlToText', () => {
  it.each([
    ['bullet items', '<ul><li><p>one</p></li><li><p>two</p></li></ul>', '- one\n- two'],
    ['numbered items', '<ol><li>a</li><li>b</li><li>c</li></ol>', '1. a\n2. b\n3. c'],
    ['a numbered list with a start', '<ol start="4"><li>a</li><li>b</li></ol>', '4. a\n5. b'],
    [
      'numbering goes on after a nested list',
      '<ol><li>a<ol><li>x</li><li>y</li></ol></li><li>b</li></ol>',
      '1. a\n   1. x\n   2. y\n2. b',
    ],
    [
      'nested bullets, indented under their item',
      '<ul><li><p>a</p><ul><li><p>b</p><ul><li><p>c</p></li></ul></li></ul></li><li><p>d</p></li></ul>',
      '- a\n  - b\n    - c\n- d',
    ],
    [
      'an item of two lines and an item of two paragraphs',
      '<ul><li>first<br>second</li><li><p>third</p><p>fourth</p></li></ul>',
      '- first\n  second\n- third\n  fourth',
    ],
    [
      'a list between paragraphs',
      '<p>Before</p><ul><li>x</li></ul><p>After</p>',
      'Before\n\n- x\n\nAfter',
    ],
    [
      'a link',
      '<p>See <a href="https://example.org/menu">the menu</a>.</p>',
      'See the menu <https://example.org/menu>.',
    ],
    [
      'a link whose text is its url',
      '<p><a href="https://example.org/">https://example.org/</a></p>',
      'https://example.org/',
    ],
    [
      'a link whose text is its url less the scheme',
      '<a href="https://example.org/x">example.org/x</a>',
      'example.org/x',
    ],
    [
      'mailto links',
      '<a href="mailto:bob@example.com">bob@example.com</a>, <a href="mailto:bob@example.com">Write to Bob</a>',
      'bob@example.com, Write to Bob <bob@example.com>',
    ],
    [
      'a link with no text',
      '<a href="https://x.example/"><img src="x.png"></a>',
      'https://x.example/',
    ],
    [
      'a link that is not a web or mail link',
      '<a href="javascript:alert(1)">click</a> <a>bare</a>',
      'click bare',
    ],
    [
      'empty paragraphs and breaks never pile up blank lines',
      '<p>a</p><p></p><p><br></p><p></p><div><br></div><p><br><br></p><p>b</p>',
      'a\n\nb',
    ],
    ['line breaks are kept', '<p>a<br>b<br><br>c</p>', 'a\nb\n\nc'],
    [
      'line-per-div mail',
      '<div>one</div><div>two</div><div><br></div><div>three</div>',
      'one\ntwo\n\nthree',
    ],
    [
      'a quote',
      '<p>Hi</p><blockquote><p>q1</p><p>q2</p><blockquote><p>older</p></blockquote></blockquote><p>Bye</p>',
      'Hi\n\n> q1\n>\n> q2\n>\n> > older\n\nBye',
    ],
    [
      'preformatted text as it is',
      '<pre>  indented\n\n\n  code</pre><p>x</p>',
      '  indented\n\n\n  code\n\nx',
    ],
    [
      'blanks collapse, entities and no-break spaces read as characters',
      '<p>  a \n  <b>b</b>&nbsp;&amp;   c  </p>',
      'a b & c',
    ],
    [
      'headings and tables',
      '<h1>Title</h1><table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>',
      'Title\n\na b\nc',
    ],
    [
      'what a reader never sees',
      '<head><title>T</title><style>p{}</style></head><script>x()</script><template>t</template><p>z</p>',
      'z',
    ],
    [
      'what the editor writes',
      '<p>Hi Bob,</p><p>Please:</p><ol><li><p>Read <a target="_blank" rel="noopener noreferrer nofollow" ' +
        'href="https://x.example/doc">the doc</a></p></li><li><p>Reply</p></li></ol><p>Thanks</p>',
      'Hi Bob,\n\nPlease:\n\n1. Read the doc <https://x.example/doc>\n2. Reply\n\nThanks',
    ],
    ['nothing', '', ''],
  ])('%s', (_name, html, text) => expect(htmlToText(html)).toBe(text));

  // jsdom does not let a named form control or image stand in for a property, as WebKit does:
  // every element and the document get the decoy as an own property here.
  it.each([
    'firstChild',
    'nextSibling',
    'nodeType',
    'nodeValue',
    'localName',
    'textContent',
    'documentElement',
    'getAttribute',
  ])('reads a mail whose elements and controls are named %s', (name) => {
    const parse = DOMParser.prototype.parseFromString;
    const spy = vi.spyOn(DOMParser.prototype, 'parseFromString').mockImplementation(function (
      this: DOMParser,
      source,
      type,
    ) {
      const doc = parse.call(this, source, type);
      const decoy = doc.createElement('img');
      for (const target of [doc, ...Array.from(doc.querySelectorAll('*'))])
        Object.defineProperty(target, name, { value: decoy, configurable: true });
      return doc;
    });
    const html =
      `<img name="${name}"><form name="${name}" id="${name}">` +
      `<input name="${name}"><p>in <a href="https://x.example/">a form</a></p></form>` +
      `<img name="${name}"><p>after</p>`;
    try {
      expect(htmlToText(html)).toBe('in a form <https://x.example/>\n\nafter');
    } finally {
      spy.mockRestore();
    }
  });

  it('gives back the lines of a plain-text body shown in the editor', () => {
    const text = 'Hi,\n\nline one\nline two\n\n\n\nBye & <see you>';
    expect(htmlToText(paragraphsFromLines(text.split('\n').map(escapeHtml)))).toBe(
      'Hi,\n\nline one\nline two\n\nBye & <see you>',
    );
  });
});
