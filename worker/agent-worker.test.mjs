// The worker script against the fake Ollama: its guards, the event lines of a conversation, the
// pairing of tool results, cancellation, and the program's start-up and exit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { readFileSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { startFakeOllama } from '../tests/fakes/fake_ollama.mjs';

const require = createRequire(import.meta.url);
const { createWorkerServer } = require('./agent-worker.js');
const scriptPath = fileURLToPath(new URL('./agent-worker.js', import.meta.url));

const token = 'A'.repeat(21) + '_-' + 'z'.repeat(20);
const listRules = {
  name: 'list_rules',
  title: 'List rules',
  description: 'Lists the rules.',
  inputSchema: { type: 'object', properties: {} },
};

const line = (message, done = false) => ({
  line: { message: { role: 'assistant', ...message }, done },
});
const textRound = (text) => ({ chunks: [line({ content: text }), line({ content: '' }, true)] });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function startWorker(ollamaOrigin) {
  const server = createWorkerServer({ token, ollamaOrigin });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;
  return {
    port,
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}

async function withFakes(scenario, body) {
  const ollama = await startFakeOllama({ scenario });
  const worker = await startWorker(ollama.origin);
  try {
    await body({ ollama, worker });
  } finally {
    await worker.close();
    await ollama.close();
  }
}

// One request to the worker; `headers` replaces the defaults member by member (undefined drops one).
function request(port, method, path, { body, headers = {} } = {}) {
  const all = {
    host: `127.0.0.1:${port}`,
    'x-tallowmere-agent-worker-token': token,
    'content-type': 'application/json',
    ...headers,
  };
  for (const key of Object.keys(all)) if (all[key] === undefined) delete all[key];
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1',
      port,
      method,
      path,
      headers: all,
      setHost: false,
    });
    req.on('response', (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (part) => (text += part));
      res.on('end', () => resolve({ status: res.statusCode, text, headers: res.headers }));
    });
    req.on('error', reject);
    req.end(
      body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
    );
  });
}

const turnBody = (runId, extra = {}) => ({
  runId,
  accountId: 'gmail:ada@example.com',
  chatId: 'chat_1',
  modelId: ' m1 ',
  system: 'You are the inbox agent.',
  prompt: 'Hi',
  tools: [listRules],
  ...extra,
});

// Posts a turn and hands every event line to `onEvent` (which may answer tool requests) until the
// stream ends; resolves with the status and the events. `req` is handed out for disconnect tests.
function runTurn(port, body, onEvent = () => {}, onRequest = () => {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1',
      port,
      method: 'POST',
      path: '/api/agent/turn',
      headers: { 'x-tallowmere-agent-worker-token': token, 'content-type': 'application/json' },
    });
    onRequest(req);
    req.on('response', (res) => {
      const events = [];
      let buffer = '';
      res.setEncoding('utf8');
      res.on('data', (part) => {
        buffer += part;
        let end;
        while ((end = buffer.indexOf('\n')) >= 0) {
          const event = JSON.parse(buffer.slice(0, end));
          buffer = buffer.slice(end + 1);
          events.push(event);
          onEvent(event, events);
        }
      });
      res.on('end', () =>
        resolve({
          status: res.statusCode,
          type: res.headers['content-type'],
          events,
          rest: buffer,
        }),
      );
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end(JSON.stringify(body));
  });
}

const answerTools =
  (port, runId, output = '[]') =>
  (event) => {
    if (event.type === 'toolRequest')
      request(port, 'POST', '/api/agent/tool-result', {
        body: { runId, requestId: event.requestId, success: true, output },
      });
  };

const waitFor = async (check, ms) => {
  const until = Date.now() + ms;
  while (!check()) {
    if (Date.now() > until) return false;
    await sleep(20);
  }
  return true;
};

