// Remote images of a given size for a mail to name, on 127.0.0.1: every path /<n>.png answers the
// same PNG (its pixels stored, not compressed, so the file is as large as asked and decodes to a
// picture of about that many bytes), and each request is counted.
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

// Resolves with { origin, png, requests(): the paths asked for so far, close() }.
export async function startLargeImages(bytes) {
  const png = pngOfSize(bytes);
  const asked = [];
  const server = createServer((req, res) => {
    asked.push(req.url);
    if (!/^\/\d+\.png$/.test(req.url)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': png.length }).end(png);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    png,
    requests: () => [...asked],
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
