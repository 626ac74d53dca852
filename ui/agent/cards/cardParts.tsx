// Small pieces every tool card draws the same way.
export type AnswerChoice = 'approve' | 'deny' | null;

export const statusLabel = (status: string) => status.replace('_', ' ');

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
