import { beforeEach, describe, expect, it } from 'vitest';
import {
  imageCacheClearForTests,
  imageCacheGet,
  imageCachePut,
  normaliseRemoteUrl,
} from './imageCache';

beforeEach(() => imageCacheClearForTests());

describe('imageCache', () => {
  it('evicts the least recently used entry, and a read protects an entry', () => {
    for (let i = 1; i <= 120; i++) imageCachePut(`k${i}`, `v${i}`);
    expect(imageCacheGet('k1')).toBe('v1');
    imageCachePut('k121', 'v121');
    expect(imageCacheGet('k1')).toBe('v1');
    expect(imageCacheGet('k2')).toBeUndefined();
    expect(imageCacheGet('k121')).toBe('v121');
  });

  it('never stores an entry above 4 MiB', () => {
    imageCachePut('big', 'x'.repeat(5 * 1024 * 1024));
    expect(imageCacheGet('big')).toBeUndefined();
  });

  it('evicts by its 64 MiB budget of text', () => {
    const mib3 = 'x'.repeat(3 * 1024 * 1024);
    for (let i = 1; i <= 22; i++) imageCachePut(`k${i}`, mib3);
    expect(imageCacheGet('k1')).toBeUndefined();
    expect(imageCacheGet('k2')).toBe(mib3);
    expect(imageCacheGet('k22')).toBe(mib3);
  });
});

describe('remote images', () => {
  it.each([
    ['//cdn.example/x.png', 'https://cdn.example/x.png'],
    ['  HTTPS://X.example/a.png ', 'https://X.example/a.png'],
    ['Http://x.example/a', 'http://x.example/a'],
  ])('%s is asked for as %s', (url, normalised) => {
    expect(normaliseRemoteUrl(url)).toBe(normalised);
  });
});