test('every endpoint refuses a foreign Host, any Origin and a missing or wrong token', async () => {
  await withFakes({}, async ({ worker }) => {
    const endpoints = [
      ['GET', '/health', 200],
      ['POST', '/api/agent/turn', 400],
      ['POST', '/api/agent/tool-result', 400],
      ['POST', '/api/agent/cancel', 200],
    ];
    const guards = [
      ['no token', { 'x-tallowmere-agent-worker-token': undefined }, 401],
      ['wrong token', { 'x-tallowmere-agent-worker-token': 'B'.repeat(43) }, 401],
      ['short token', { 'x-tallowmere-agent-worker-token': 'A' }, 401],
      ['foreign Host', { host: `localhost:${worker.port}` }, 403],
      ['an Origin', { origin: 'http://127.0.0.1:1420' }, 403],
      ['right token', {}, undefined],
    ];
    for (const [method, path, allowed] of endpoints) {
      for (const [name, headers, status] of guards) {
        const answer = await request(worker.port, method, path, {
          headers,
          body: method === 'POST' ? {} : undefined,
        });
        assert.equal(answer.status, status ?? allowed, `${method} ${path} with ${name}`);
      }
    }
  });
});

test('known paths refuse the wrong method, content type and oversized bodies', async () => {
  await withFakes({}, async ({ worker }) => {
    const cases = [
      ['GET', '/api/agent/unknown', {}, 404],
      ['POST', '/health', { body: '{}' }, 405],
      ['GET', '/api/agent/turn', {}, 405],
      ['POST', '/api/agent/cancel', { body: '{}', headers: { 'content-type': 'text/plain' } }, 415],
      ['POST', '/api/agent/cancel', { body: 'x'.repeat(1024 * 1024 + 1) }, 413],
      ['POST', '/api/agent/turn', { body: 'x'.repeat(8 * 1024 * 1024 + 1) }, 413],
      ['POST', '/api/agent/turn', { body: turnBody('run_bad', { modelId: '  ' }) }, 400],
      ['POST', '/api/agent/turn', { body: turnBody('run_bad', { tools: [{ name: 'x' }] }) }, 400],
    ];
    for (const [method, path, options, status] of cases) {
      const answer = await request(worker.port, method, path, options).catch((e) => ({
        status: e.code,
      }));
      assert.equal(answer.status, status, `${method} ${path}`);
    }
  });
});

test('a conversation streams thinking and text as received and pairs the tool result', async () => {
  const scenario = {
    rounds: [
      {
        chunks: [
          line({ content: '', thinking: 'Let me look.' }),
          line({ content: 'Hel' }),
          line({ content: 'lo' }),
          line({
            content: '',
            tool_calls: [
              { id: 'call_1', function: { name: 'list_rules', arguments: { all: true } } },
            ],
          }),
          line({ content: '' }, true),
        ],
      },
      textRound('You have no rules.'),
    ],
  };
  await withFakes(scenario, async ({ ollama, worker }) => {
    const result = await runTurn(worker.port, turnBody('run_1'), answerTools(worker.port, 'run_1'));
    assert.equal(result.status, 200);
    assert.equal(result.type, 'application/x-ndjson');
    const requestId = result.events[3]?.requestId;
    assert.match(requestId, /^[0-9a-f-]{36}$/);
    assert.deepEqual(result.events, [
      { type: 'reasoningDelta', text: 'Let me look.' },
      { type: 'textDelta', text: 'Hel' },
      { type: 'textDelta', text: 'lo' },
      {
        type: 'toolRequest',
        requestId,
        tool: 'list_rules',
        toolCallId: 'call_1',
        arguments: { all: true },
      },
      { type: 'textDelta', text: 'You have no rules.' },
      { type: 'completed' },
    ]);
    const chats = ollama.log.filter((entry) => entry.path === '/api/chat' && entry.method);
    assert.equal(chats.length, 2);
    assert.deepEqual(chats[0].body, {
      model: 'm1',
      messages: [
        { role: 'system', content: 'You are the inbox agent.' },
        { role: 'user', content: 'Hi' },
      ],
      tools: [
        {
          type: 'function',
          function: {
            name: 'list_rules',
            description: 'Lists the rules.',
            parameters: listRules.inputSchema,
          },
        },
      ],
      stream: true,
      think: true,
    });
    assert.deepEqual(chats[1].body.messages.slice(2), [
      {
        role: 'assistant',
        content: 'Hello',
        tool_calls: [{ id: 'call_1', function: { name: 'list_rules', arguments: { all: true } } }],
      },
      { role: 'tool', tool_name: 'list_rules', content: '[]' },
    ]);
  });
});

