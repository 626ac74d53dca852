// Reading and editing a document parsed from mail. Such a document is the mail's: a
// `<form name=querySelectorAll>` replaces `doc.querySelectorAll`, an `<img name=body>` replaces
// `doc.body`, and an `<input name=getAttribute>` inside a form replaces that form's
// `getAttribute`. Everything here goes through the DOM prototypes' own methods and getters, which
// no element of the document can rename; they also work on a frame's document, whose prototypes
// are another window's.

const documentNode = 9;

// The prototype's own getter of a property, looked up once on first use: the page's modules are
// also loaded where there is no DOM.
function accessor<V>(proto: () => object, name: string) {
  let found: ((this: unknown) => V) | undefined;
  return (): ((this: unknown) => V) => {
    if (found) return found;
    const own = Object.getOwnPropertyDescriptor(proto(), name)?.get;
    if (!own) throw new Error(`The DOM has no getter for ${name}`);
    found = own as (this: unknown) => V;
    return found;
  };
}

const nodeTypeGetter = accessor<number>(() => Node.prototype, 'nodeType');
const textContentGetter = accessor<string | null>(() => Node.prototype, 'textContent');
const nodeValueGetter = accessor<string | null>(() => Node.prototype, 'nodeValue');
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

export function outerHtmlOf(element: Element): string {
  return outerHtmlGetter().call(element);
}
