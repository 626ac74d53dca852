import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake } from '../test/fake';
import { GmailClient, GmailHttpError, gmailLimits } from './gmail/client';
import { endpointsFor } from './gmail/endpoints';
import { message, multipart, part } from './model/testMessages';
import type { GmailMessage, GmailThread } from './model/types';
import { ThreadReader, type InlineBoxProps, type ThreadReaderProps } from './ThreadReader';

// The frame needs a layout engine; here a body is just its text.
vi.mock('./EmailFrame', () => ({
  EmailFrame: ({ html }: { html: string }) => <div data-testid="email-frame">{html}</div>,
}));

const card = (
  id: string,
  snippet: string,
  from = `Sender ${id} <${id}@example.com>`,
): GmailMessage =>
  message({ From: from, Subject: `Subject ${id}` }, part('text/plain', `Body ${id}`), {
    id,
    snippet,
  });

const withFiles = (id: string, ...names: string[]): GmailMessage =>
  message(
    { From: 'Files <f@example.com>', Subject: 'Files' },
    multipart('multipart/mixed', [
      part('text/plain', 'see files'),
      ...names.map((name) =>
        part('application/zip', { attachmentId: `att-${name}`, size: 5 }, {}, { filename: name }),
      ),
    ]),
    { id },
  );

const threadOf = (...messages: GmailMessage[]): GmailThread => ({ id: 't1', messages });

function mount(thread: GmailThread, props: Partial<ThreadReaderProps> = {}) {
  const handlers = {
    onClose: vi.fn(),
    onArchive: vi.fn(),
    onTrash: vi.fn(),
    onRemind: vi.fn(),
  };
  const getThread = vi.fn(async () => thread);
  const boxes: InlineBoxProps[] = [];
  const renderInlineBox = (box: InlineBoxProps) => {
    boxes.push(box);
    return <div data-testid="inline-box">{box.kind}</div>;
  };
  const view = render(
    <ThreadReader
      threadId="t1"
      getThread={getThread}
      getCachedThread={() => thread}
      renderInlineBox={renderInlineBox}
      {...handlers}
      {...props}
    />,
  );
  return { ...handlers, getThread, boxes, view };
}

const press = (key: string) => fireEvent.keyDown(window, { key });
const shownBodies = () => screen.queryAllByText(/^Body /).map((e) => e.textContent);

beforeEach(() => {
  vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => setTimeout(() => fn(0), 0));
  vi.stubGlobal('cancelAnimationFrame', (id: number) => clearTimeout(id));
});