test('a failed tool result reaches the model marked as failed, and a call without id has null', async () => {
  const scenario = {
    rounds: [
      { chunks: [line({ content: '', tool_calls: [{ function: { name: 'list_rules' } }] }, true)] },
      textRound('Sorry.'),
    ],
  };
  await withFakes(scenario, async ({ ollama, worker }) => {
    const result = await runTurn(worker.port, turnBody('run_f'), (event) => {
      if (event.type === 'toolRequest')
        request(worker.port, 'POST', '/api/agent/tool-result', {
          body: {
            runId: 'run_f',
            requestId: event.requestId,
            success: false,
            output: 'No access.',
          },
        });
    });
    assert.equal(result.events[0].toolCallId, null);
    assert.equal(result.events[0].arguments, null);
    const last = ollama.log.filter((e) => e.path === '/api/chat' && e.method).at(-1);
    assert.deepEqual(last.body.messages.at(-1), {
      role: 'tool',
      tool_name: 'list_rules',
      content: 'Tool failed: No access.',
    });
  });
});

test('tool results are refused for unknown requests and for an answer given twice', async () => {
  const scenario = {
    rounds: [
      {
        chunks: [
          line(
            { content: '', tool_calls: [{ function: { name: 'list_rules', arguments: {} } }] },
            true,
          ),
        ],
      },
      { chunks: [], stall: true },
    ],
  };
  await withFakes(scenario, async ({ worker }) => {
    const answers = [];
    await runTurn(worker.port, turnBody('run_p'), async (event) => {
      if (event.type !== 'toolRequest') return;
      const post = (runId, requestId) =>
        request(worker.port, 'POST', '/api/agent/tool-result', {
          body: { runId, requestId, success: true, output: 'x' },
        }).then((a) => a.status);
      answers.push(await post('run_p', 'not-a-request'));
      answers.push(await post('run_other', event.requestId));
      answers.push(await post('run_p', event.requestId));
      answers.push(await post('run_p', event.requestId));
      await request(worker.port, 'POST', '/api/agent/cancel', { body: { runId: 'run_p' } });
    });
    assert.deepEqual(answers, [404, 404, 200, 409]);
  });
});

test('a runId that is still running is refused with 409', async () => {
  const scenario = { rounds: [{ chunks: [line({ content: 'Hi' })], stall: true }] };
  await withFakes(scenario, async ({ worker }) => {
    const first = runTurn(worker.port, turnBody('run_twice'), (event) => {
      if (event.type === 'textDelta')
        request(worker.port, 'POST', '/api/agent/turn', { body: turnBody('run_twice') }).then(
          (again) => {
            assert.equal(again.status, 409);
            request(worker.port, 'POST', '/api/agent/cancel', { body: { runId: 'run_twice' } });
          },
        );
    });
    const result = await first;
    assert.deepEqual(result.events, [{ type: 'textDelta', text: 'Hi' }]);
  });
});

test('a model that cannot think is asked again without it, once per model', async () => {
  await withFakes({ rejectThink: true, rounds: [textRound('Hi')] }, async ({ ollama, worker }) => {
    const first = await runTurn(worker.port, turnBody('run_t1'));
    const second = await runTurn(worker.port, turnBody('run_t2'));
    assert.deepEqual(first.events, [{ type: 'textDelta', text: 'Hi' }, { type: 'completed' }]);
    assert.deepEqual(second.events, first.events);
    const thinks = ollama.log
      .filter((e) => e.path === '/api/chat' && e.method)
      .map((e) => e.body.think);
    assert.deepEqual(thinks, [true, undefined, undefined]);
  });
});

test('Ollama failures end the run with one error line', async () => {
  const cases = [
    [
      { rounds: [{ status: 404, body: { error: "model 'm1' not found" } }] },
      "Ollama returned 404 Not Found: model 'm1' not found",
    ],
    [
      { rounds: [{ status: 599, body: 'busy' }] },
      'Ollama returned 599 <unknown status code>: busy',
    ],
    [{ rounds: [{ chunks: [{ line: { error: 'out of memory' } }] }] }, 'out of memory'],
    [
      { rounds: [{ chunks: [line({ content: 'Hal' })], drop: true }] },
      'Ollama ended the answer early.',
    ],
    [{ rounds: [{ chunks: [line({ content: 'Hal' })] }] }, 'Ollama ended the answer early.'],
  ];
  for (const [scenario, error] of cases) {
    await withFakes(scenario, async ({ worker }) => {
      const result = await runTurn(worker.port, turnBody('run_e'));
      assert.deepEqual(result.events.at(-1), { type: 'error', error }, error);
      assert.equal(result.events.filter((e) => e.type === 'error').length, 1);
    });
  }
  const closed = await startFakeOllama();
  const origin = closed.origin;
  await closed.close();
  const worker = await startWorker(origin);
  const result = await runTurn(worker.port, turnBody('run_gone'));
  await worker.close();
  assert.deepEqual(result.events, [{ type: 'error', error: 'Ollama is not reachable.' }]);
});

