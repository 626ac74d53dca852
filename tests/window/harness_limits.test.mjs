// The harness's own limits, without a window: a WebDriver request that gets no answer fails within
// its time limit with the request's name, instead of holding the file until CTest's limit; a
// file's scratch folder is still there for its after hooks and gone once its process ends, and a
// test's is gone before them.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { readFile, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';

import { scratchFolder, webDriverRequest } from './harness.mjs';

const harnessUrl = new URL('./harness.mjs', import.meta.url).href;

// Accepts every connection; "silent" never says a word, "stalled" sends its headers and then
// nothing of the body it announced.
const servers = {};
const sockets = [];

function tarpit(onConnection) {
  const server = createServer((socket) => {
    sockets.push(socket);
    onConnection(socket);
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({ server, base: `http://127.0.0.1:${server.address().port}` }),
    ),
  );
}

before(async () => {
  servers.silent = await tarpit(() => {});
  servers.stalled = await tarpit((socket) =>
    socket.once('data', () =>
      socket.write(
        'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{',
      ),
    ),
  );
});

after(() => {
  for (const socket of sockets) socket.destroy();
  for (const { server } of Object.values(servers)) server.close();
});

test('a hung request fails within its limit and names itself', async () => {
  const cases = [
    ['silent', 'POST', '/session/s1/window/rect', { width: 1400, height: 900 }],
    ['stalled', 'GET', '/session/s1/url', undefined],
  ];
  for (const [kind, method, route, body] of cases) {
    const started = Date.now();
    await assert.rejects(
      webDriverRequest(servers[kind].base, method, route, body, { limitMs: 400 }),
      { message: `${method} ${route}: no answer within 400 ms` },
      kind,
    );
    const took = Date.now() - started;
    // The fakes never answer: only the limit can end the wait, and never before it.
    assert.ok(took >= 350 && took < 30_000, `${kind}: ${took} ms`);
  }
});

test('a scratch folder lasts through the after hooks of its file, or until the end of its test', async (t) => {
  const folder = await scratchFolder('tallowmere-harness-', t);
  const file = path.join(folder, 'scratch.test.mjs');
  const seen = path.join(folder, 'seen.json');
  await writeFile(
    file,
    `import { existsSync, writeFileSync } from 'node:fs';
     import { after, test } from 'node:test';
     import { scratchFolder } from ${JSON.stringify(harnessUrl)};
     const ofFile = await scratchFolder('tallowmere-harness-file-');
     let ofTest;
     test('makes one', async (t) => {
       ofTest = await scratchFolder('tallowmere-harness-test-', t);
     });
     after(() => writeFileSync(${JSON.stringify(seen)}, JSON.stringify({
       ofFile, ofTest, fileKept: existsSync(ofFile), testKept: existsSync(ofTest) })));`,
  );
  await promisify(execFile)(process.execPath, [file]);
  const { ofFile, ofTest, fileKept, testKept } = JSON.parse(await readFile(seen, 'utf8'));
  assert.deepEqual({ fileKept, testKept }, { fileKept: true, testKept: false });
  assert.deepEqual([existsSync(ofFile), existsSync(ofTest)], [false, false]);
});
