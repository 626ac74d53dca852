import { describe, expect, it } from 'vitest';
import { fake } from '../test/fake';
import { MailImageLoader, type ImageWork } from './remoteImages';

// Eight-byte images against a twenty-byte budget; each fetch answers in a task of its own, in the
// order asked, and `failing` fail.
function tenImages(failing = false) {
  const asked: string[] = [];
  let running = 0;
  let mostAtOnce = 0;
  fake().reply('fetch_remote_image', ({ url }: { url: string }) => {
    asked.push(url);
    mostAtOnce = Math.max(mostAtOnce, ++running);
    return new Promise((resolve, reject) =>
      setTimeout(() => {
        running -= 1;
        if (failing) reject('http 404');
        else resolve({ mimeType: 'image/png', src: `mail-image:${url.slice(-1)}`, bytes: 8 });
      }, 0),
    );
  });
  const placed: string[] = [];
  const work: ImageWork[] = Array.from({ length: 10 }, (_, i) => {
    const url = `//x.example/${i}`;
    return { urls: [url], place: (found) => (placed.push(found.get(url)!), true) };
  });
  const settled: number[] = [];
  const loader = new MailImageLoader((waiting) => settled.push(waiting), 20);
  return { asked, placed, work, settled, loader, mostAtOnce: () => mostAtOnce };
}

describe('MailImageLoader', () => {
  it('shows images up to its budget, holds back the rest in order and shows more when asked', async () => {
    const { asked, placed, work, settled, loader, mostAtOnce } = tenImages();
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

  it('leaves a failed image to its placeholder and charges nothing for it', async () => {
    const { placed, work, settled, loader } = tenImages(true);
    await loader.add(work);
    expect(placed).toEqual([]);
    expect(settled).toEqual([0]);
  });
});
