// Backtick code and double-asterisk bold, nothing else: model text is shown as text, never markup.
export interface InlineSpan {
  kind: 'text' | 'code' | 'bold';
  text: string;
}

const spanPattern = /`([^`]+)`|\*\*([^*]+)\*\*/g;

export function splitInlineMarkdown(text: string): InlineSpan[] {
  const spans: InlineSpan[] = [];
  let at = 0;
  for (const match of text.matchAll(spanPattern)) {
    if (match.index > at) spans.push({ kind: 'text', text: text.slice(at, match.index) });
    if (match[1] !== undefined) spans.push({ kind: 'code', text: match[1] });
    else spans.push({ kind: 'bold', text: match[2] });
    at = match.index + match[0].length;
  }
  if (at < text.length) spans.push({ kind: 'text', text: text.slice(at) });
  return spans;
}

export function InlineMarkdownText({ text }: { text: string }) {
  return (
    <div className="agent-inline-text" style={{ whiteSpace: 'pre-wrap' }}>
      {splitInlineMarkdown(text).map((span, index) =>
        span.kind === 'code' ? (
          <code key={index} className="agent-inline-code">
            {span.text}
          </code>
        ) : span.kind === 'bold' ? (
          <strong key={index}>{span.text}</strong>
        ) : (
          <span key={index}>{span.text}</span>
        ),
      )}
    </div>
  );
}
