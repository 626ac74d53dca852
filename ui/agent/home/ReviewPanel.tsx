// The review of one attention item: its title and the actions on its thread.
import type { ReviewPanelProps } from '../types';

export function ReviewPanel(props: ReviewPanelProps & { embedded: boolean }) {
  const { item } = props;
  return (
    <section aria-label={`Review ${item.title}`} className="review-panel">
      <h2 className="review-title">{item.title}</h2>
      <div className="review-actions">
        <button type="button" className="plain-button" onClick={props.onOpenThread}>
          Open
        </button>
        <button type="button" className="plain-button" onClick={props.onArchive}>
          Archive
        </button>
        <button type="button" className="plain-button" onClick={props.onDismiss}>
          Dismiss
        </button>
      </div>
    </section>
  );
}