test('an answer line past 8 MiB ends the run in words, and the worker serves the next run', async () => {
  const prefix = '{"message":{"role":"assistant","content":"';
  const cases = [
    ['a line that never ends', [{ raw: prefix }, { fill: 150 * 1024 * 1024 }], true],
    [
      'a line just past the limit, then its end',
      [{ raw: prefix }, { fill: 8 * 1024 * 1024 }, { raw: '"},"done":true}\n' }],
      false,
    ],
  ];
  const tooLong = "Ollama sent an answer line longer than 8 MiB: the model's answer was too long.";
  for (const [name, chunks, endless] of cases) {
    await withFakes({ rounds: [{ chunks }] }, async ({ ollama, worker }) => {
      const result = await runTurn(worker.port, turnBody('run_long'));
      assert.deepEqual(result.events, [{ type: 'error', error: tooLong }], name);
      if (endless)
        assert.ok(
          await waitFor(() => ollama.log.some((e) => e.event === 'close' && !e.finished), 2000),
          `${name}: the worker closed the endless answer`,
        );
      ollama.setScenario({ rounds: [textRound('Hi')] });
      const next = await runTurn(worker.port, turnBody('run_next'));
      assert.deepEqual(next.events, [{ type: 'textDelta', text: 'Hi' }, { type: 'completed' }]);
    });
  }
});

test('lines are cut wherever the bytes arrive: a line feed or a letter split over writes', async () => {
  const whole = `${JSON.stringify({ message: { role: 'assistant', content: 'Grüße' }, done: false })}\n`;
  const bytes = Buffer.from(whole + JSON.stringify({ message: { content: '' }, done: true }));
  const umlaut = bytes.indexOf(Buffer.from('ü'));
  const pieces = [
    bytes.subarray(0, umlaut + 1),
    bytes.subarray(umlaut + 1, whole.length + 2),
    bytes.subarray(whole.length + 2),
  ];
  const chunks = pieces.map((piece) => ({
    raw: piece.toString('latin1'),
    encoding: 'latin1',
    delayMs: 20,
  }));
  await withFakes({ rounds: [{ chunks }] }, async ({ worker }) => {
    const result = await runTurn(worker.port, turnBody('run_split'));
    assert.deepEqual(result.events, [{ type: 'textDelta', text: 'Grüße' }, { type: 'completed' }]);
  });
});

test('a model that keeps calling tools is stopped after 24 rounds', async () => {
  const scenario = {
    rounds: [
      {
        chunks: [
          line(
            { content: '', tool_calls: [{ function: { name: 'list_rules', arguments: {} } }] },
            true,
          ),
        ],
      },
    ],
  };
  await withFakes(scenario, async ({ worker }) => {
    const result = await runTurn(
      worker.port,
      turnBody('run_cap'),
      answerTools(worker.port, 'run_cap'),
    );
    assert.equal(result.events.filter((e) => e.type === 'toolRequest').length, 24);
    assert.deepEqual(result.events.at(-1), {
      type: 'error',
      error: 'Local model exceeded the tool-call limit.',
    });
  });
});

test('cancel and a closed turn connection both close the Ollama answer within a second', async () => {
  const scenario = { rounds: [{ chunks: [line({ content: 'Hi' })], stall: true }] };
  const stops = [
    ['cancel', (port) => request(port, 'POST', '/api/agent/cancel', { body: { runId: 'run_c' } })],
    ['disconnect', (_port, req) => req.destroy()],
  ];
  for (const [name, stop] of stops) {
    await withFakes(scenario, async ({ ollama, worker }) => {
      let turnRequest;
      const turn = runTurn(
        worker.port,
        turnBody('run_c'),
        (event) => event.type === 'textDelta' && stop(worker.port, turnRequest),
        (req) => (turnRequest = req),
      ).catch(() => ({ events: [] }));
      const closedEarly = () => ollama.log.some((e) => e.event === 'close' && !e.finished);
      await waitFor(() => ollama.log.some((e) => e.method), 2000);
      assert.ok(await waitFor(closedEarly, 2000), `${name}: Ollama answer closed`);
      const result = await turn;
      assert.ok(
        result.events.every((e) => e.type === 'textDelta'),
        name,
      );
      const again = await request(worker.port, 'POST', '/api/agent/cancel', {
        body: { runId: 'run_c' },
      });
      assert.equal(again.status, 200);
    });
  }
});

