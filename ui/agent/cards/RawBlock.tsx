// The raw arguments or output a card shows on request, as indented JSON or the text itself.
export function rawJson(value: unknown): string {
  return JSON.stringify(value ?? {}, null, 2);
}

export function RawBlock({ text }: { text: string }) {
  return (
    <pre
      className="agent-raw-block"
      style={{ maxHeight: 180, overflow: 'auto', fontFamily: 'var(--font-mono, monospace)' }}
    >
      {text}
    </pre>
  );
}
