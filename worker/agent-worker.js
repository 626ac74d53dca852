'use strict';
// The local agent worker: serves the program's agent turns against a local Ollama server.
//
// Started by the program with this file as its one argument, the listening socket as descriptor 3
// and TALLOWMERE_AGENT_WORKER_PORT, TALLOWMERE_AGENT_WORKER_TOKEN and
// TALLOWMERE_AGENT_WORKER_OLLAMA_ORIGIN in its environment. It logs nothing and exits when its
// parent is gone. Node 20, no dependencies.
//
// Endpoints (every one needs Host 127.0.0.1:<port>, no Origin and the token header):
//   GET  /health                 200
//   POST /api/agent/turn         {runId, accountId, chatId, modelId, system, prompt, tools}
//                                → application/x-ndjson event lines, one run at a time per runId
//   POST /api/agent/tool-result  {runId, requestId, success, output} answers one toolRequest
//   POST /api/agent/cancel       {runId} stops that run, if it is running
const http = require('node:http');
const { randomUUID, timingSafeEqual } = require('node:crypto');

const tokenHeader = 'x-tallowmere-agent-worker-token';
const tokenPattern = /^[A-Za-z0-9_-]{43}$/;
const turnBodyLimit = 8 * 1024 * 1024;
const otherBodyLimit = 1024 * 1024;
const roundLimit = 24;
// One answer line of Ollama: a model that never ends its line must not grow the worker without end.
const answerLineLimit = 8 * 1024 * 1024;
const loopbackHosts = new Set(['127.0.0.1', 'localhost', '[::1]']);

const endpoints = {
  '/health': { method: 'GET' },
  '/api/agent/turn': { method: 'POST', limit: turnBodyLimit },
  '/api/agent/tool-result': { method: 'POST', limit: otherBodyLimit },
  '/api/agent/cancel': { method: 'POST', limit: otherBodyLimit },
};

const reasonPhrase = (status) => http.STATUS_CODES[status] ?? '<unknown status code>';

// The Ollama origin as scheme://host[:port], or null when it is not plain http(s) on loopback.
function loopbackOrigin(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  const plain =
    (url.protocol === 'http:' || url.protocol === 'https:') &&
    loopbackHosts.has(url.hostname) &&
    url.username === '' &&
    url.password === '' &&
    url.pathname === '/' &&
    url.search === '' &&
    url.hash === '';
  return plain ? url.origin : null;
}

// Compares in constant time once the lengths agree, so a wrong token tells nothing of the right one.
function tokenMatches(given, token) {
  if (typeof given !== 'string') return false;
  const a = Buffer.from(given);
  const b = Buffer.from(token);
  return a.length === b.length && timingSafeEqual(a, b);
}

function answer(res, status, text) {
  res.writeHead(status, { 'content-type': 'text/plain; charset=utf-8', connection: 'close' });
  res.end(text ?? reasonPhrase(status));
}

// The whole body, or null after answering 413 when it grows past `limit`.
function readBody(req, res, limit) {
  return new Promise((resolve) => {
    const declared = Number(req.headers['content-length']);
    if (declared > limit) {
      answer(res, 413);
      req.destroy();
      return resolve(null);
    }
    const parts = [];
    let size = 0;
    req.on('data', (part) => {
      size += part.length;
      if (size > limit) {
        answer(res, 413);
        req.destroy();
        resolve(null);
      } else {
        parts.push(part);
      }
    });
    req.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
    req.on('error', () => resolve(null));
  });
}

