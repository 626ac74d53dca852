// @vitest-environment node
// The fake Gmail as the end-to-end tests start it: a separate program that prints its port, answers
// the web view's preflights, and ends with the process that started it.
import { spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { resolve } from 'node:path';
import { afterEach, expect, it } from 'vitest';

const script = resolve(import.meta.dirname, '../../../tests/fakes/fake_gmail.mjs');
const started: ChildProcess[] = [];

afterEach(() => {
  for (const child of started.splice(0)) if (child.exitCode === null) child.kill('SIGKILL');
});

function start(args: string[]): ChildProcess {
  const child = spawn(process.execPath, [script, ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  started.push(child);
  return child;
}

async function portOf(child: ChildProcess): Promise<number> {
  const [chunk] = (await once(child.stdout!, 'data')) as [Buffer];
  const match = /^PORT=(\d+)\n/.exec(chunk.toString());
  expect(match).not.toBeNull();
  return Number(match![1]);
}

it('prints its port first, answers preflights for the page origin and refuses calls without a token', async () => {
  const fake = start(['--port', '0']);
  const origin = `http://127.0.0.1:${await portOf(fake)}`;
  const preflight = await fetch(`${origin}/gmail/v1/users/me/threads`, {
    method: 'OPTIONS',
    headers: {
      Origin: 'app://localhost',
      'Access-Control-Request-Method': 'GET',
      'Access-Control-Request-Headers': 'authorization,content-type',
    },
  });
  expect(preflight.status).toBe(204);
  expect(Object.fromEntries(preflight.headers)).toMatchObject({
    'access-control-allow-origin': 'app://localhost',
    'access-control-allow-headers': 'authorization, content-type',
    'access-control-allow-methods': 'GET, POST, PUT, PATCH, DELETE',
    vary: 'Origin',
  });
  const refused = await fetch(`${origin}/gmail/v1/users/me/threads`, {
    headers: { Origin: 'app://localhost' },
  });
  expect(refused.status).toBe(401);
  expect(refused.headers.get('access-control-allow-origin')).toBe('app://localhost');
  const foreign = await fetch(`${origin}/gmail/v1/users/me/threads`, {
    headers: { Origin: 'https://evil.example' },
  });
  expect(foreign.headers.get('access-control-allow-origin')).toBeNull();
  fake.kill('SIGTERM');
  expect((await once(fake, 'exit'))[0]).toBe(0);
});

it('ends when its parent process is gone', async () => {
  const parent = spawn('sleep', ['30']);
  started.push(parent);
  const fake = start(['--port', '0', '--parent-pid', String(parent.pid)]);
  await portOf(fake);
  parent.kill('SIGKILL');
  const [code] = await once(fake, 'exit');
  expect(code).toBe(0);
}, 10_000);
