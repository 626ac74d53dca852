// A stand-in for the native core behind the shell's injected bridge, for page tests. Plain script
// without imports: vitest's setup evaluates it, and Playwright loads it with addInitScript({path}).
//
// It installs the same globals as the shell (window.__TALLOWMERE__, window.__TALLOWMERE_CONFIG__)
// and window.__fake, the test's controls:
//   reset({accounts, activeId, origins})  fresh model and controls (accounts as the core stores
//                                 them; origins over the default http://127.0.0.1:9 of each service)
//   reply(cmd, valueOrFn, {once}) answer cmd with a value, or fn(args) (may return a promise)
//   fail(cmd, message, {once})    reject cmd with the message (a string, as the core does)
//   hold(cmd) → {reached, release} hold the next call of cmd until release(); `reached` resolves
//                                 with its args once it has arrived
//   emit(event, payload)          deliver an event to the page's listeners
//   calls                         every call in order: {cmd, args}
//   listenerCount(event)          listeners registered now
//   state()                       {accounts, activeId} of the accounts model
//   addAccount(entry)             store (or update) an account and make it active, as a sign-in does
(function installFakeCore(global) {
  const page = 1;
  const defaultOrigins = {
    googleAuth: 'http://127.0.0.1:9',
    googleToken: 'http://127.0.0.1:9',
    googleApi: 'http://127.0.0.1:9',
    gmailApi: 'http://127.0.0.1:9',
    update: 'http://127.0.0.1:9',
    favicon: 'http://127.0.0.1:9',
    ollama: 'http://127.0.0.1:9',
  };
  let nextCallbackId = 1;
  let nextEventId = 1;
  const callbacks = new Map();
  const listeners = new Map();
  let model;
  let chatsByAccount;
  let lastChatStamp = 0;
  let origins;
  let overrides;
  let holds;
  const calls = [];

  function resetModel(options) {
    const accounts = (options && options.accounts) || [];
    model = {
      accounts: accounts.map((entry) => ({ ...entry })),
      activeId:
        options && 'activeId' in options
          ? options.activeId
          : accounts.length
            ? accounts[0].id
            : null,
    };
    chatsByAccount = new Map();
    origins = Object.freeze({ ...defaultOrigins, ...((options && options.origins) || {}) });
    overrides = new Map();
    holds = new Map();
    listeners.clear();
    calls.length = 0;
  }

  function describe(value) {
    if (value === null) return 'null';
    if (typeof value === 'boolean') return 'boolean `' + value + '`';
    if (typeof value === 'number') {
      return (Number.isInteger(value) ? 'integer `' : 'floating point `') + value + '`';
    }
    if (typeof value === 'string') return 'string "' + value + '"';
    if (Array.isArray(value)) return 'sequence';
    return 'map';
  }

  // The core reads argument keys in table order; the first bad one rejects the call.
  function readArgs(cmd, args, spec) {
    const out = {};
    for (const [key, type] of spec) {
      const hasKey = args !== null && typeof args === 'object' && key in args;
      if (!hasKey) {
        throw (
          'invalid args `' +
          key +
          '` for command `' +
          cmd +
          '`: command ' +
          cmd +
          ' missing required key ' +
          key
        );
      }
      const value = args[key];
      const ok =
        type === 'string'
          ? typeof value === 'string'
          : type === 'u64'
            ? Number.isInteger(value) && value >= 0
            : type === 'number'
              ? Number.isInteger(value)
              : true;
      if (!ok) {
        const expected = type === 'string' ? 'a string' : 'u64';
        throw (
          'invalid args `' +
          key +
          '` for command `' +
          cmd +
          '`: invalid type: ' +
          describe(value) +
          ', expected ' +
          expected
        );
      }
      out[key] = value;
    }
    return out;
  }

  // The core's chat records, one list per account; stamps strictly increase, as the core's order
  // by time relies on.
  const edgeWhiteSpace = /^\p{White_Space}+|\p{White_Space}+$/gu;
  function stamp() {
    lastChatStamp = Math.max(Date.now(), lastChatStamp + 1);
    return new Date(lastChatStamp).toISOString();
  }
  function chatsOf(accountId) {
    if (!chatsByAccount.has(accountId)) chatsByAccount.set(accountId, []);
    return chatsByAccount.get(accountId);
  }
  function ownedChat(accountId, chatId) {
    const chat = chatsOf(accountId).find((stored) => stored.id === chatId);
    if (!chat) throw 'Chat not found';
    return chat;
  }
  function randomHex(length) {
    let text = '';
    while (text.length < length) text += Math.floor(Math.random() * 16).toString(16);
    return text;
  }
  function optionalText(cmd, args, key) {
    const value = args !== null && typeof args === 'object' ? args[key] : undefined;
    if (value === undefined || value === null) return undefined;
    if (typeof value !== 'string') {
      throw (
        'invalid args `' +
        key +
        '` for command `' +
        cmd +
        '`: invalid type: ' +
        describe(value) +
        ', expected a string'
      );
    }
    return value;
  }
  const latestFirst = (a, b) =>
    (b.lastMessageAt || b.updatedAt).localeCompare(a.lastMessageAt || a.updatedAt) ||
    b.createdAt.localeCompare(a.createdAt);

  function activeEntry() {
    return model.accounts.find((entry) => entry.id === model.activeId) || null;
  }

  const commands = {
    get_active_account: () => activeEntry(),
    list_accounts: () => model.accounts.map((entry) => ({ ...entry })),
    logout(args) {
      const { accountId } = readArgs('logout', args, [['accountId', 'string']]);
      model.accounts = model.accounts.filter((entry) => entry.id !== accountId);
      if (model.activeId === accountId) {
        model.activeId = model.accounts.length ? model.accounts[0].id : null;
      }
      return null;
    },
    switch_account(args) {
      const { accountId } = readArgs('switch_account', args, [['accountId', 'string']]);
      if (!model.accounts.some((entry) => entry.id === accountId)) throw 'Account not found';
      model.activeId = accountId;
      return null;
    },
    start_auth_flow(args) {
      readArgs('start_auth_flow', args, [
        ['codeVerifier', 'string'],
        ['codeChallenge', 'string'],
      ]);
      return null;
    },
    get_access_token(args) {
      const { accountId } = readArgs('get_access_token', args, [['accountId', 'string']]);
      if (!model.accounts.some((entry) => entry.id === accountId)) throw 'Not authenticated';
      return 'fake-token-' + accountId;
    },
    set_reminder(args) {
      readArgs('set_reminder', args, [
        ['accountId', 'string'],
        ['threadId', 'string'],
        ['wakeAtMs', 'u64'],
        ['subject', 'string'],
      ]);
      return null;
    },
    start_reminder_checker: () => null,
    list_chat(args) {
      const { accountId } = readArgs('list_chat', args, [['accountId', 'string']]);
      return chatsOf(accountId)
        .filter((chat) => chat.archivedAt === null)
        .sort(latestFirst)
        .map((chat) => ({ ...chat }));
    },
    create_chat_record(args) {
      const { accountId } = readArgs('create_chat_record', args, [['accountId', 'string']]);
      const title = (optionalText('create_chat_record', args, 'title') || '').replace(
        edgeWhiteSpace,
        '',
      );
      const createdAt = stamp();
      const chat = {
        id: 'chat_' + Date.now() + '_' + randomHex(16),
        title: title || 'New chat',
        createdAt,
        updatedAt: createdAt,
        lastMessageAt: null,
        archivedAt: null,
      };
      chatsOf(accountId).push(chat);
      return { ...chat };
    },
    rename_chat(args) {
      const { accountId, chatId, title } = readArgs('rename_chat', args, [
        ['accountId', 'string'],
        ['chatId', 'string'],
        ['title', 'string'],
      ]);
      const trimmed = title.replace(edgeWhiteSpace, '');
      if (trimmed === '') throw 'Chat title cannot be empty';
      const chat = ownedChat(accountId, chatId);
      chat.title = trimmed;
      chat.updatedAt = stamp();
      return { ...chat };
    },
    delete_chat(args) {
      const { accountId, chatId } = readArgs('delete_chat', args, [
        ['accountId', 'string'],
        ['chatId', 'string'],
      ]);
      ownedChat(accountId, chatId);
      chatsByAccount.set(
        accountId,
        chatsOf(accountId).filter((chat) => chat.id !== chatId),
      );
      return null;
    },
    list_message(args) {
      const { accountId, chatId } = readArgs('list_message', args, [
        ['accountId', 'string'],
        ['chatId', 'string'],
      ]);
      ownedChat(accountId, chatId);
      return [];
    },
    'plugin:app|version': () => '0.1.24',
    'plugin:resources|close'(args) {
      readArgs('plugin:resources|close', args, [['rid', 'number']]);
      return null;
    },
    'plugin:event|listen'(args) {
      const { event, handler } = readArgs('plugin:event|listen', args, [
        ['event', 'string'],
        ['handler', 'number'],
      ]);
      const eventId = nextEventId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(eventId, handler);
      return eventId;
    },
    'plugin:event|unlisten'(args) {
      const { event, eventId } = readArgs('plugin:event|unlisten', args, [
        ['event', 'string'],
        ['eventId', 'number'],
      ]);
      if (listeners.has(event)) listeners.get(event).delete(eventId);
      return null;
    },
    'plugin:event|emit'() {
      throw 'plugin:event|emit is not supported on this platform';
    },
    'plugin:event|emit_to'() {
      throw 'plugin:event|emit_to is not supported on this platform';
    },
  };

  function answer(cmd, args) {
    const override = overrides.get(cmd);
    if (override) {
      if (override.once) overrides.delete(cmd);
      if (override.kind === 'fail') return Promise.reject(override.message);
      const value = typeof override.value === 'function' ? override.value(args) : override.value;
      return Promise.resolve(value);
    }
    const body = commands[cmd];
    if (!body) return Promise.reject('Command ' + cmd + ' not found');
    try {
      return Promise.resolve(body(args));
    } catch (reason) {
      return Promise.reject(reason);
    }
  }

  function invoke(cmd, args) {
    calls.push({ cmd, args });
    const held = holds.get(cmd);
    if (held) holds.delete(cmd);
    // The answer is made when the call arrives, as the core's body runs then; a held call only
    // delivers it later. Replies always arrive asynchronously, as they do from the real core.
    const result = Promise.resolve()
      .then(() => answer(cmd, args))
      .then((value) => JSON.parse(JSON.stringify(value ?? null)));
    if (!held) return result;
    result.catch(() => {});
    held.arrived(args);
    return held.released.then(() => result);
  }

  // Read through a getter so that reset({origins}) can point a service at a test's own server.
  global.__TALLOWMERE_CONFIG__ = Object.freeze({
    testHooks: false,
    get origins() {
      return origins;
    },
  });

  global.__TALLOWMERE__ = Object.freeze({
    invoke,
    transformCallback(fn, once) {
      const id = nextCallbackId++;
      callbacks.set(id, { fn, once: !!once });
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    reply() {},
    runCallback(callPage, id, data) {
      if (callPage !== page) return;
      const callback = callbacks.get(id);
      if (!callback) return;
      if (callback.once) callbacks.delete(id);
      callback.fn(data);
    },
  });

  global.__fake = {
    calls,
    reset: resetModel,
    reply(cmd, value, options) {
      overrides.set(cmd, { kind: 'reply', value, once: !!(options && options.once) });
    },
    fail(cmd, message, options) {
      overrides.set(cmd, { kind: 'fail', message, once: !!(options && options.once) });
    },
    hold(cmd) {
      let arrived;
      let release;
      const reached = new Promise((resolve) => (arrived = resolve));
      const released = new Promise((resolve) => (release = resolve));
      holds.set(cmd, { arrived, released });
      return { reached, release: () => release() };
    },
    emit(event, payload) {
      const registered = listeners.get(event);
      if (!registered) return;
      for (const [eventId, handler] of [...registered]) {
        global.__TALLOWMERE__.runCallback(page, handler, { event, id: eventId, payload });
      }
    },
    listenerCount(event) {
      const registered = listeners.get(event);
      return registered ? registered.size : 0;
    },
    state() {
      return { accounts: model.accounts.map((entry) => ({ ...entry })), activeId: model.activeId };
    },
    addAccount(entry) {
      const at = model.accounts.findIndex((stored) => stored.id === entry.id);
      if (at >= 0) model.accounts[at] = { ...entry };
      else model.accounts.push({ ...entry });
      model.activeId = entry.id;
    },
  };

  resetModel();
})(typeof window !== 'undefined' ? window : globalThis);
