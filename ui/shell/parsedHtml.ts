// Reading and editing a document parsed from mail. Such a document is the mail's: a
// `<form name=querySelectorAll>` replaces `doc.querySelectorAll`, an `<img name=body>` replaces
// `doc.body`, and an `<input name=getAttribute>` inside a form replaces that form's
// `getAttribute`. Everything here goes through the DOM prototypes' own methods and getters, which
// no element of the document can rename; they also work on a frame's document, whose prototypes
// are another window's.

const documentNode = 9;

// The prototype's own getter (or setter) of a property, looked up once on first use: the page's
// modules are also loaded where there is no DOM.
function accessor<V>(proto: () => object, name: string, kind: 'get' | 'set' = 'get') {
  let found: ((this: unknown, value?: unknown) => V) | undefined;
  return (): ((this: unknown, value?: unknown) => V) => {
    if (found) return found;
    const own = Object.getOwnPropertyDescriptor(proto(), name)?.[kind];
    if (!own) throw new Error(`The DOM has no ${kind}ter for ${name}`);
    found = own as (this: unknown, value?: unknown) => V;
    return found;
  };
}

const nodeTypeGetter = accessor<number>(() => Node.prototype, 'nodeType');
const textContentGetter = accessor<string | null>(() => Node.prototype, 'textContent');
const nodeValueGetter = accessor<string | null>(() => Node.prototype, 'nodeValue');
const nodeValueSetter = accessor<void>(() => Node.prototype, 'nodeValue', 'set');
const parentElementGetter = accessor<Element | null>(() => Node.prototype, 'parentElement');
const documentElementGetter = accessor<Element | null>(() => Document.prototype, 'documentElement');
const outerHtmlGetter = accessor<string>(() => Element.prototype, 'outerHTML');
const firstChildGetter = accessor<Node | null>(() => Node.prototype, 'firstChild');
const nextSiblingGetter = accessor<Node | null>(() => Node.prototype, 'nextSibling');
const localNameGetter = accessor<string>(() => Element.prototype, 'localName');

const nodeType = (node: Node): number => nodeTypeGetter().call(node);

// A detached, inert document of `html`: nothing in it loads or runs.
export function parseHtmlDocument(html: string): Document {
  return new DOMParser().parseFromString(html, 'text/html');
}

// Every element under `root` (a document or an element) matching `selector`, in document order,
// as a list that later edits of the tree do not change.
export function queryAll(root: Document | Element, selector: string): Element[] {
  const proto = nodeType(root) === documentNode ? Document.prototype : Element.prototype;
  return Array.from(proto.querySelectorAll.call(root, selector) as NodeListOf<Element>);
}

export function rootElementOf(doc: Document): Element | null {
  return documentElementGetter().call(doc);
}

export function getAttr(element: Element, name: string): string | null {
  return Element.prototype.getAttribute.call(element, name);
}

export function hasAttr(element: Element, name: string): boolean {
  return Element.prototype.hasAttribute.call(element, name);
}

export function setAttr(element: Element, name: string, value: string): void {
  Element.prototype.setAttribute.call(element, name, value);
}

export function removeAttr(element: Element, name: string): void {
  Element.prototype.removeAttribute.call(element, name);
}

export function attrNames(element: Element): string[] {
  return Element.prototype.getAttributeNames.call(element);
}

export function nodeTypeOf(node: Node): number {
  return nodeType(node);
}

export function firstChildOf(node: Node): Node | null {
  return firstChildGetter().call(node);
}

export function nextSiblingOf(node: Node): Node | null {
  return nextSiblingGetter().call(node);
}

// The element's tag name in lower case, as the HTML parser wrote it.
export function localNameOf(element: Node): string {
  return localNameGetter().call(element);
}

export function textOf(node: Node): string {
  return textContentGetter().call(node) ?? '';
}

export function nodeValueOf(node: Node): string {
  return nodeValueGetter().call(node) ?? '';
}

export function setNodeValue(node: Node, value: string): void {
  nodeValueSetter().call(node, value);
}

export function parentElementOf(node: Node): Element | null {
  return parentElementGetter().call(node);
}

export function closestOf(element: Element, selector: string): Element | null {
  return Element.prototype.closest.call(element, selector);
}

export function removeElement(element: Element): void {
  Element.prototype.remove.call(element);
}

export function appendText(element: Element, text: string): void {
  Element.prototype.append.call(element, text);
}

export function replaceWithText(element: Element, text: string): void {
  Element.prototype.replaceWith.call(element, text);
}

export function outerHtmlOf(element: Element): string {
  return outerHtmlGetter().call(element);
}

// The text nodes under `root`, in document order.
export function textNodesOf(doc: Document, root: Node): Node[] {
  const walker = Document.prototype.createTreeWalker.call(doc, root, NodeFilter.SHOW_TEXT);
  const nodes: Node[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node);
  return nodes;
}
