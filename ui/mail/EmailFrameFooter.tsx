// What shows below a mail's frame: the target of the link under the pointer or focus, and the
// buttons that bring more of the mail when it holds some back.
export interface EmailFrameFooterProps {
  link: string | null;
  onMoreImages?: () => void;
  onShowWhole?: () => void;
}

export function EmailFrameFooter({ link, onMoreImages, onShowWhole }: EmailFrameFooterProps) {
  return (
    <>
      {link !== null && (
        <div className="email-frame-link-dock">
          <div className="email-frame-link" role="status">
            {link}
          </div>
        </div>
      )}
      {onMoreImages && (
        <button type="button" className="email-frame-more-images" onClick={onMoreImages}>
          Load more images
        </button>
      )}
      {onShowWhole && (
        <button type="button" className="email-frame-whole" onClick={onShowWhole}>
          Show the whole message
        </button>
      )}
    </>
  );
}
