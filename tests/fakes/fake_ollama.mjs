#!/usr/bin/env node
// A stand-in for the local Ollama server: its model list and its streaming chat, played from a
// scenario. Node 20, no dependencies, bound to 127.0.0.1 only.
//
// In process:  const fake = await startFakeOllama({ port: 0, scenario }); … fake.origin …
//              fake.setScenario(s); fake.log; await fake.close();
// As a program: node tests/fakes/fake_ollama.mjs --port 0 [--parent-pid N] [--scenario file.json]
//               prints "PORT=<n>" first; ends on SIGTERM or when the parent process is gone.
// Control routes (for tests that run it as a program):
//   POST /_fake/scenario <scenario>   replaces the scenario and clears the log
//   GET  /_fake/log                   what was received so far (below)
//
// Scenario (every member optional):
//   tags: {status?, body?, stall?}      /api/tags; body is JSON (default {models: [...]}) or a text
//   models: [...]                       the default tags body's list
//   rejectThink: true                   /api/chat with `think` answers 400 "… does not support thinking"
//   rounds: [{status?, body?, chunks?: [{delayMs?, line? | raw? | fill?}], stall?, drop?}]
//     The round answered is the number of `tool` messages in the request (the last round once
//     they run out). `line` is one JSON chunk of the stream, `raw` text written as it stands,
//     `fill` that many bytes of "x" with no line feed (written as the client takes them); `raw`
//     may name its `encoding` (latin1 writes each character as one byte, so a letter can be split);
//     `stall` keeps the answer open after the chunks, `drop` destroys the connection there.
// Log entries: {method, path, body} per request (body parsed when it is JSON), and
//   {event: "close", path, round, finished} when a chat answer's connection closes.
import http from 'node:http';
import { readFileSync } from 'node:fs';
import { argument, listenOnLoopback, runAsProgram } from './fake_program.mjs';

export const defaultScenario = {
  models: [
    {
      name: 'llama3.2:3b',
      model: 'llama3.2:3b',
      details: { family: 'llama', parameter_size: '3.2B' },
    },
    { name: 'qwen3:8b', model: 'qwen3:8b', details: { family: 'qwen3', parameter_size: '8.2B' } },
  ],
  rounds: [
    {
      chunks: [
        {
          line: { message: { role: 'assistant', content: '', thinking: 'Thinking.' }, done: false },
        },
        { line: { message: { role: 'assistant', content: 'Hello' }, done: false } },
        { line: { message: { role: 'assistant', content: '' }, done: true, done_reason: 'stop' } },
      ],
    },
  ],
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// `count` bytes of "x", a piece at a time as the client reads them, until it goes away.
async function writeFill(res, count) {
  const piece = Buffer.alloc(64 * 1024, 'x');
  for (let left = count; left > 0 && !res.destroyed; left -= piece.length) {
    const part = left < piece.length ? piece.subarray(0, left) : piece;
    if (!res.write(part))
      await new Promise((resolve) => {
        const done = () => {
          res.off('drain', done);
          res.off('close', done);
          resolve();
        };
        res.on('drain', done);
        res.on('close', done);
      });
  }
}

function readBody(req) {
  return new Promise((resolve) => {
    const parts = [];
    req.on('data', (part) => parts.push(part));
    req.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
    req.on('error', () => resolve(''));
  });
}

function parsed(text) {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

function sendJson(res, status, body) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8' });
  res.end(text);
}

export async function startFakeOllama({ port = 0, scenario = defaultScenario } = {}) {
  let current = scenario;
  const log = [];

  async function chat(req, res, body) {
    const request = typeof body === 'object' && body !== null ? body : {};
    if (current.rejectThink && request.think !== undefined)
      return sendJson(res, 400, { error: `"${request.model}" does not support thinking` });
    const rounds = current.rounds ?? [];
    const toolMessages = (request.messages ?? []).filter((m) => m?.role === 'tool').length;
    const roundIndex = Math.min(toolMessages, rounds.length - 1);
    const round = rounds[roundIndex] ?? {
      status: 404,
      body: { error: 'no round in the scenario' },
    };
    if (round.status !== undefined && round.status !== 200)
      return sendJson(res, round.status, round.body ?? { error: 'failed' });
    res.on('close', () =>
      log.push({
        event: 'close',
        path: '/api/chat',
        round: roundIndex,
        finished: res.writableFinished,
      }),
    );
    res.writeHead(200, { 'Content-Type': 'application/x-ndjson' });
    res.flushHeaders();
    for (const chunk of round.chunks ?? []) {
      if (chunk.delayMs) await sleep(chunk.delayMs);
      if (res.destroyed) return;
      if (chunk.fill) await writeFill(res, chunk.fill);
      else res.write(chunk.raw ?? `${JSON.stringify(chunk.line)}\n`, chunk.encoding ?? 'utf8');
      if (res.destroyed) return;
    }
    if (round.drop) return res.destroy();
    if (round.stall) return; // open until the client goes or close() runs
    res.end();
  }

  async function tags(res) {
    const rule = current.tags ?? {};
    if (rule.stall) return;
    sendJson(res, rule.status ?? 200, rule.body ?? { models: current.models ?? [] });
  }

  const server = http.createServer(async (req, res) => {
    const text = await readBody(req);
    const path = new URL(req.url, 'http://127.0.0.1').pathname;
    if (path === '/_fake/log') return sendJson(res, 200, log);
    if (path === '/_fake/scenario' && req.method === 'POST') {
      current = parsed(text);
      log.length = 0;
      return sendJson(res, 200, {});
    }
    const body = parsed(text);
    log.push({ method: req.method, path, body });
    if (path === '/api/tags' && req.method === 'GET') return tags(res);
    if (path === '/api/chat' && req.method === 'POST') return chat(req, res, body);
    sendJson(res, 404, { error: '404 page not found' });
  });

  const listening = await listenOnLoopback(server, port);
  return {
    port: listening.port,
    origin: `http://127.0.0.1:${listening.port}`,
    log,
    setScenario(next) {
      current = next;
      log.length = 0;
    },
    close: listening.close,
  };
}

runAsProgram(import.meta.url, 'fake_ollama', (args) => {
  const file = argument(args, '--scenario');
  return startFakeOllama({
    port: Number(argument(args, '--port') ?? 0),
    scenario: file ? JSON.parse(readFileSync(file, 'utf8')) : defaultScenario,
  });
});
