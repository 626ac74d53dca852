// The plain-text form of an HTML body: what the HTML says, as a plain-text reader expects it.
// Bullet items are "- item", numbered items "1. item" (nested lists indented under their item),
// a link "text <url>" (the url alone when the text already is it), a quote "> " lines, one blank
// line between blocks and line breaks kept. The HTML may be a hostile mail's: it is parsed, never
// matched with a pattern, and read only through the DOM prototypes' own getters, so an element
// named "firstChild" or "documentElement" cannot stand in for what the walk reads.

import {
  firstChildOf as firstChild,
  getAttr,
  localNameOf as localName,
  nextSiblingOf as nextSibling,
  nodeTypeOf as nodeType,
  nodeValueOf as nodeValue,
  parseHtmlDocument,
  rootElementOf,
  textOf as textContent,
} from '../../shell/parsedHtml';

// Elements whose text is never part of what a reader sees.
const unseen = new Set(['head', 'style', 'script', 'template', 'noscript']);

// Blocks set off by a blank line, and blocks that only start a new line.
const paragraphBlocks = new Set([
  ...['p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'blockquote', 'pre', 'table', 'hr'],
  ...['ul', 'ol', 'dl', 'figure'],
]);
const lineBlocks = new Set([
  ...['div', 'li', 'tr', 'dt', 'dd', 'section', 'article', 'header', 'footer', 'nav', 'main'],
  ...['aside', 'address', 'center', 'form', 'fieldset', 'caption', 'figcaption', 'details'],
  'summary',
]);

const htmlBlank = /[ \t\n\f\r]+/g;

interface Prefix {
  first: string;
  rest: string;
  used: boolean;
}

// Collects lines. A block asks for one or two line ends before what follows; they are written
// only when text follows, so blocks never pile up blank lines.
class TextWriter {
  private readonly lines: string[] = [];
  private line: string | null = null;
  private linePrefix = '';
  private pending = 0;
  readonly prefixes: Prefix[] = [];
  preformatted = 0;

  block(lineEnds: 1 | 2): void {
    this.pending = Math.max(this.pending, lineEnds);
  }

  text(text: string): void {
    if (text === '') return;
    const blank = this.preformatted === 0 && text === ' ';
    if (blank && (this.line === null || this.pending > 0 || this.line === '')) return;
    this.startLine();
    if (
      this.preformatted === 0 &&
      text.startsWith(' ') &&
      (this.line === '' || this.line!.endsWith(' '))
    )
      text = text.slice(1);
    this.line += text;
  }

  lineBreak(): void {
    this.startLine();
    this.endLine();
  }

  result(): string {
    if (this.line !== null) this.endLine();
    const lines = this.lines;
    let start = 0;
    let end = lines.length;
    while (start < end && lines[start] === '') start++;
    while (end > start && lines[end - 1] === '') end--;
    return lines.slice(start, end).join('\n');
  }

  private startLine(): void {
    if (this.line !== null && this.pending === 0) return;
    if (this.line !== null) this.endLine();
    if (this.pending === 2 && this.lines.length > 0) {
      const kept = this.prefixes.filter((prefix) => prefix.used);
      this.push(kept.map((prefix) => prefix.rest).join(''), '');
    }
    this.pending = 0;
    this.linePrefix = this.prefixes
      .map((prefix) => {
        const text = prefix.used ? prefix.rest : prefix.first;
        prefix.used = true;
        return text;
      })
      .join('');
    this.line = '';
  }

  private endLine(): void {
    this.push(this.linePrefix, this.line ?? '');
    this.line = null;
  }

  private push(prefix: string, content: string): void {
    const blank = content.replace(/\u00a0/g, ' ').trim() === '';
    const last = this.lines.length > 0 ? this.lines[this.lines.length - 1] : undefined;
    if (blank && this.preformatted === 0 && last !== undefined && /^[> ]*$/.test(last)) return;
    this.lines.push(`${prefix}${content}`.replace(/\u00a0/g, ' ').replace(/[ \t]+$/, ''));
  }
}

// The target shown for a link: web and mail links only (a mailto: as its address).
function linkTarget(href: string | null): string | null {
  if (href === null) return null;
  const url = href.trim().replace(/[\t\n\r]/g, '');
  if (/^mailto:/i.test(url)) return url.slice('mailto:'.length);
  if (/^(https?|ftp):/i.test(url)) return url.replace(/ /g, '%20');
  return null;
}

const bareTarget = (text: string) => text.replace(/^(https?:\/\/|mailto:)/i, '').replace(/\/$/, '');

class Walk {
  readonly out = new TextWriter();

  node(node: Node): void {
    const type = nodeType(node);
    if (type === 3) this.textNode(nodeValue(node));
    else if (type === 1) this.element(node);
  }

  private children(node: Node): void {
    for (let child = firstChild(node); child; child = nextSibling(child)) this.node(child);
  }

  private textNode(value: string): void {
    if (this.out.preformatted === 0) {
      this.out.text(value.replace(htmlBlank, ' '));
      return;
    }
    value.split(/\r\n|\r|\n/).forEach((line, i) => {
      if (i > 0) this.out.lineBreak();
      this.out.text(line);
    });
  }

  private element(element: Node): void {
    const name = localName(element);
    if (unseen.has(name)) return;
    if (name === 'br') return this.out.lineBreak();
    if (name === 'a') return this.link(element);
    if (name === 'ul' || name === 'ol') return this.list(element, name === 'ol');
    if (name === 'td' || name === 'th') this.out.text(' ');
    const lineEnds = this.lineEnds(element, name);
    if (lineEnds) this.out.block(lineEnds);
    if (name === 'blockquote') this.out.prefixes.push({ first: '> ', rest: '> ', used: false });
    if (name === 'pre') this.out.preformatted++;
    this.children(element);
    if (name === 'pre') this.out.preformatted--;
    if (name === 'blockquote') this.out.prefixes.pop();
    if (lineEnds) this.out.block(lineEnds);
  }

  private lineEnds(element: Node, name: string): 1 | 2 | 0 {
    if (paragraphBlocks.has(name)) return this.insideItem(element) ? 1 : 2;
    return lineBlocks.has(name) ? 1 : 0;
  }

  // A paragraph or list that is part of a list item keeps the list tight.
  private insideItem(element: Node): boolean {
    const name = localName(element);
    return (
      (name === 'p' || name === 'ul' || name === 'ol') &&
      this.out.prefixes.some((prefix) => prefix.rest.trim() === '')
    );
  }

  private list(element: Node, numbered: boolean): void {
    const lineEnds = this.insideItem(element) ? 1 : 2;
    this.out.block(lineEnds);
    const start = Number.parseInt(getAttr(element as Element, 'start') ?? '', 10);
    let number = Number.isFinite(start) ? start : 1;
    for (let child = firstChild(element); child; child = nextSibling(child)) {
      if (nodeType(child) !== 1 || localName(child) !== 'li') {
        this.node(child);
        continue;
      }
      const marker = numbered ? `${number++}. ` : '- ';
      this.out.block(1);
      this.out.prefixes.push({ first: marker, rest: ' '.repeat(marker.length), used: false });
      this.children(child);
      this.out.prefixes.pop();
      this.out.block(1);
    }
    this.out.block(lineEnds);
  }

  private link(element: Node): void {
    this.children(element);
    const target = linkTarget(getAttr(element as Element, 'href'));
    if (target === null) return;
    const text = textContent(element).replace(htmlBlank, ' ').trim();
    if (text === '') this.out.text(target);
    else if (bareTarget(text) !== bareTarget(target)) this.out.text(` <${target}>`);
  }
}

export function htmlToText(html: string): string {
  const doc = parseHtmlDocument(html);
  const root = rootElementOf(doc);
  if (!root) return '';
  const walk = new Walk();
  walk.node(root);
  return walk.out.result();
}
