// A message's HTML body in the reader: its frame is made once the body nears the view; until then
// the body holds the height its text suggests, so every card stands in place from the first paint.
import { useMemo, useRef } from 'react';
import { heldBodyHeight } from './bodyHeight';
import {
  defaultFrameMargin,
  defaultFrameWidth,
  EmailFrame,
  type EmailFrameProps,
} from './EmailFrame';
import { useNearView } from './frameViewport';

export function NearViewEmailFrame(props: EmailFrameProps) {
  const box = useRef<HTMLDivElement>(null);
  const { near, loaded } = useNearView(box);
  const held = useMemo(() => heldBodyHeight(props.html), [props.html]);
  if (near) return <EmailFrame {...props} heldHeight={held} onLoaded={loaded} />;
  const { maxWidth = defaultFrameWidth, margin = defaultFrameMargin } = props;
  return (
    <div ref={box} className="email-frame" style={{ maxWidth, margin, minHeight: held }}>
      <div className="email-frame-loading">Loading...</div>
    </div>
  );
}
