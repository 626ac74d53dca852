import { describe, expect, it } from 'vitest';
import { fake } from '../test/fake';
import { MailImageLoader, type ImageWork } from './remoteImages';

interface Answer {
  bytes: number;
  decodedBytes?: number;
  failure?: string;
  placeholder?: string;
}

// `count` images against a budget of `budget` and `fetches` fetches; each fetch answers in a task
// of its own, in the order asked, as `answer` says (by default 2 bytes that decode to 6).
function images({
  count = 10,
  budget = 20,
  fetches = 300,
  answer = (): Answer => ({ bytes: 2, decodedBytes: 6 }),
} = {}) {
  const asked: string[] = [];
  let running = 0;
  let mostAtOnce = 0;
  fake().reply('fetch_remote_image', ({ url }: { url: string }) => {
    asked.push(url);
    mostAtOnce = Math.max(mostAtOnce, ++running);
    return new Promise((resolve) =>
      setTimeout(() => {
        running -= 1;
        const { bytes, decodedBytes = 0, failure, placeholder } = answer();
        const src = failure === undefined ? `mail-image:${url.split('/').pop()}` : '';
        resolve({ mimeType: 'image/png', src, bytes, decodedBytes, failure, placeholder });
      }, 0),
    );
  });
  const placed: string[] = [];
  const told: string[] = [];
  const work: ImageWork[] = Array.from({ length: count }, (_, i) => ({
    url: `//x.example/${i}`,
    place: (src) => (placed.push(src), true),
    notShown: (words) => told.push(`${i}: ${words}`),
  }));
  const settled: number[] = [];
  const loader = new MailImageLoader((waiting) => settled.push(waiting), budget, fetches);
  return { asked, placed, told, work, settled, loader, mostAtOnce: () => mostAtOnce };
}

describe('MailImageLoader', () => {
  it('shows images up to its budget of bytes and bitmaps, holds back the rest in order and shows more when asked', async () => {
    const { asked, placed, work, settled, loader, mostAtOnce } = images();
    await loader.add(work);
    // 8 + 8 < 20, so a third is shown; those that answered after it wait, unshown, in their
    // places before the ones not asked for yet.
    expect(placed).toEqual(['mail-image:0', 'mail-image:1', 'mail-image:2']);
    expect(settled).toEqual([7]);
    // The core is asked for the URL in the form it takes.
    expect(asked[0]).toBe('https://x.example/0');

    await loader.more();
    expect(placed.slice(3)).toEqual(['mail-image:3', 'mail-image:4', 'mail-image:5']);
    expect(settled).toEqual([7, 4]);
    expect(mostAtOnce()).toBe(6);
  });

  it('charges a failed fetch the bytes it read, and stops once they spend the budget', async () => {
    const { asked, placed, told, work, settled, loader } = images({
      answer: () => ({ bytes: 8, failure: 'image too large' }),
    });
    await loader.add(work);
    expect(placed).toEqual([]);
    expect(told).toEqual([]);
    // Six start; the first two failures (16 bytes) leave room for two more, the third spends the
    // budget, and the two not asked for wait.
    expect(asked).toHaveLength(8);
    expect(settled).toEqual([2]);
  });

  it('says why an image refused for its size is not shown, at no cost but its bytes', async () => {
    const words = 'Image not shown: at 12,000 × 12,000 pixels it is larger than a mail may show.';
    const { placed, told, work, settled, loader } = images({
      count: 3,
      answer: () => ({ bytes: 1, failure: words, placeholder: words }),
    });
    await loader.add(work);
    expect(placed).toEqual([]);
    expect(told).toEqual([`0: ${words}`, `1: ${words}`, `2: ${words}`]);
    expect(settled).toEqual([0]);
  });

  it('starts no more fetches than its allowance, however cheap the images', async () => {
    const { asked, placed, work, settled, loader } = images({
      count: 1000,
      budget: 1_000_000,
      fetches: 300,
      answer: () => ({ bytes: 1 }),
    });
    await loader.add(work);
    expect(asked).toHaveLength(300);
    expect(placed).toHaveLength(300);
    expect(settled).toEqual([700]);
    await loader.more();
    expect(asked).toHaveLength(600);
    expect(settled).toEqual([700, 400]);
  });
});
