import { describe, expect, it } from 'vitest';
import { base64ToBytes } from './base64';

describe('base64ToBytes', () => {
  // Gmail's bodies: the URL alphabet, padded or not.
  it.each([
    ['aGVsbG8', 'hello'],
    ['aGVsbG8=', 'hello'],
    ['w6k-_w', 'é>\ufffd'],
    ['', ''],
  ])('%j reads as the UTF-8 text %j', (data, expected) =>
    expect(new TextDecoder('utf-8').decode(base64ToBytes(data))).toBe(expected),
  );
});
