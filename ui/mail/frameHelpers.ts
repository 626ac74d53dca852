// What the mail frame does inside its document: the height it reports, dark text where a mail
// wrote light text on a light ground, and which keys it keeps from the web view.
import { reviewPanelKeys } from '../shell/keymaps';

// The review panel is the one view that takes keys from inside the mail it shows.
export const frameShortcutKeys: ReadonlySet<string> = new Set(
  reviewPanelKeys.flatMap((binding) => binding.keys),
);

interface Rgb {
  r: number;
  g: number;
  b: number;
}

function parseColour(text: string): (Rgb & { a: number }) | undefined {
  const match = /^rgba?\(\s*(\d+)[,\s]+(\d+)[,\s]+(\d+)(?:\s*[,/]\s*([\d.]+%?))?\s*\)$/i.exec(
    text.trim(),
  );
  if (!match) return undefined;
  const alphaText = match[4];
  let a = 1;
  if (alphaText !== undefined) {
    a = alphaText.endsWith('%') ? Number(alphaText.slice(0, -1)) / 100 : Number(alphaText);
  }
  return { r: Number(match[1]), g: Number(match[2]), b: Number(match[3]), a };
}

function effectiveBackground(element: Element, doc: Document): Rgb {
  const view = doc.defaultView;
  for (let at: Element | null = element; at && at !== doc.documentElement; at = at.parentElement) {
    const colour = view ? parseColour(view.getComputedStyle(at).backgroundColor) : undefined;
    if (colour && colour.a > 0.1) return { r: colour.r, g: colour.g, b: colour.b };
  }
  return { r: 255, g: 255, b: 255 };
}

// Over every element of the body, or over `elements` only (a piece just added).
export function fixLightText(doc: Document, elements?: Iterable<Element>): void {
  const view = doc.defaultView;
  if (!view || !doc.body) return;
  for (const element of elements ?? doc.body.querySelectorAll('*')) {
    const colour = parseColour(view.getComputedStyle(element).color);
    if (!colour || colour.r <= 200 || colour.g <= 200 || colour.b <= 200) continue;
    const ground = effectiveBackground(element, doc);
    if (0.299 * ground.r + 0.587 * ground.g + 0.114 * ground.b > 160) {
      (element as HTMLElement).style?.setProperty('color', '#1a1a1a', 'important');
    }
  }
}

export const frameHeightLimit = 50_000;
const repeatedGrowthLimit = 3;

export type MeasureCause = 'load' | 'image' | 'resize';

// Measuring feeds back on itself when a mail sizes itself by the viewport (min-height: 100vh): each
// new frame height makes the body taller again by the same amount. Three resize-driven growths in
// a row by one delta mean such a loop, and body resizes are no longer followed for this document;
// loads and images still measure.
export class FrameHeightTracker {
  private height = 0;
  private lastGrowth = 0;
  private repeats = 0;
  private followingResizes = true;

  // The height to give the frame for a measured scroll height, or undefined to keep it.
  measure(scrollHeight: number, cause: MeasureCause): number | undefined {
    if (cause === 'resize' && !this.followingResizes) return undefined;
    if (!(scrollHeight > 0)) return undefined;
    const next = Math.min(scrollHeight, frameHeightLimit);
    if (cause === 'resize') {
      const growth = next - this.height;
      if (growth > 0 && growth === this.lastGrowth) this.repeats += 1;
      else this.repeats = growth > 0 ? 1 : 0;
      this.lastGrowth = growth > 0 ? growth : 0;
      if (this.repeats >= repeatedGrowthLimit) this.followingResizes = false;
    }
    if (next === this.height) return undefined;
    this.height = next;
    return next;
  }
}