describe('the cards', () => {
  it('shows every message, even with equal or empty snippets, newest first by default', () => {
    mount(threadOf(card('a', ''), card('b', ''), card('c', 'same'), card('d', 'same')));
    expect(shownBodies()).toEqual(['Body d', 'Body c', 'Body b', 'Body a']);
  });

  it('shows a message repeated under one id once, oldest first when asked', () => {
    mount(threadOf(card('a', 'x'), card('b', 'y'), card('a', 'x')), { messageOrder: 'oldest' });
    expect(shownBodies()).toEqual(['Body a', 'Body b']);
  });

  it('waits at Loading... for an uncached thread and still leaves on Escape', async () => {
    const getThread = vi.fn(() => new Promise<GmailThread>(() => {}));
    const { onClose } = mount(threadOf(card('a', '')), {
      getCachedThread: () => undefined,
      getThread,
    });
    expect(screen.getByText('Loading...')).toBeInTheDocument();
    expect(getThread).toHaveBeenCalledWith('t1', false);
    press('Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('a thread that does not come', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });
  // The real client, on a fetch whose thread answers as the table says.
  const clientAnswering = (answer: () => Promise<Response>) => {
    vi.stubGlobal('fetch', answer);
    const client = new GmailClient(
      'token',
      endpointsFor({ gmailApi: 'https://g', googleApi: 'https://a' }),
    );
    return (id: string) => client.getThread(id);
  };
  const answered = (status: number, body: string) => () =>
    Promise.resolve(new Response(body, { status }));

  it.each<[string, () => Promise<Response>, string]>([
    [
      'no messages',
      answered(200, '{"id":"t1","messages":[]}'),
      'This thread has no messages to show.',
    ],
    [
      'an HTML page',
      answered(200, '<!DOCTYPE html><p>Sign in'),
      "Can't reach Gmail (its answer could not be read).",
    ],
    ['a refusal', answered(404, '{"error":{}}'), 'Gmail refused to open this thread (HTTP 404).'],
    [
      'a dropped connection',
      () => Promise.reject(new TypeError('Load failed')),
      "Can't reach Gmail.",
    ],
  ])('%s is said in place of Loading..., with Retry and Back', async (_what, answer, words) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { onClose } = mount(threadOf(), {
      getCachedThread: () => undefined,
      getThread: clientAnswering(answer),
    });
    expect(await screen.findByRole('alert')).toHaveTextContent(words);
    expect(screen.queryByText('Loading...')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: '← Back' }));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('a thread Gmail never answers ends at the limit, and Retry asks again', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let answer: () => Promise<Response> = () => new Promise(() => {});
    const getThread = vi.fn(clientAnswering(() => answer()));
    mount(threadOf(), { getCachedThread: () => undefined, getThread });
    expect(screen.getByText('Loading...')).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(gmailLimits.requestMs - 1));
    expect(screen.getByText('Loading...')).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.getByRole('alert')).toHaveTextContent("Can't reach Gmail (no answer in 30 s).");
    answer = answered(200, JSON.stringify(threadOf(card('a', ''))));
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(getThread).toHaveBeenLastCalledWith('t1', true);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(shownBodies()).toEqual(['Body a']);
  });

  it('a failure of the reload after a reply is said too', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const getThread = vi.fn(() =>
      Promise.reject(new GmailHttpError('Gmail API error: 500 ', 500, null)),
    );
    const { boxes } = mount(threadOf(card('a', '')), { getThread });
    press('r');
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    act(() => boxes.at(-1)!.onSent());
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Gmail refused to open this thread (HTTP 500).',
    );
  });
});

describe('real-world message forms', () => {
  // An old mailer's message: encoded subject, comment-form sender, and two named inline text
  // parts whose bytes Gmail keeps apart; the first is the body, read in its charset.
  it('shows the decoded subject and sender, fetches the body and lists the other file once', async () => {
    const named = (id: string) =>
      part(
        'text/plain',
        { attachmentId: id, size: 6 },
        {
          'Content-Type': 'text/plain; charset=iso-8859-1',
          'Content-Disposition': 'inline; filename="msg.txt"',
        },
        { filename: 'msg.txt' },
      );
    const old = message(
      {
        From: 'bbb@ddd.com (John X. Doe)',
        Subject: '=?iso-8859-1?q?Britische_Regierung_gibt_gr=FCnes_Licht?=',
      },
      multipart('multipart/mixed', [named('A1'), named('A2')]),
      { id: 'm1' },
    );
    const downloadAttachment = vi.fn(async (_m: string, id: string) =>
      id === 'A1' ? btoa('gr\xfcn!') : btoa('other'),
    );
    mount(threadOf(old), { downloadAttachment });
    expect(
      screen.getByRole('heading', { name: 'Britische Regierung gibt grünes Licht' }),
    ).toBeInTheDocument();
    expect(screen.getByText('John X. Doe')).toBeInTheDocument();
    expect(screen.getByText('bbb@ddd.com')).toBeInTheDocument();
    expect(await screen.findByText('grün!')).toBeInTheDocument();
    expect(downloadAttachment).toHaveBeenCalledWith('m1', 'A1');
    expect(screen.getAllByText('msg.txt')).toHaveLength(1);
  });
});

