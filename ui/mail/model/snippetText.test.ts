import { describe, expect, it } from 'vitest';
import { snippetText } from './text';

describe('Gmail snippets read as text', () => {
  it.each([
    ['timing issue &amp; is fixed &lt;really&gt;', 'timing issue & is fixed <really>'],
    ['&lt;b&gt;bold&lt;/b&gt; stays markup text', '<b>bold</b> stays markup text'],
    ['&quot;quoted&quot; and it&#39;s', '"quoted" and it\'s'],
    ['&#x20AC;5 and &#8364;6 and &#X1F600;', '€5 and €6 and 😀'],
    ['a&nbsp;b', 'a\u00a0b'],
    // Decoded once: an escaped reference is text, not a second reference.
    ['&amp;lt; is how one writes &lt;', '&lt; is how one writes <'],
    ['AT&T and &unknown; and & alone', 'AT&T and &unknown; and & alone'],
    ['&valueOf; &constructor; &toString;', '&valueOf; &constructor; &toString;'],
    ['&#0; &#xD800; &#x110000;', '\ufffd \ufffd \ufffd'],
    ['&amp without its semicolon', '&amp without its semicolon'],
    ['', ''],
  ])('%j reads %j', (snippet, text) => expect(snippetText(snippet)).toBe(text));
});
