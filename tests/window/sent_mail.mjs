// What the fake Gmail received from the page, as a receiver reads it: header values, the text
// parts (the page writes them quoted-printable) and a strict MIME parser's findings.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';

export const header = (message, name) =>
  message.headers.find((h) => h.name.toLowerCase() === name.toLowerCase())?.value;

const decodeQuotedPrintable = (text) =>
  Buffer.from(
    text
      .replace(/=\r\n/g, '')
      .replace(/=([0-9A-F]{2})/g, (_, hex) => String.fromCharCode(parseInt(hex, 16))),
    'latin1',
  )
    .toString('utf8')
    .replace(/\r\n/g, '\n');

export const textPart = (message, type) => {
  const part = new RegExp(
    `Content-Type: ${type}; [^\r]*\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n([\\s\\S]*?)\r\n--tallowmere_`,
  ).exec(message.body);
  return part && decodeQuotedPrintable(part[1]);
};
export const plainPart = (message) => textPart(message, 'text/plain');

// What a strict receiver (Python's email package, policy SMTP) finds in a sent message.
export function readStrictly(message) {
  const checker = path.join(import.meta.dirname, '../../ui/test/strictMime.py');
  const input = JSON.stringify([Buffer.from(message.raw).toString('base64')]);
  const run = spawnSync('python3', [checker], { input, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout)[0];
}

export function assertStrictlyValid(message) {
  const report = readStrictly(message);
  assert.deepEqual(report.defects, []);
  assert.ok(report.sevenBit && !report.bareLineEnds, 'CR LF and 7-bit only');
  assert.ok(report.longestLine <= 76, `lines of at most 76, not ${report.longestLine}`);
  return report;
}
