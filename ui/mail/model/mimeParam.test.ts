import { describe, expect, it } from 'vitest';
import { mimeParam, mimeValueType } from './mimeParam';

describe('mimeParam', () => {
  it.each([
    ['multipart/mixed; boundary=batch_1', 'boundary', 'batch_1'],
    ['multipart/mixed; boundary="batch_1"', 'boundary', 'batch_1'],
    ['multipart/mixed; boundary=batch_1; charset=UTF-8', 'boundary', 'batch_1'],
    ['multipart/mixed; charset=UTF-8; BOUNDARY = "b;2"', 'boundary', 'b;2'],
    ['text/plain; charset="a\\"b"', 'charset', 'a"b'],
    ['text/plain;charset=koi8-r', 'CharSet', 'koi8-r'],
    ['text/plain; name="x; charset=evil"', 'charset', undefined],
    ['multipart/mixed', 'boundary', undefined],
    ['multipart/mixed; boundary=', 'boundary', ''],
    ['', 'charset', undefined],
  ])('%s → %s = %s', (value, name, expected) => {
    expect(mimeParam(value, name)).toBe(expected);
  });

  it.each([
    ['Attachment; filename="a.pdf"', 'attachment'],
    [' inline ', 'inline'],
    ['', ''],
  ])('disposition type of %j is %j', (value, expected) =>
    expect(mimeValueType(value)).toBe(expected),
  );
});
