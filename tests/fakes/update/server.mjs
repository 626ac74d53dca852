// The fake update server of the real-window tests: HTTPS on 127.0.0.1 (port 0) with the build's
// test CA certificate. GET /api/update answers the scenario's manifest (204 when it offers none);
// GET /pkg/<file> serves a file of the packages folder (make-package.sh), with its length or
// chunked, optionally with bytes changed and paced. Every request line is logged.
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:https';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const pieceBytes = 32 * 1024;

// caDir: the build's test CA folder (server.pem, server.key); packagesDir: make-package.sh's output.
export async function startUpdateServer({ caDir, packagesDir }) {
  const [cert, key] = await Promise.all([
    readFile(path.join(caDir, 'server.pem')),
    readFile(path.join(caDir, 'server.key')),
  ]);
  const log = [];
  // version: null offers nothing; package and signature name files of packagesDir.
  let scenario = {
    version: '0.1.25',
    package: 'good.tar.gz',
    signature: 'good.minisig',
    chunked: false,
    tamper: false,
    pauseMs: 0, // between 32 KiB pieces of a package
  };
  let origin;

  const server = createServer({ cert, key }, async (request, response) => {
    log.push(`${request.method} ${request.url}`);
    try {
      if (request.url.startsWith('/api/update')) {
        if (scenario.version === null) return response.writeHead(204).end();
        const signature = await readFile(path.join(packagesDir, scenario.signature));
        const manifest = {
          version: scenario.version,
          notes: 'Test update',
          pub_date: '2026-12-01T00:00:00Z',
          url: `${origin}/pkg/${scenario.package}`,
          signature: signature.toString('base64'),
        };
        return response
          .writeHead(200, { 'Content-Type': 'application/json' })
          .end(JSON.stringify(manifest));
      }
      if (request.url.startsWith('/pkg/')) {
        const body = await readFile(path.join(packagesDir, path.basename(request.url)));
        if (scenario.tamper) body[Math.floor(body.length / 2)] ^= 0x01;
        // Node answers chunked unless a length is set.
        const headers = scenario.chunked ? {} : { 'Content-Length': String(body.length) };
        response.writeHead(200, headers);
        // Paced pieces, so a progress bar has time to be seen between them.
        for (let at = 0; at < body.length; at += pieceBytes) {
          if (at > 0) await sleep(scenario.pauseMs);
          response.write(body.subarray(at, at + pieceBytes));
        }
        return response.end();
      }
      response.writeHead(404).end();
    } catch (error) {
      if (response.headersSent) response.destroy();
      else response.writeHead(500).end(String(error));
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `https://127.0.0.1:${server.address().port}`;
  return {
    origin,
    log,
    set(changes) {
      scenario = { ...scenario, ...changes };
    },
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}