function parseObject(text) {
  try {
    const value = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

// The turn request's fields, or the sentence that says what is wrong with it.
function readTurnRequest(body) {
  if (!body) return { error: 'The turn request is not a JSON object.' };
  for (const key of ['runId', 'accountId', 'chatId', 'modelId', 'system', 'prompt']) {
    if (typeof body[key] !== 'string') return { error: `The turn request needs a text ${key}.` };
  }
  if (body.runId === '' || body.modelId.trim() === '')
    return { error: 'The turn request needs a runId and a modelId.' };
  if (!Array.isArray(body.tools)) return { error: 'The turn request needs a tools list.' };
  for (const tool of body.tools) {
    const usable =
      tool !== null &&
      typeof tool === 'object' &&
      typeof tool.name === 'string' &&
      typeof tool.description === 'string' &&
      tool.inputSchema !== null &&
      typeof tool.inputSchema === 'object';
    if (!usable)
      return { error: 'Every tool needs a text name, a text description and an inputSchema.' };
  }
  return { request: body };
}

function ollamaTools(tools) {
  return tools.map((tool) => ({
    type: 'function',
    function: { name: tool.name, description: tool.description, parameters: tool.inputSchema },
  }));
}

// A failure of the Ollama side that ends the run with one `error` line.
class OllamaFailure extends Error {}

// Cuts Ollama's answer into trimmed, non-blank lines as its bytes arrive. Each byte is looked at
// once (only the new bytes are searched for a line feed), and a line past the limit ends the run.
class AnswerLines {
  constructor(limit = answerLineLimit) {
    this.limit = limit;
    this.parts = [];
    this.size = 0;
  }

  add(bytes) {
    const lines = [];
    let start = 0;
    for (let end = bytes.indexOf(10); end >= 0; end = bytes.indexOf(10, start)) {
      this.hold(bytes.subarray(start, end));
      const line = this.take();
      if (line) lines.push(line);
      start = end + 1;
    }
    this.hold(bytes.subarray(start));
    return lines;
  }

  finish() {
    return this.take();
  }

  hold(piece) {
    if (piece.length === 0) return;
    this.size += piece.length;
    if (this.size > this.limit) {
      this.parts = [];
      throw new OllamaFailure(
        `Ollama sent an answer line longer than ${this.limit / (1024 * 1024)} MiB: the model's answer was too long.`,
      );
    }
    this.parts.push(piece);
  }

  take() {
    const text = Buffer.concat(this.parts, this.size).toString('utf8').trim();
    this.parts = [];
    this.size = 0;
    return text;
  }
}

// A worker's state: the runs in flight by id, the models known to refuse `think`, and what it was
// started with. Each function below takes it, or the one run it serves.
function createWorker({ token, ollamaOrigin }) {
  return { token, ollamaOrigin, runs: new Map(), modelsWithoutThinking: new Set() };
}

function finishRun(worker, run) {
  if (run.finished) return;
  run.finished = true;
  worker.runs.delete(run.id);
  run.abort.abort();
  for (const waiter of run.waiting.values()) waiter.reject(new Error('run finished'));
  run.waiting.clear();
  if (!run.res.writableEnded) run.res.end();
}

function send(run, event) {
  if (!run.finished) run.res.write(`${JSON.stringify(event)}\n`);
}

async function postChat(worker, run, messages, tools) {
  for (;;) {
    const think = !worker.modelsWithoutThinking.has(run.model);
    const body = { model: run.model, messages, tools, stream: true };
    if (think) body.think = true;
    let response;
    try {
      response = await fetch(`${worker.ollamaOrigin}/api/chat`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(body),
        signal: run.abort.signal,
      });
    } catch (error) {
      if (run.finished) throw error;
      throw new OllamaFailure('Ollama is not reachable.');
    }
    if (response.ok) return response;
    let text = '';
    try {
      text = await response.text();
    } catch (error) {
      if (run.finished) throw error;
    }
    const reason = parseObject(text)?.error;
    const message = typeof reason === 'string' ? reason : text;
    // A model that cannot think refuses the flag; ask once more without it and remember that.
    if (think && response.status === 400 && /does not support thinking/.test(message)) {
      worker.modelsWithoutThinking.add(run.model);
      continue;
    }
    throw new OllamaFailure(
      `Ollama returned ${response.status} ${reasonPhrase(response.status)}: ${message}`,
    );
  }
}

// One line of the model's answer: its thinking and text streamed on, its tool calls kept.
function takeAnswerLine(run, round, line) {
  const chunk = parseObject(line);
  if (!chunk) throw new OllamaFailure('Ollama sent an answer line that is not JSON.');
  if (typeof chunk.error === 'string') throw new OllamaFailure(chunk.error);
  const message = chunk.message ?? {};
  if (typeof message.thinking === 'string' && message.thinking !== '')
    send(run, { type: 'reasoningDelta', text: message.thinking });
  if (typeof message.content === 'string' && message.content !== '') {
    round.content += message.content;
    send(run, { type: 'textDelta', text: message.content });
  }
  if (Array.isArray(message.tool_calls)) round.toolCalls.push(...message.tool_calls);
  if (chunk.done === true) round.done = true;
}

// One answer of the model, streamed on as it comes: its text and its tool calls.
async function streamRound(run, response) {
  const round = { content: '', toolCalls: [], done: false };
  const lines = new AnswerLines();
  try {
    for await (const bytes of response.body) {
      for (const line of lines.add(bytes)) {
        takeAnswerLine(run, round, line);
        if (round.done) break;
      }
      if (round.done) break;
    }
    const last = round.done ? '' : lines.finish();
    if (last) takeAnswerLine(run, round, last);
  } catch (error) {
    if (run.finished || error instanceof OllamaFailure) throw error;
    throw new OllamaFailure('Ollama ended the answer early.');
  }
  if (!round.done) throw new OllamaFailure('Ollama ended the answer early.');
  return round;
}

// Asks the program to run one tool call of the model and waits for its result, as the message
// that hands the result back to the model.
async function runToolCall(run, call) {
  const requestId = randomUUID();
  const tool = call?.function?.name ?? '';
  const pending = new Promise((resolve, reject) => run.waiting.set(requestId, { resolve, reject }));
  send(run, {
    type: 'toolRequest',
    requestId,
    tool,
    toolCallId: call?.id ?? null,
    arguments: call?.function?.arguments ?? null,
  });
  const result = await pending;
  return {
    role: 'tool',
    tool_name: tool,
    content: result.success ? result.output : `Tool failed: ${result.output}`,
  };
}

async function converse(worker, run, request) {
  const tools = ollamaTools(request.tools);
  const messages = [
    { role: 'system', content: request.system },
    { role: 'user', content: request.prompt },
  ];
  for (let round = 0; round < roundLimit; round += 1) {
    const answerOfModel = await streamRound(run, await postChat(worker, run, messages, tools));
    if (answerOfModel.toolCalls.length === 0) {
      send(run, { type: 'completed' });
      return;
    }
    messages.push({
      role: 'assistant',
      content: answerOfModel.content,
      tool_calls: answerOfModel.toolCalls,
    });
    for (const call of answerOfModel.toolCalls) messages.push(await runToolCall(run, call));
  }
  throw new OllamaFailure('Local model exceeded the tool-call limit.');
}

function startTurn(worker, res, request) {
  if (worker.runs.has(request.runId)) return answer(res, 409, 'That run is already running.');
  const run = {
    id: request.runId,
    model: request.modelId.trim(),
    res,
    abort: new AbortController(),
    waiting: new Map(),
    answered: new Set(),
    finished: false,
  };
  worker.runs.set(run.id, run);
  res.writeHead(200, { 'content-type': 'application/x-ndjson', 'cache-control': 'no-store' });
  res.flushHeaders();
  // The program went away before the run ended: stop asking Ollama on its behalf.
  res.on('close', () => {
    if (!res.writableFinished) finishRun(worker, run);
  });
  converse(worker, run, request)
    .catch((error) => {
      if (error instanceof OllamaFailure) send(run, { type: 'error', error: error.message });
    })
    .finally(() => finishRun(worker, run));
}

function answerToolResult(worker, res, body) {
  const valid =
    body &&
    typeof body.runId === 'string' &&
    typeof body.requestId === 'string' &&
    typeof body.success === 'boolean' &&
    typeof body.output === 'string';
  if (!valid) return answer(res, 400, 'A tool result needs runId, requestId, success and output.');
  const run = worker.runs.get(body.runId);
  if (run?.answered.has(body.requestId)) return answer(res, 409, 'That tool request is answered.');
  const waiter = run?.waiting.get(body.requestId);
  if (!waiter) return answer(res, 404, 'No such tool request.');
  run.waiting.delete(body.requestId);
  run.answered.add(body.requestId);
  waiter.resolve({ success: body.success, output: body.output });
  answer(res, 200, 'OK');
}

function cancelRun(worker, res, body) {
  const run = typeof body?.runId === 'string' ? worker.runs.get(body.runId) : undefined;
  if (run) finishRun(worker, run);
  answer(res, 200, 'OK');
}

// One request to the worker, on the port it listens on: checked, read and handed to its endpoint.
async function serve(worker, port, req, res) {
  if (req.headers.host !== `127.0.0.1:${port}` || req.headers.origin !== undefined)
    return answer(res, 403);
  if (!tokenMatches(req.headers[tokenHeader], worker.token)) return answer(res, 401);
  const path = new URL(req.url, 'http://127.0.0.1').pathname;
  const endpoint = endpoints[path];
  if (!endpoint) return answer(res, 404);
  if (req.method !== endpoint.method) return answer(res, 405);
  if (path === '/health') return answer(res, 200, 'OK');
  const type = (req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
  if (type !== 'application/json') return answer(res, 415);
  const text = await readBody(req, res, endpoint.limit);
  if (text === null) return;
  const body = parseObject(text);
  if (path === '/api/agent/turn') {
    const { request, error } = readTurnRequest(body);
    return error ? answer(res, 400, error) : startTurn(worker, res, request);
  }
  if (path === '/api/agent/tool-result') return answerToolResult(worker, res, body);
  return cancelRun(worker, res, body);
}

// One worker's HTTP server, not yet listening.
function createWorkerServer(options) {
  const worker = createWorker(options);
  const server = http.createServer((req, res) => {
    serve(worker, server.address()?.port, req, res).catch(() => {
      if (!res.headersSent) answer(res, 500);
      else res.destroy();
    });
  });
  return server;
}

function main() {
  const env = process.env;
  const port = env.TALLOWMERE_AGENT_WORKER_PORT ?? '';
  const token = env.TALLOWMERE_AGENT_WORKER_TOKEN ?? '';
  const ollamaOrigin = loopbackOrigin(env.TALLOWMERE_AGENT_WORKER_OLLAMA_ORIGIN ?? '');
  const portNumber = /^[1-9][0-9]{0,4}$/.test(port) ? Number(port) : 0;
  if (portNumber < 1 || portNumber > 65535 || !tokenPattern.test(token) || !ollamaOrigin)
    process.exit(1);

  const server = createWorkerServer({ token, ollamaOrigin });
  server.on('error', () => process.exit(1));
  // The program hands over its own listening socket, so no other process can take the port.
  server.listen({ fd: 3 }, () => {
    if (server.address()?.port !== portNumber) process.exit(1);
  });

  // The program may die without a chance to stop us; being adopted by another process says so.
  const parent = process.ppid;
  setInterval(() => {
    if (process.ppid !== parent) process.exit(0);
  }, 250);
}

if (require.main === module) main();

module.exports = { createWorkerServer, loopbackOrigin };