// ---- the script as the program starts it --------------------------------------------------------

async function listener() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return server;
}

function exitCode(child) {
  return new Promise((resolve) => child.on('exit', (code) => resolve(code)));
}

test('the program serves the handed-over socket and refuses a bad start-up', async () => {
  const ollama = await startFakeOllama();
  const socket = await listener();
  const port = socket.address().port;
  const env = (extra) => ({
    PATH: process.env.PATH,
    TALLOWMERE_AGENT_WORKER_PORT: String(port),
    TALLOWMERE_AGENT_WORKER_TOKEN: token,
    TALLOWMERE_AGENT_WORKER_OLLAMA_ORIGIN: ollama.origin,
    ...extra,
  });
  const fd3 = ['ignore', 'ignore', 'ignore', socket._handle.fd];
  const refusals = [
    ['short token', env({ TALLOWMERE_AGENT_WORKER_TOKEN: 'abc' }), fd3],
    [
      'other port',
      env({ TALLOWMERE_AGENT_WORKER_PORT: String(port === 65535 ? 1 : port + 1) }),
      fd3,
    ],
    [
      'foreign origin',
      env({ TALLOWMERE_AGENT_WORKER_OLLAMA_ORIGIN: 'http://192.168.1.2:11434' }),
      fd3,
    ],
    [
      'origin with a path',
      env({ TALLOWMERE_AGENT_WORKER_OLLAMA_ORIGIN: `${ollama.origin}/x` }),
      fd3,
    ],
    ['no socket', env({}), ['ignore', 'ignore', 'ignore']],
  ];
  for (const [name, childEnv, stdio] of refusals) {
    const child = spawn(process.execPath, [scriptPath], { env: childEnv, stdio });
    assert.equal(await exitCode(child), 1, name);
  }
  const child = spawn(process.execPath, [scriptPath], { env: env({}), stdio: fd3 });
  // Our own copy would accept connections too; the worker's copy is enough.
  socket.close();
  try {
    const health = await request(port, 'GET', '/health');
    assert.equal(health.status, 200);
    const turn = await runTurn(port, turnBody('run_program'));
    assert.deepEqual(turn.events.at(-1), { type: 'completed' });
  } finally {
    child.kill('SIGTERM');
    await exitCode(child);
    await ollama.close();
  }
});

test('a worker whose parent is gone exits within two seconds', async () => {
  const socket = await listener();
  const port = socket.address().port;
  // A parent that starts the worker and is then killed, with no chance to stop it.
  const parentScript = `
    const { spawn } = require('node:child_process');
    const child = spawn(process.execPath, [process.argv[1]], {
      stdio: ['ignore', 'ignore', 'ignore', 3], detached: true });
    process.stdout.write(String(child.pid));
    setInterval(() => {}, 1000);`;
  const parent = spawn(process.execPath, ['-e', parentScript, scriptPath], {
    env: {
      TALLOWMERE_AGENT_WORKER_PORT: String(port),
      TALLOWMERE_AGENT_WORKER_TOKEN: token,
      TALLOWMERE_AGENT_WORKER_OLLAMA_ORIGIN: 'http://127.0.0.1:11434',
    },
    stdio: ['ignore', 'pipe', 'ignore', socket._handle.fd],
  });
  socket.close();
  let pid = '';
  parent.stdout.on('data', (part) => (pid += part));
  const serving = async () =>
    (await request(port, 'GET', '/health').catch(() => ({}))).status === 200;
  for (let i = 0; i < 100 && !(await serving()); i += 1) await sleep(50);
  parent.kill('SIGKILL');
  await exitCode(parent);
  // A process nobody reaps stays a zombie; it has exited all the same.
  const alive = () => {
    try {
      return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${Number(pid)}/stat`, 'utf8'));
    } catch {
      return false;
    }
  };
  assert.ok(Number(pid) > 0);
  assert.ok(await waitFor(() => !alive(), 2000), 'the orphaned worker exited');
});
