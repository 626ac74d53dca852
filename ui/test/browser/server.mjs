// Serves ui/dist on 127.0.0.1 (a port the system picks) the way the shell serves it: the page
// document carries the shell's exact content security policy, read from the same generated source
// the core is compiled from, so a page that breaks the policy fails here as it would in the window.
//
//   const server = await startPageServer();  // server.origin, server.policy, await server.close()
//
// The policy source is $TALLOWMERE_ASSETS_SOURCE (the build's generated/assets_gen.cpp; CTest sets
// it), else the newest build*/generated/assets_gen.cpp of the repository.
import { readFile, readdir, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const uiDir = path.resolve(here, '../..');
const repo = path.resolve(uiDir, '..');

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
};

async function newestGeneratedSource() {
  const found = [];
  for (const entry of await readdir(repo)) {
    if (!entry.startsWith('build')) continue;
    const candidate = path.join(repo, entry, 'generated', 'assets_gen.cpp');
    try {
      found.push({ candidate, mtime: (await stat(candidate)).mtimeMs });
    } catch {
      // a build folder that has not embedded the page yet
    }
  }
  found.sort((a, b) => b.mtime - a.mtime);
  if (!found.length) {
    throw new Error(
      'No generated assets_gen.cpp found: build the core once or set TALLOWMERE_ASSETS_SOURCE',
    );
  }
  return found[0].candidate;
}

// The one C++ string literal that holds the policy: it is the only one starting with default-src.
export async function readShellPolicy() {
  const source = process.env.TALLOWMERE_ASSETS_SOURCE ?? (await newestGeneratedSource());
  const text = await readFile(source, 'utf8');
  const match = text.match(/"(default-src [^"\\]*)"/);
  if (!match) throw new Error(`No content security policy in ${source}`);
  return match[1];
}

export async function startPageServer({ dist = path.join(uiDir, 'dist') } = {}) {
  const policy = await readShellPolicy();
  const server = createServer(async (request, response) => {
    const route = new URL(request.url ?? '/', 'http://127.0.0.1').pathname;
    // Chromium asks for an icon on its own (the window never does); a 404 would read as a page error.
    if (route === '/favicon.ico') {
      response.writeHead(204).end();
      return;
    }
    const relative = route === '/' ? 'index.html' : route.slice(1);
    const file = path.resolve(dist, relative);
    // Only files inside dist are served.
    if (!file.startsWith(dist + path.sep)) {
      response.writeHead(404).end();
      return;
    }
    let body;
    try {
      body = await readFile(file);
    } catch {
      response.writeHead(404).end();
      return;
    }
    const extension = path.extname(file);
    const headers = { 'content-type': contentTypes[extension] ?? 'application/octet-stream' };
    if (extension === '.html') headers['content-security-policy'] = policy;
    response.writeHead(200, headers).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    policy,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
