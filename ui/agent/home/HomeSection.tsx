// The agent home's section frame and the row it shows when a section is empty.
import type { ReactNode } from 'react';

export function AgentHomeSection({
  title,
  count,
  accessory,
  empty,
  errors,
  children,
}: {
  title: string;
  count: number;
  accessory?: ReactNode;
  empty: string;
  // Failures of this section's loads and actions, shown under the rows still held.
  errors: readonly string[];
  children?: ReactNode;
}) {
  return (
    <section className="agent-home-section" aria-label={title}>
      <div className="agent-home-section-head">
        <h2 className="agent-home-section-title">
          {title} <span className="agent-home-section-count">{count}</span>
        </h2>
        {accessory && <div className="agent-home-section-accessory">{accessory}</div>}
      </div>
      <div className="agent-home-section-rows">
        {count === 0 && errors.length === 0 ? <EmptyRow text={empty} /> : children}
        {errors.map((error, index) => (
          <div key={index} className="agent-home-error-row" role="status">
            {error}
          </div>
        ))}
      </div>
    </section>
  );
}

export function EmptyRow({ text }: { text: string }) {
  return <div className="agent-home-empty-row">{text}</div>;
}

// Choosing a row flips its filter and keeps the menu open for the next.
