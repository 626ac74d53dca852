// Remote images of a given size for a mail to name, on 127.0.0.1: every path /<n>.png answers the
// same PNG (its pixels stored, not compressed, so the file is as large as asked and decodes to a
// picture of about that many bytes), and each request is counted. Hostile ones beside them, each
// path also /<kind>/<n>.png:
//   bomb     a PNG of 568 KB whose header says 12000 × 12000 pixels (its data is not a picture)
//   endless  16 MiB sent as image/png without a length, starting like a PNG
//   html     14 MiB of text/html without a length
//   tiny     a 1 × 1 PNG
import { createServer } from 'node:http';
import { crc32, deflateSync } from 'node:zlib';

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// An RGB PNG of about `bytes` bytes, in stripes, so a shown image is told from the placeholder.
export function pngOfSize(bytes) {
  const side = Math.max(1, Math.floor(Math.sqrt(bytes / 3)));
  const row = Buffer.alloc(1 + side * 3);
  const rows = [];
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x++) row.fill(((x + y) >> 4) & 1 ? 0x30 : 0xd0, 1 + x * 3, 4 + x * 3);
    rows.push(Buffer.from(row));
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows), { level: 0 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function bombPng() {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(12000, 0);
  header.writeUInt32BE(12000, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', Buffer.alloc(568 * 1024)),
  ]);
}

function hostileAnswers(png) {
  const tiny = pngOfSize(3);
  const endless = Buffer.alloc(16 * 1024 * 1024);
  tiny.copy(endless, 0, 0, 33);
  return {
    bomb: [{ 'Content-Type': 'image/png' }, bombPng()],
    endless: [{ 'Content-Type': 'image/png' }, endless, 'no length'],
    html: [
      { 'Content-Type': 'text/html' },
      Buffer.alloc(14 * 1024 * 1024, '<p>x</p>'),
      'no length',
    ],
    tiny: [{ 'Content-Type': 'image/png' }, tiny],
    '': [{ 'Content-Type': 'image/png' }, png],
  };
}

// Resolves with { origin, png, requests(): the paths asked for so far, close() }.
export async function startLargeImages(bytes) {
  const png = pngOfSize(bytes);
  const answers = hostileAnswers(png);
  const asked = [];
  const server = createServer((req, res) => {
    asked.push(req.url);
    const kind = /^\/(?:(\w+)\/)?\d+\.png$/.exec(req.url);
    const answer = kind && answers[kind[1] ?? ''];
    if (!answer) {
      res.writeHead(404).end();
      return;
    }
    const [headers, body, noLength] = answer;
    res.on('error', () => {}); // the core hangs up on what it will not take
    res
      .writeHead(200, noLength ? headers : { ...headers, 'Content-Length': body.length })
      .end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    png,
    requests: () => [...asked],
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
