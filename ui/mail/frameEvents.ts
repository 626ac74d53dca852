// What the mail frame hears from its document: keys, clicks, the link under the pointer or focus,
// and the link bridge's messages.
import { useEffect, type RefObject } from 'react';
import { acceptEmailLinkMessage, openEmailLink } from './emailLinkBridge';
import { fixLightText, frameShortcutKeys, type MeasureCause } from './frameHelpers';
import { activatesFocused, isTypingTarget, metaHeld, trackSuper } from '../shell/keys';

const linkTextLimit = 2_000;

// The URL a link in the mail goes to, as the bridge would open it: the link's resolved address,
// not its text. HTML anchors, SVG anchors (lower-case `a`) and image-map areas all open.
function linkTarget(node: EventTarget | null): string | null {
  for (let at = node as Element | null; at?.nodeName; at = at.parentElement) {
    if (!/^(a|area)$/i.test(at.nodeName)) continue;
    const href = at.getAttribute('href') || at.getAttribute('xlink:href');
    if (!href) return null;
    try {
      return new URL(href, at.ownerDocument.baseURI).href.slice(0, linkTextLimit);
    } catch {
      return null;
    }
  }
  return null;
}

// A key pressed inside the mail. The review panel takes its own keys by name; elsewhere the page
// hears the press as one made outside the mail, so the reader's keys and the frame's still work.
// Enter or Space on a focused link is the link's, which opens it as a click does.
export function passFrameKey(event: KeyboardEvent, onShortcut?: (key: string) => void): void {
  if (isTypingTarget(event.target) || event.altKey || activatesFocused(event)) return;
  if (onShortcut) {
    const key = typeof event.key === 'string' ? event.key.toLowerCase() : '';
    if (metaHeld(event) || !frameShortcutKeys.has(key)) return;
    event.preventDefault();
    onShortcut(key);
    return;
  }
  const { key, code, ctrlKey, metaKey, shiftKey } = event;
  const passed = new KeyboardEvent('keydown', {
    key,
    code,
    ctrlKey,
    metaKey,
    shiftKey,
    cancelable: true,
  });
  window.dispatchEvent(passed);
  if (passed.defaultPrevented) event.preventDefault();
}

export interface FrameListeners {
  onKeyDown: (event: KeyboardEvent) => void;
  setHoveredLink: (url: string | null) => void;
  setFocusedLink: (url: string | null) => void;
  measure: (cause: MeasureCause) => void;
}

// Readies a document that just loaded in the frame: its text, focus, keys, links and height.
export function attachFrameDocument(
  doc: Document,
  frameWindow: Window | null,
  { onKeyDown, setHoveredLink, setFocusedLink, measure }: FrameListeners,
): void {
  fixLightText(doc);
  doc.documentElement.tabIndex = -1;
  doc.body.tabIndex = -1;
  if (frameWindow) trackSuper(frameWindow);
  doc.addEventListener('pointerdown', () => frameWindow?.focus(), true);
  doc.addEventListener('keydown', onKeyDown, true);
  doc.addEventListener('mouseover', (event) => setHoveredLink(linkTarget(event.target)));
  doc.addEventListener('mouseout', (event) => setHoveredLink(linkTarget(event.relatedTarget)));
  doc.addEventListener('focusin', (event) => setFocusedLink(linkTarget(event.target)));
  doc.addEventListener('focusout', (event) => setFocusedLink(linkTarget(event.relatedTarget)));
  for (const img of doc.querySelectorAll('img')) {
    img.addEventListener('load', () => measure('image'));
  }
  const frameGlobals = frameWindow as (Window & typeof globalThis) | null;
  const Observer = frameGlobals?.ResizeObserver ?? window.ResizeObserver;
  if (Observer) new Observer(() => measure('resize')).observe(doc.body);
}

// A link the bridge in the frame reports clicked opens in the browser.
export function useEmailLinkMessages(frameRef: RefObject<HTMLIFrameElement | null>): void {
  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const url = acceptEmailLinkMessage(event, frameRef.current?.contentWindow);
      if (url !== undefined) openEmailLink(url);
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, [frameRef]);
}
