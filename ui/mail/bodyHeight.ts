// A guess at the height a mail body will take once drawn, from its text and its blocks, so a body
// whose frame is not made yet holds about its place and the thread does not jump as frames come.
const sampleChars = 200_000;
const blockTag = /<(?:p|div|tr|li|h[1-6]|br|table|blockquote|img|hr)\b/gi;
const anyTag = /<[^>]*>/g;
const charsPerLine = 100;
const linePx = 20;
const blockPx = 18;
const minHeld = 120;
const maxHeld = 4_000;

export function heldBodyHeight(html: string): number {
  // A huge body is guessed from its start, scaled.
  const sample = html.length > sampleChars ? html.slice(0, sampleChars) : html;
  const scale = html.length / Math.max(1, sample.length);
  const blocks = (sample.match(blockTag)?.length ?? 0) * scale;
  const text = sample.replace(anyTag, '').replace(/\s+/g, ' ').length * scale;
  const guess = blocks * blockPx + (text / charsPerLine) * linePx;
  return Math.round(Math.min(maxHeld, Math.max(minHeld, guess)));
}
