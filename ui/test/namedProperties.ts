// jsdom gives a document no named properties; browsers do, and that is how a mail replaces a
// document's or a form's own methods and getters (`<form name=querySelectorAll>`,
// `<form><input name=getAttribute></form>`). While installed, every document DOMParser makes gets
// them the way browsers give them: the document shows its named embed, form, iframe, img and
// object elements (objects, and imgs that also have a name, by id as well), and each form shows
// its controls and images by id and by name, over whatever the prototypes define.
import { afterEach, beforeEach } from 'vitest';

const documentNamed = 'embed[name], form[name], iframe[name], img[name], object[name]';
const documentById = 'object[id], img[id][name]';
const formNamed = 'button, fieldset, input, object, output, select, textarea, img';

function expose(target: object, name: string | null, element: Element) {
  if (!name || Object.prototype.hasOwnProperty.call(target, name)) return;
  Object.defineProperty(target, name, { configurable: true, get: () => element });
}

function exposeNamedElements(doc: Document) {
  const named = Array.from(doc.querySelectorAll(documentNamed));
  const byId = Array.from(doc.querySelectorAll(documentById));
  const forms = Array.from(doc.querySelectorAll('form'), (form) => ({
    form,
    controls: Array.from(form.querySelectorAll(formNamed)),
  }));
  for (const element of named) expose(doc, element.getAttribute('name'), element);
  for (const element of byId) expose(doc, element.getAttribute('id'), element);
  for (const { form, controls } of forms) {
    for (const control of controls) {
      expose(form, control.getAttribute('id'), control);
      expose(form, control.getAttribute('name'), control);
    }
  }
}

// For every test of the calling file.
export function useBrowserNamedProperties(): void {
  const original = DOMParser.prototype.parseFromString;
  beforeEach(() => {
    DOMParser.prototype.parseFromString = function (
      this: DOMParser,
      text: string,
      type: DOMParserSupportedType,
    ) {
      const doc = original.call(this, text, type);
      exposeNamedElements(doc);
      return doc;
    };
  });
  afterEach(() => {
    DOMParser.prototype.parseFromString = original;
  });
}
