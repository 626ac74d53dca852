'use strict';
// A stand-in for the agent worker script, for the core's tests of the worker process. It reads
// its mode from mode.json beside it and appends one JSON line to log.jsonl beside it with what it
// was given: argv, the worker variables, its descriptors from 3 up and where 1 and 2 go.
//   {"mode": "ok"}                    serves the handed-over socket: /health answers 200
//   {"mode": "500"}                   serves it, /health answers 500
//   {"mode": "slow", "delayMs": N}    starts serving after N ms
//   {"mode": "exit"}                  exits at once with status 3
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const here = __dirname;
const mode = JSON.parse(fs.readFileSync(path.join(here, 'mode.json'), 'utf8'));
const link = (fd) => {
  try {
    return fs.readlinkSync(`/proc/self/fd/${fd}`);
  } catch {
    return null;
  }
};
// Node's own descriptors (event loop, wake-up pipes) are anonymous; anything else from 4 up came
// from the parent.
const inherited = fs
  .readdirSync('/proc/self/fd')
  .map(Number)
  .filter((fd) => fd >= 4)
  .map((fd) => ({ fd, target: link(fd) }))
  .filter(
    ({ target }) => target && !target.startsWith('anon_inode:') && !target.startsWith('pipe:'),
  )
  .filter(({ target }) => !target.startsWith('/proc/'));
fs.appendFileSync(
  path.join(here, 'log.jsonl'),
  `${JSON.stringify({
    pid: process.pid,
    argv: process.argv.slice(1),
    port: process.env.TALLOWMERE_AGENT_WORKER_PORT ?? null,
    token: process.env.TALLOWMERE_AGENT_WORKER_TOKEN ?? null,
    origin: process.env.TALLOWMERE_AGENT_WORKER_OLLAMA_ORIGIN ?? null,
    fd3: link(3),
    stdout: link(1),
    stderr: link(2),
    inherited,
  })}\n`,
);

if (mode.mode === 'exit') process.exit(3);

const server = http.createServer((req, res) => {
  const status = mode.mode === '500' ? 500 : 200;
  res.writeHead(status, { 'content-type': 'text/plain' });
  res.end(status === 200 ? 'OK' : 'failing');
});
setTimeout(() => server.listen({ fd: 3 }), mode.mode === 'slow' ? (mode.delayMs ?? 1000) : 0);
