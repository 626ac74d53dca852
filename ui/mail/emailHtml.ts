// From a mail's HTML body to the text of the document its frame shows: the mail's own document
// wrapper goes, the sanitiser keeps only what is safe, and a fixed light document holds the result
// with the link bridge at its end.
import DOMPurify from 'dompurify';
import emailLinkBridgeScript from './email-link-bridge.js?raw';
import emailLinkBridgeHash from './email-link-bridge.js?csp-hash';

export { emailLinkBridgeScript };

const forbiddenTags = [
  'base',
  'button',
  'embed',
  'form',
  'iframe',
  'input',
  'object',
  'script',
  'select',
  'textarea',
];

const handlerNames =
  'abort animationend animationiteration animationstart auxclick beforeinput beforematch ' +
  'beforetoggle blur cancel canplay canplaythrough change click close contextlost contextmenu ' +
  'contextrestored copy cuechange cut dblclick drag dragend dragenter dragleave dragover ' +
  'dragstart drop durationchange emptied ended error focus formdata fullscreenchange ' +
  'fullscreenerror gotpointercapture input invalid keydown keypress keyup load loadeddata ' +
  'loadedmetadata loadstart lostpointercapture mousedown mouseenter mouseleave mousemove ' +
  'mouseout mouseover mouseup paste pause play playing pointercancel pointerdown pointerenter ' +
  'pointerleave pointermove pointerout pointerover pointerup progress ratechange reset resize ' +
  'scroll scrollend securitypolicyviolation seeked seeking select selectionchange selectstart ' +
  'slotchange stalled submit suspend timeupdate toggle transitioncancel transitionend ' +
  'transitionrun transitionstart volumechange waiting webkitanimationend ' +
  'webkitanimationiteration webkitanimationstart webkittransitionend wheel';

const forbiddenAttributes = [
  'autofocus',
  'formaction',
  ...handlerNames.split(' ').map((name) => `on${name}`),
];

// Our own instance, so the hook below never applies to another use of the sanitiser.
const purifier = DOMPurify(window);
purifier.addHook('uponSanitizeAttribute', (_node, data) => {
  // A cached background image arrives as a data: URL, which the sanitiser drops from this
  // attribute; only images pass, never a data: document.
  if (data.attrName === 'background' && /^data:image\//i.test(data.attrValue.trim())) {
    data.forceKeepAttr = true;
  }
});

export function sanitizeEmailHtml(html: string): string {
  return purifier.sanitize(html, {
    USE_PROFILES: { html: true, svg: true, mathMl: true },
    FORBID_TAGS: forbiddenTags,
    FORBID_ATTR: forbiddenAttributes,
    WHOLE_DOCUMENT: false,
    RETURN_TRUSTED_TYPE: false,
    // Without it the parser puts a leading <style> in the head, and the mail loses its styles.
    FORCE_BODY: true,
  });
}

// A Gmail draft's HTML as the editor may take it. The editor parses what it is given as a whole
// document and reads that document through properties an element of the mail can replace; the
// sanitiser's tree names none of them.
export function draftHtmlForEditor(html: string): string {
  return html === '' ? '' : sanitizeEmailHtml(stripDocumentWrapper(html));
}

function editStyleText(css: string): string {
  return css
    .replace(/@import[^;]*;/gi, '')
    .replace(/(@font-face\s*\{)([^}]*)\}/gi, (_match, open: string, body: string) => {
      const separator = /;\s*$/.test(body) || body.trim() === '' ? '' : ';';
      return `${open}${body.trimEnd()}${separator} font-display: swap; }`;
    });
}

export function stripDocumentWrapper(html: string): string {
  return html
    .replace(/<!doctype[^>]*>/i, '')
    .replace(/<\/?(?:html|head|body)(?=[\s/>])[^>]*>/gi, '')
    .replace(
      /(<style\b[^>]*>)([\s\S]*?)(<\/style\s*>)/gi,
      (_match, open: string, css: string, close: string) => `${open}${editStyleText(css)}${close}`,
    );
}

// The frame's own policy comes first, before anything of the mail. Policies add up, so the page's
// (which lets images load from any https origin and runs any script of our origin) is narrowed
// here: the link bridge is the one script that runs, images show only from bytes already on the
// page or from the core's cache of those it fetched (mail-image:), and nothing else loads.
const framePolicy =
  '<meta http-equiv="Content-Security-Policy" content="' +
  [
    "default-src 'none'",
    `script-src ${emailLinkBridgeHash}`,
    "style-src 'unsafe-inline'",
    'img-src data: blob: mail-image:',
    'font-src data:',
    "media-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ') +
  '">';

const frameStyle = [
  ':root { color-scheme: light only; }',
  'html, body { margin: 0; padding: 0; background: white !important; color: #1a1a1a; ' +
    'font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", system-ui, sans-serif; ' +
    'font-size: 14px; line-height: 1.6; -webkit-font-smoothing: antialiased; ' +
    'overflow-wrap: break-word; max-width: 100%; overflow-x: hidden; }',
  'body:not(:has(> table[width])):not(:has(> table[align])) { padding: 12px 16px; box-sizing: border-box; }',
  'table[align="center"] { margin-left: auto; margin-right: auto; }',
  'table[width] { max-width: 100% !important; }',
  'img { max-width: 100%; height: auto; }',
  'img[width="1"], img[height="1"], img[width="0"], img[height="0"] { display: none !important; }',
].join('\n');

export function emailFrameDocument(sanitizedHtml: string): string {
  return (
    '<!DOCTYPE html><html style="color-scheme: light only; height: auto !important;"><head>' +
    framePolicy +
    '<meta charset="utf-8">' +
    '<meta name="viewport" content="width=device-width, initial-scale=1">' +
    '<meta name="color-scheme" content="light only">' +
    '<meta name="supported-color-schemes" content="light only">' +
    `<style>${frameStyle}</style></head>` +
    `<body style="height: auto !important;">${sanitizedHtml}<script>${emailLinkBridgeScript}</script></body></html>`
  );
}
