// @vitest-environment node
// The client in a real browser (Debian's Chromium) on another loopback origin than the fake Gmail:
// every call is a cross-origin request with a preflight, as in the app's web view.
import http from 'node:http';
import { resolve } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { build, type Rolldown } from 'vite';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startFakeGmail, type FakeGmail } from '../../../tests/fakes/fake_gmail.mjs';

let fake: FakeGmail;
let pageServer: http.Server;
let browser: Browser;
let page: Page;

async function bundledClient(): Promise<string> {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    build: {
      write: false,
      minify: false,
      lib: {
        entry: resolve(import.meta.dirname, 'client.ts'),
        formats: ['es'],
        fileName: 'client',
      },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]) as Rolldown.RolldownOutput[];
  return outputs[0].output[0].code;
}

const pageHtml = `<!doctype html><script type="module">
import { GmailClient } from '/client.js';
window.listInbox = async (origin, token) => {
  const client = new GmailClient(token, {
    gmailApiBase: origin + '/gmail/v1/users/me',
    batch: origin + '/batch/gmail/v1',
    userInfo: origin + '/oauth2/v3/userinfo',
  });
  const list = await client.listThreads();
  const threads = await client.batchGetThreadMetadata(list.threads.map((t) => t.id));
  return list.threads.filter((t) => threads.has(t.id)).map((t) => {
    const headers = threads.get(t.id).messages.at(-1).payload.headers;
    return [t.id, ...headers.map((h) => h.value)];
  });
};
window.ready = true;
</script>`;

beforeAll(async () => {
  fake = await startFakeGmail({ port: 0 });
  const code = await bundledClient();
  pageServer = http.createServer((req, res) => {
    const script = req.url === '/client.js';
    res.writeHead(200, { 'Content-Type': script ? 'text/javascript' : 'text/html' });
    res.end(script ? code : pageHtml);
  });
  await new Promise<void>((done) => pageServer.listen(0, '127.0.0.1', done));
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
    ],
  });
  page = await browser.newPage();
  const { port } = pageServer.address() as { port: number };
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.waitForFunction(() => (window as unknown as { ready?: boolean }).ready === true);
}, 60_000);

afterAll(async () => {
  await browser?.close();
  pageServer?.close();
  await fake?.close();
});

async function mailbox(batch?: object): Promise<string> {
  const { token } = await (await fetch(`${fake.origin}/_fake/mailbox`, { method: 'POST' })).json();
  if (batch) {
    await fetch(`${fake.origin}/_fake/batch`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}` },
      body: JSON.stringify(batch),
    });
  }
  return token;
}

const listInbox = (token: string) =>
  page.evaluate(
    ([origin, t]) =>
      (window as unknown as { listInbox(o: string, t: string): Promise<string[][]> }).listInbox(
        origin,
        t,
      ),
    [fake.origin, token],
  );

it('lists the seeded inbox the same way whatever form the answer boundary takes', async () => {
  const plain = await listInbox(await mailbox());
  expect(plain).toHaveLength(9);
  expect(plain[0]).toEqual([
    '18c0a1b2c3d4e501',
    'Alice Example <alice@example.org>',
    'Lunch on Friday?',
  ]);
  expect(plain[8]).toEqual(['18c0a1b2c3d4e50b', '"Doe, John" <john.doe@example.com>', 'Contract']);
  for (const boundary of ['quoted', 'param-after']) {
    expect(await listInbox(await mailbox({ boundary, shuffle: true }))).toEqual(plain);
  }
  const limited = await listInbox(await mailbox({ partStatus: { '18c0a1b2c3d4e503': 429 } }));
  expect(limited).toEqual(plain.filter(([id]) => id !== '18c0a1b2c3d4e503'));
});

it('was preflighted from the page origin', async () => {
  const preflights = fake.log.filter((r) => r.method === 'OPTIONS');
  expect(preflights.length).toBeGreaterThan(0);
  expect(preflights.every((r) => r.headers.origin === page.url().replace(/\/$/, ''))).toBe(true);
});
