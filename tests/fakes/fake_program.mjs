// What the fake servers here share: listening on 127.0.0.1, and running as a program of their own.
//
// As a program a fake reads its flags with `argument`, prints "PORT=<n>" first, and ends on SIGTERM
// or SIGINT, or when the process named by --parent-pid is gone (so a killed test leaves none behind).
import { pathToFileURL } from 'node:url';

// Listens on 127.0.0.1 at `port` (0: one the system picks); answers the port and a close that also
// ends the open connections.
export async function listenOnLoopback(server, port) {
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  return {
    port: server.address().port,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}

// The value after the flag `name` in `args`, if given.
export function argument(args, name) {
  const i = args.indexOf(name);
  return i === -1 ? undefined : args[i + 1];
}

// When the module at `moduleUrl` is the script node was started with: `start(args)` (answering a
// fake with `port` and `close()`) serves until a signal or the parent's end; a failure is printed
// as "<name>: <message>" and exits 1.
export function runAsProgram(moduleUrl, name, start) {
  if (moduleUrl !== pathToFileURL(process.argv[1] ?? '').href) return;
  serve(process.argv.slice(2), start).catch((error) => {
    process.stderr.write(`${name}: ${error.message}\n`);
    process.exit(1);
  });
}

async function serve(args, start) {
  const fake = await start(args);
  process.stdout.write(`PORT=${fake.port}\n`);
  const stop = () => fake.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  const parent = argument(args, '--parent-pid');
  if (parent !== undefined) {
    setInterval(() => {
      try {
        process.kill(Number(parent), 0);
      } catch {
        stop();
      }
    }, 500).unref();
  }
}
