// A mail's remote images, fetched by the core and shown by the src it hands back (the core serves
// the bytes to the frame itself, so they never cross the bridge). One mail asks for them in
// document order and shows them up to a byte budget; the rest keep their placeholders until the
// reader asks for more.
import { call } from '../shell/commands';
import { normaliseRemoteUrl } from './imageCache';

// Enough for a newsletter's pictures; a mail of eighty large images would otherwise take the web
// process past a gigabyte.
const mailImageBudget = 20 * 1024 * 1024;
// As many as the core fetches at once: more would only wait there.
const fetchesAtOnce = 6;

interface FetchedImage {
  src: string;
  bytes: number;
}

// A failure of any kind (the core refuses private addresses, non-images, oversized answers) gives
// nothing; the placeholder stays.
async function fetchRemoteImage(url: string): Promise<FetchedImage | undefined> {
  try {
    const image = await call('fetch_remote_image', { url: normaliseRemoteUrl(url) });
    return { src: image.src, bytes: image.bytes };
  } catch {
    return undefined;
  }
}

// One element's remote images: their URLs as the mail wrote them, and how to put the srcs found
// in place (false when nothing was placed).
export interface ImageWork {
  urls: readonly string[];
  place: (found: ReadonlyMap<string, string>) => boolean;
}

interface Queued extends ImageWork {
  order: number;
}

// The remote images of one mail's frame. Work starts while less than the allowance has been
// shown; an answer that arrives once it is spent is held back, in its place in the queue, and
// shown by `more` (the core keeps it a while, so that costs no second download).
export class MailImageLoader {
  private shown = 0;
  private allowance: number;
  private added = 0;
  private running = 0;
  private queue: Queued[] = [];
  private idle: (() => void)[] = [];

  // `onSettled` hears how many elements still wait, each time the loader stops.
  constructor(
    private readonly onSettled: (waiting: number) => void = () => {},
    private readonly budget = mailImageBudget,
  ) {
    this.allowance = budget;
  }

  get waiting(): number {
    return this.queue.length;
  }

  // Resolves when the loader next stops: everything added is shown, failed or held back.
  add(work: readonly ImageWork[]): Promise<void> {
    for (const item of work) this.queue.push({ ...item, order: this.added++ });
    const stopped = new Promise<void>((resolve) => this.idle.push(resolve));
    this.pump();
    return stopped;
  }

  // Another budget's worth, after what is shown now.
  more(): Promise<void> {
    this.allowance = this.shown + this.budget;
    const stopped = new Promise<void>((resolve) => this.idle.push(resolve));
    this.pump();
    return stopped;
  }

  private spent(): boolean {
    return this.shown >= this.allowance;
  }

  private pump(): void {
    while (this.running < fetchesAtOnce && this.queue.length > 0 && !this.spent()) {
      const item = this.queue.shift()!;
      this.running += 1;
      void this.run(item);
    }
    if (this.running > 0) return;
    const waiters = this.idle.splice(0);
    this.onSettled(this.queue.length);
    for (const resolve of waiters) resolve();
  }

  private async run(item: Queued): Promise<void> {
    const fetched = await Promise.all(item.urls.map((url) => fetchRemoteImage(url)));
    this.running -= 1;
    if (this.spent()) {
      const at = this.queue.findIndex((other) => other.order > item.order);
      this.queue.splice(at < 0 ? this.queue.length : at, 0, item);
    } else {
      const found = new Map<string, string>();
      item.urls.forEach((url, index) => {
        const image = fetched[index];
        if (image === undefined) return;
        found.set(url, image.src);
        this.shown += image.bytes;
      });
      if (found.size > 0) item.place(found);
    }
    this.pump();
  }
}
