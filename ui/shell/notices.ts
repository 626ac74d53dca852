// The page's one way to tell the user that something did not happen: a toast at the bottom of the
// window (the frame draws the Toaster), with Retry when trying again makes sense.
import { toast } from 'sonner';

export type Notify = (text: string, retry?: () => void) => void;

const noticeMs = 8_000;

export const showNotice: Notify = (text, retry) => {
  toast.error(text, {
    duration: noticeMs,
    action: retry ? { label: 'Retry', onClick: retry } : undefined,
  });
};
