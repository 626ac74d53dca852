// Each view of the window renders inside one of these: a view that throws while rendering shows a
// notice with Retry in its place, and everything around it keeps working. Retry mounts the view
// afresh, and so does a new `resetKey` (the view now shows something else: another chat, another
// label).
import { Component, Fragment, type ErrorInfo, type ReactNode } from 'react';

export interface ViewBoundaryProps {
  // Names the view in the log.
  view: string;
  resetKey?: string | null;
  children: ReactNode;
}

interface ViewBoundaryState {
  failed: boolean;
  mounts: number;
  resetKey: string | null | undefined;
}

export class ViewBoundary extends Component<ViewBoundaryProps, ViewBoundaryState> {
  state: ViewBoundaryState = { failed: false, mounts: 0, resetKey: this.props.resetKey };

  static getDerivedStateFromError(): Partial<ViewBoundaryState> {
    return { failed: true };
  }

  static getDerivedStateFromProps(
    props: ViewBoundaryProps,
    state: ViewBoundaryState,
  ): Partial<ViewBoundaryState> | null {
    return props.resetKey === state.resetKey ? null : { failed: false, resetKey: props.resetKey };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error(`The ${this.props.view} view failed:`, error, info.componentStack ?? '');
  }

  private retry = () => this.setState((s) => ({ failed: false, mounts: s.mounts + 1 }));

  render() {
    if (this.state.failed)
      return (
        <div role="alert" className="view-failure">
          <p>Something went wrong showing this view.</p>
          <button type="button" className="plain-button" onClick={this.retry}>
            Retry
          </button>
        </div>
      );
    return <Fragment key={this.state.mounts}>{this.props.children}</Fragment>;
  }
}
