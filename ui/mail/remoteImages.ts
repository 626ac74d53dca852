// A mail's remote images, fetched by the core and shown by the src it hands back (the core serves
// the bytes to the frame itself, so they never cross the bridge). One mail asks for them in
// document order, one URL at a time, and shows them up to a budget; the rest keep their
// placeholders until the reader asks for more.
import { call } from '../shell/commands';
import { normaliseRemoteUrl } from './imageCache';

// What a mail's images may cost before "Load more images": their bytes and the bitmaps they
// decode to (width × height × 4, which is what the web process holds), so that forty small files
// of 12000 × 12000 pixels cannot take it past gigabytes. The core refuses a single image of more
// than 16 megapixels (64 MiB decoded).
const mailImageBudget = 64 * 1024 * 1024;
// And how many fetches: a mail of a thousand tiny images costs a thousand requests and stalls
// the page as they land.
const fetchesPerBudget = 300;
// As many as the core fetches at once: more would only wait there.
const fetchesAtOnce = 6;

interface FetchedImage {
  src?: string;
  // What it costs the budget: the bytes the core read, failed or not, and a shown image's bitmap.
  cost: number;
  // Why an image refused for its size is not shown, in the reader's words.
  placeholder?: string;
}

// A failure (the core refuses private addresses, non-images, oversized answers) shows nothing but
// costs what it read; the placeholder stays.
async function fetchRemoteImage(url: string): Promise<FetchedImage> {
  try {
    const image = await call('fetch_remote_image', { url: normaliseRemoteUrl(url) });
    if (image.failure !== undefined) return { cost: image.bytes, placeholder: image.placeholder };
    return { src: image.src, cost: image.bytes + image.decodedBytes };
  } catch {
    return { cost: 0 };
  }
}

// One remote image of the mail: its URL as the mail wrote it, how to put its src in place (false
// when nothing was placed), and how to say why it is not shown.
export interface ImageWork {
  url: string;
  place: (src: string) => boolean;
  notShown?: (words: string) => void;
}

interface Queued extends ImageWork {
  order: number;
}

// The remote images of one mail's frame. Work starts while less than the allowance has been
// spent and fewer fetches than allowed have started; an answer that arrives once the allowance is
// spent is held back, in its place in the queue, and shown by `more` (the core keeps it a while,
// so that costs no second download).
export class MailImageLoader {
  private spentCost = 0;
  private allowance: number;
  private started = 0;
  private fetchAllowance: number;
  private added = 0;
  private running = 0;
  private queue: Queued[] = [];
  private idle: (() => void)[] = [];

  // `onSettled` hears how many images still wait, each time the loader stops.
  constructor(
    private readonly onSettled: (waiting: number) => void = () => {},
    private readonly budget = mailImageBudget,
    private readonly fetchBudget = fetchesPerBudget,
  ) {
    this.allowance = budget;
    this.fetchAllowance = fetchBudget;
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

  // Another budget's worth, after what is spent now.
  more(): Promise<void> {
    this.allowance = this.spentCost + this.budget;
    this.fetchAllowance = this.started + this.fetchBudget;
    const stopped = new Promise<void>((resolve) => this.idle.push(resolve));
    this.pump();
    return stopped;
  }

  private costSpent(): boolean {
    return this.spentCost >= this.allowance;
  }

  private pump(): void {
    while (
      this.running < fetchesAtOnce &&
      this.queue.length > 0 &&
      !this.costSpent() &&
      this.started < this.fetchAllowance
    ) {
      const item = this.queue.shift()!;
      this.running += 1;
      this.started += 1;
      void this.run(item);
    }
    if (this.running > 0) return;
    const waiters = this.idle.splice(0);
    this.onSettled(this.queue.length);
    for (const resolve of waiters) resolve();
  }

  private async run(item: Queued): Promise<void> {
    const fetched = await fetchRemoteImage(item.url);
    this.running -= 1;
    if (fetched.src === undefined) {
      this.spentCost += fetched.cost;
      if (fetched.placeholder !== undefined) item.notShown?.(fetched.placeholder);
    } else if (this.costSpent()) {
      const at = this.queue.findIndex((other) => other.order > item.order);
      this.queue.splice(at < 0 ? this.queue.length : at, 0, item);
    } else {
      this.spentCost += fetched.cost;
      item.place(fetched.src);
    }
    this.pump();
  }
}