describe('keys', () => {
  it.each([
    ['Escape', 'onClose'],
    ['ArrowLeft', 'onClose'],
    ['Backspace', 'onClose'],
    ['e', 'onArchive'],
    ['#', 'onTrash'],
    ['h', 'onRemind'],
  ] as const)('%s while reading calls %s', (key, handler) => {
    const handlers = mount(threadOf(card('a', '')));
    press(key);
    expect(handlers[handler]).toHaveBeenCalledTimes(1);
  });

  it('r and f open their box on the last message; with a box open only Escape acts, on the box', async () => {
    const { boxes, onClose } = mount(threadOf(card('a', ''), card('b', '')), {
      profileEmail: 'me@example.com',
    });
    press('f');
    expect(screen.getByTestId('inline-box')).toHaveTextContent('forward');
    expect(boxes.at(-1)).toMatchObject({ kind: 'forward', profileEmail: 'me@example.com' });
    expect(boxes.at(-1)!.message.id).toBe('b');
    press('r');
    press('e');
    expect(screen.getByTestId('inline-box')).toHaveTextContent('forward');
    press('Escape');
    expect(screen.queryByTestId('inline-box')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    press('r');
    expect(screen.getByTestId('inline-box')).toHaveTextContent('reply');
  });

  it('without a box renderer r and f do nothing', () => {
    mount(threadOf(card('a', '')), { renderInlineBox: undefined });
    press('r');
    expect(screen.queryByTestId('inline-box')).toBeNull();
    expect(screen.getByRole('button', { name: /Reply/ })).toBeDisabled();
  });

  it('a sent reply reloads the thread past the cache', async () => {
    const { boxes, getThread } = mount(threadOf(card('a', '')));
    press('r');
    act(() => boxes.at(-1)!.onSent());
    await vi.waitFor(() => expect(getThread).toHaveBeenCalledWith('t1', true));
    expect(screen.queryByTestId('inline-box')).toBeNull();
  });

  it('a start mode opens its box once per reader', async () => {
    mount(threadOf(card('a', '')), { startInReplyMode: true });
    await screen.findByTestId('inline-box');
    press('Escape');
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(screen.queryByTestId('inline-box')).toBeNull();
  });
});

describe('previews and downloads', () => {
  it('shows the later preview when an earlier download answers last', async () => {
    const answers = new Map<string, (data: string) => void>();
    const downloadAttachment = vi.fn(
      (_m: string, attachmentId: string) =>
        new Promise<string>((resolve) => answers.set(attachmentId, resolve)),
    );
    mount(threadOf(withFiles('m1', 'old.zip', 'new.zip')), { downloadAttachment });
    fireEvent.click(screen.getByText('old.zip'));
    fireEvent.click(screen.getByText('new.zip'));
    await act(async () => answers.get('att-new.zip')!('TkVX'));
    expect(screen.getByText('Preview not available for this file type.')).toBeInTheDocument();
    await act(async () => answers.get('att-old.zip')!('T0xE'));
    const dialog = screen.getByRole('dialog', { name: 'new.zip' });
    expect(
      within(dialog).getByText('Preview not available for this file type.'),
    ).toBeInTheDocument();
    // Saving from the preview uses the bytes it shows, not another download.
    fireEvent.click(within(dialog).getByRole('button', { name: 'Download new.zip' }));
    expect(downloadAttachment).toHaveBeenCalledTimes(2);
  });

  it('Escape, Backspace and ArrowLeft close the preview and not the reader', async () => {
    const { onClose } = mount(threadOf(withFiles('m1', 'a.zip')), {
      downloadAttachment: async () => 'AAAA',
    });
    for (const key of ['Escape', 'Backspace', 'ArrowLeft']) {
      fireEvent.click(screen.getByText('a.zip'));
      await screen.findByRole('dialog');
      press(key);
      expect(screen.queryByRole('dialog')).toBeNull();
    }
    expect(onClose).not.toHaveBeenCalled();
  });

  it("holds the keys while open: the reader's act on nothing behind it, and Tab goes round its buttons", async () => {
    const user = userEvent.setup();
    const reader = mount(threadOf(withFiles('m1', 'a.zip')), {
      downloadAttachment: async () => 'AAAA',
    });
    fireEvent.click(screen.getByText('a.zip'));
    const dialog = await screen.findByRole('dialog', { name: 'a.zip' });
    for (const key of ['e', '#', 'h', 'r', 'f']) press(key);
    for (const handler of [reader.onArchive, reader.onTrash, reader.onRemind, reader.onClose])
      expect(handler).not.toHaveBeenCalled();
    expect(screen.queryByTestId('inline-box')).toBeNull();
    const met: string[] = [];
    for (const shift of [false, false, false, false, true, true]) {
      await user.keyboard(shift ? '{Shift>}{Tab}{/Shift}' : '{Tab}');
      expect(dialog).toContainElement(document.activeElement as HTMLElement);
      met.push(document.activeElement?.textContent ?? '');
    }
    expect(met).toEqual(['Download', '×', 'Download a.zip', 'Download', 'Download a.zip', '×']);
  });

  it('takes the focus left behind, Tabs from its buttons to the attachments, and gives it back after a preview', async () => {
    const user = userEvent.setup();
    const sidebar = document.createElement('button');
    sidebar.textContent = 'Inbox';
    document.body.prepend(sidebar);
    mount(threadOf(withFiles('m1', 'a.zip')), { downloadAttachment: async () => 'AAAA' });
    expect(document.activeElement).toBe(screen.getByRole('article', { name: 'Thread' }));
    const walked: string[] = [];
    const onChip = () =>
      document.activeElement?.tagName === 'BUTTON' &&
      document.activeElement.textContent?.includes('a.zip');
    while (!onChip() && walked.length < 12) {
      await user.tab();
      walked.push(document.activeElement?.textContent ?? '');
    }
    expect(walked.slice(0, 4)).toEqual(['← Back', 'Reply r', 'Forward f', 'Archive e']);
    expect(walked.at(-1)).toContain('a.zip');
    const chip = document.activeElement;
    expect(walked).not.toContain('Inbox');
    await user.keyboard('{Enter}');
    await screen.findByRole('dialog', { name: 'a.zip' });
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    await vi.waitFor(() => expect(document.activeElement).toBe(chip));
    sidebar.remove();
  });

  it('leaves a focus that something else holds where it is', () => {
    const field = document.createElement('input');
    document.body.append(field);
    field.focus();
    mount(threadOf(card('m1', 'one')));
    expect(document.activeElement).toBe(field);
    field.remove();
  });

  it('names the saved path in the notice and restarts its 4 s with each download', async () => {
    const urls: string[] = [];
    URL.createObjectURL = () => {
      urls.push(`blob:app://localhost/${urls.length}`);
      return urls.at(-1)!;
    };
    URL.revokeObjectURL = () => {};
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      mount(threadOf(withFiles('m1', 'x.txt')), { downloadAttachment: async () => 'AAAA' });
      const saveAs = async (path: string) => {
        const before = urls.length;
        fireEvent.click(screen.getByTitle('Download'));
        await vi.waitFor(() => {
          expect(urls.length).toBe(before + 1);
          expect(fake().listenerCount('download-saved')).toBe(1);
        });
        await act(async () => fake().emit('download-saved', { url: urls.at(-1), path }));
      };
      await saveAs('/home/u/dl/x.txt');
      expect(screen.getByRole('status')).toHaveTextContent('Downloaded x.txt');
      await act(async () => vi.advanceTimersByTime(3_000));
      await saveAs('/home/u/dl/x (1).txt');
      expect(screen.getByRole('status')).toHaveTextContent('Downloaded x (1).txt');
      await act(async () => vi.advanceTimersByTime(3_000));
      expect(screen.getByRole('status')).toBeInTheDocument();
      await act(async () => vi.advanceTimersByTime(1_100));
      expect(screen.queryByRole('status')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
