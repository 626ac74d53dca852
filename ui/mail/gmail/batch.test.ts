import { describe, expect, it } from 'vitest';
import { buildBatchBody, parseBatchResponse } from './batch';

describe('buildBatchBody', () => {
  it('writes two ids exactly, the delimiter first and nothing after the close', () => {
    expect(buildBatchBody(['aa11', 'bb22'], 'batch_inbox_5')).toBe(
      '--batch_inbox_5\r\n' +
        'Content-Type: application/http\r\n' +
        'Content-ID: <item0>\r\n' +
        '\r\n' +
        'GET /gmail/v1/users/me/threads/aa11?format=metadata&metadataHeaders=From&metadataHeaders=Subject\r\n' +
        '\r\n' +
        '--batch_inbox_5\r\n' +
        'Content-Type: application/http\r\n' +
        'Content-ID: <item1>\r\n' +
        '\r\n' +
        'GET /gmail/v1/users/me/threads/bb22?format=metadata&metadataHeaders=From&metadataHeaders=Subject\r\n' +
        '\r\n' +
        '--batch_inbox_5--',
    );
  });
});

const answerPart = (boundary: string, status: string, json: string, id = 'response-item0') =>
  `--${boundary}\r\nContent-Type: application/http\r\nContent-ID: <${id}>\r\n\r\n` +
  `HTTP/1.1 ${status}\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n${json}\r\n`;
const thread = (id: string, subject = 'S') =>
  JSON.stringify({
    id,
    messages: [{ id, payload: { headers: [{ name: 'Subject', value: subject }] } }],
  });
const notFound = '{"error":{"code":404,"message":"Requested entity was not found."}}';

describe('parseBatchResponse', () => {
  const b = 'batch_abc';
  const body =
    answerPart(b, '200 OK', thread('t1')) +
    answerPart(b, '404 Not Found', notFound, 'response-item1') +
    answerPart(b, '429 Too Many Requests', '{"error":{"code":429}}', 'response-item2') +
    answerPart(b, '200 OK', thread('t4'), 'response-item3') +
    `--${b}--\r\n`;

  it.each([
    ['plain', `multipart/mixed; boundary=${b}`],
    ['quoted', `multipart/mixed; boundary="${b}"`],
    ['param-after', `multipart/mixed; boundary=${b}; charset=UTF-8`],
  ])('reads a %s boundary and leaves out the error parts', (_form, contentType) => {
    const threads = parseBatchResponse(contentType, body);
    expect([...threads.keys()]).toEqual(['t1', 't4']);
    expect(threads.get('t4')).toEqual(JSON.parse(thread('t4')));
  });

  it.each([
    ['multipart/mixed'],
    ['multipart/mixed; boundary='],
    ['multipart/mixed; boundary=""'],
    [''],
  ])('refuses %j even with an intact body', (contentType) => {
    expect(() => parseBatchResponse(contentType, body)).toThrow(/^No boundary in batch response$/);
  });

  it.each([
    [
      'a later duplicate wins',
      answerPart(b, '200 OK', thread('t1', 'old')) + answerPart(b, '200 OK', thread('t1', 'new')),
      { t1: 'new' },
    ],
    [
      'shuffled parts are read by their ids',
      answerPart(b, '200 OK', thread('t2')) + answerPart(b, '200 OK', thread('t1')),
      { t2: 'S', t1: 'S' },
    ],
    [
      'a part without a blank line after its headers is skipped',
      `--${b}\r\nContent-Type: application/http\r\n` + answerPart(b, '200 OK', thread('t3')),
      { t3: 'S' },
    ],
    [
      'a part without a blank line after its status is skipped',
      `--${b}\r\nContent-Type: application/http\r\n\r\nHTTP/1.1 200 OK\r\n{"id":"x"}\r\n`,
      {},
    ],
    [
      'bad JSON is skipped',
      answerPart(b, '200 OK', '{"id":"t5",') + answerPart(b, '200 OK', thread('t6')),
      { t6: 'S' },
    ],
    [
      'JSON without an id is skipped',
      answerPart(b, '200 OK', '[1,2]') + answerPart(b, '200 OK', '{"idx":"t7"}'),
      {},
    ],
    [
      'text after the closing delimiter is ignored',
      answerPart(b, '200 OK', thread('t8')) + `--${b}--\r\nepilogue\r\n\r\nmore`,
      { t8: 'S' },
    ],
    ['an empty answer gives an empty map', '', {}],
  ])('%s', (_name, text, expected) => {
    const threads = parseBatchResponse(`multipart/mixed; boundary=${b}`, text);
    const subjects = Object.fromEntries(
      [...threads].map(([id, t]) => [id, t.messages![0].payload!.headers![0].value]),
    );
    expect(subjects).toEqual(expected);
  });
});
