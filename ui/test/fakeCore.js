// A stand-in for the native core behind the shell's injected bridge, for page tests. Plain script
// without imports: vitest's setup evaluates it, and Playwright loads it with addInitScript({path}).
//
// It installs the same globals as the shell (window.__TALLOWMERE__, window.__TALLOWMERE_CONFIG__)
// and window.__fake, the test's controls:
//   reset({accounts, activeId, origins})  fresh model and controls (accounts as the core stores
//                                 them; origins over the default http://127.0.0.1:9 of each service)
//   reply(cmd, valueOrFn, {once}) answer cmd with a value, or fn(args) (may return a promise)
//   fail(cmd, message, {once, kind})  reject cmd as the core does: {message, kind}, the kind the
//                                 core gives that message unless one is given (see kindOf)
//   hold(cmd) → {reached, release} hold the next call of cmd until release(); `reached` resolves
//                                 with its args once it has arrived
//   emit(event, payload)          deliver an event to the page's listeners
//   calls                         every call in order: {cmd, args}
//   commandArgs()                 the arguments it reads per command: {key, type, optional, values?}
//   configTables()                its copies of the configuration's tables: {draftFields,
//                                 draftMayBeMissing, capabilityLocks: {first, last}}
//   listenerCount(event)          listeners registered now
//   state()                       {accounts, activeId} of the accounts model
//   addAccount(entry)             store (or update) an account and make it active, as a sign-in does
//   update({manifest, contentLength, chunks, failAt, failWith, restartFails, tickMs})
//                                 what the updater offers: manifest null (nothing newer), a string
//                                 (the check rejects with it) or {version, body?}; the download sends
//                                 Started (with contentLength unless undefined), one Progress per
//                                 entry of chunks, then Finished, and rejects with failWith (default
//                                 "Update failed: HTTP 500") before chunk failAt when set (past the
//                                 last chunk: after Finished); restartFails is process|restart's
//                                 rejection (unset: it never answers, as the program restarts);
//                                 tickMs (default 0) is the wait before each channel message
//   channelWaiting()              channel messages scheduled but not yet sent: a test on a stopped
//                                 clock moves it only once the next message is waiting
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
  let configsByAccount;
  let lastChatStamp = 0;
  let origins;
  let overrides;
  let holds;
  let updater;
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
    configsByAccount = new Map();
    origins = Object.freeze({ ...defaultOrigins, ...((options && options.origins) || {}) });
    overrides = new Map();
    holds = new Map();
    updater = { offer: { manifest: null }, updates: new Map(), nextRid: 1, waiting: 0 };
    listeners.clear();
    calls.length = 0;
  }

  // The core's quoting of a string in a message: the escapes below, other control characters as
  // \u{hex}, everything else as it is.
  function quote(text) {
    const named = { '"': '\\"', '\\': '\\\\', '\n': '\\n', '\r': '\\r', '\t': '\\t', '\0': '\\0' };
    let quoted = '"';
    for (const c of text) {
      const code = c.charCodeAt(0);
      if (named[c]) quoted += named[c];
      else if (code < 0x20 || code === 0x7f) quoted += '\\u{' + code.toString(16) + '}';
      else quoted += c;
    }
    return quoted + '"';
  }

  // The shortest digits that read back as the same number, in fixed notation with a decimal point.
  function fixedText(number) {
    const [mantissa, exponent] = number.toExponential().split('e');
    const digits = mantissa.replace('-', '').replace('.', '');
    const point = Number(exponent) + 1;
    let text;
    if (point >= digits.length) text = digits + '0'.repeat(point - digits.length) + '.0';
    else if (point > 0) text = digits.slice(0, point) + '.' + digits.slice(point);
    else text = '0.' + '0'.repeat(-point) + digits;
    return (number < 0 ? '-' : '') + text;
  }

  // What the core reads from the number's JSON text: a whole number that fits 64 bits (signed or
  // unsigned) is an integer, any other number a floating point value.
  function isCoreInteger(value) {
    return Number.isInteger(value) && value >= -(2 ** 63) && value < 2 ** 64;
  }

  function describe(value) {
    if (value === null) return 'null';
    if (typeof value === 'boolean') return 'boolean `' + value + '`';
    if (typeof value === 'number') {
      return isCoreInteger(value)
        ? 'integer `' + String(value) + '`'
        : 'floating point `' + fixedText(value) + '`';
    }
    if (typeof value === 'string') return 'string ' + quote(value);
    if (Array.isArray(value)) return 'sequence';
    return 'map';
  }

  // An enumeration's names as the core's refusal says them: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
  function expectedVariants(names) {
    const quoted = names.map((name) => '`' + name + '`');
    if (quoted.length <= 2) return quoted.join(' or ');
    return 'one of ' + quoted.join(', ');
  }

  // The core reads argument keys in table order from the JSON the bridge sent (so an undefined
  // member is a missing key); the first bad one rejects the call.
  // Why the core refuses `value` for an argument of `type` ('string', 'bool', 'u64', 'approvalMode',
  // 'object', 'any', each with '?' when optional), or null when it reads it. An object is left to the
  // body, which reads it field by field as the core does.
  function reasonAgainst(type, value) {
    const base = type.replace('?', '');
    if (base === 'any' || base === 'object') return null;
    if (base === 'string')
      return typeof value === 'string'
        ? null
        : 'invalid type: ' + describe(value) + ', expected a string';
    if (base === 'bool')
      return typeof value === 'boolean'
        ? null
        : 'invalid type: ' + describe(value) + ', expected a boolean';
    if (base === 'approvalMode') {
      const names = enumValues.approvalMode;
      const expected = 'expected ' + expectedVariants(names);
      if (typeof value === 'string')
        return names.includes(value) ? null : 'unknown variant `' + value + '`, ' + expected;
      return 'invalid type: ' + describe(value) + ', expected string or map';
    }
    if (!isCoreInteger(value)) return 'invalid type: ' + describe(value) + ', expected u64';
    return value < 0 ? 'invalid value: ' + describe(value) + ', expected u64' : null;
  }

  // The names an enum argument takes.
  const enumValues = { approvalMode: ['auto', 'approve'] };

  // The arguments the fake reads for each command it answers, as the core's table declares them
  // (test/commandNames.check.mjs compares the two): key and type, in the core's order.
  const commandArgs = {
    logout: [['accountId', 'string']],
    switch_account: [['accountId', 'string']],
    start_auth_flow: [
      ['codeVerifier', 'string'],
      ['codeChallenge', 'string'],
    ],
    get_access_token: [
      ['accountId', 'string'],
      ['refusedToken', 'string?'],
    ],
    check_storage_space: [['bytes', 'u64']],
    set_reminder: [
      ['accountId', 'string'],
      ['threadId', 'string'],
      ['wakeAtMs', 'u64'],
      ['subject', 'string'],
    ],
    get_agent_config: [['accountId', 'string']],
    save_agent_config: [
      ['accountId', 'string'],
      ['draft', 'object'],
    ],
    delete_agent_config: [['accountId', 'string']],
    list_agent_runtime_tools: [['accountId', 'string']],
    respond_agent_tool_approval: [
      ['requestId', 'string'],
      ['approved', 'bool'],
      ['arguments', 'any?'],
    ],
    list_chat: [['accountId', 'string']],
    create_chat_record: [
      ['accountId', 'string'],
      ['title', 'string?'],
    ],
    rename_chat: [
      ['accountId', 'string'],
      ['chatId', 'string'],
      ['title', 'string'],
    ],
    delete_chat: [
      ['accountId', 'string'],
      ['chatId', 'string'],
    ],
    list_message: [
      ['accountId', 'string'],
      ['chatId', 'string'],
    ],
    run_agent_turn: [
      ['accountId', 'string'],
      ['chatId', 'string?'],
      ['content', 'string'],
      ['approvalMode', 'approvalMode?'],
    ],
    cancel_agent_turn: [
      ['accountId', 'string'],
      ['chatId', 'string'],
    ],
    'plugin:event|listen': [
      ['event', 'string'],
      ['handler', 'u64'],
    ],
    'plugin:event|unlisten': [
      ['event', 'string'],
      ['eventId', 'u64'],
    ],
    'plugin:resources|close': [['rid', 'u64']],
    'plugin:updater|download': [
      ['rid', 'u64'],
      ['onEvent', 'string'],
    ],
    'plugin:updater|download_and_install': [
      ['rid', 'u64'],
      ['onEvent', 'string'],
    ],
    'plugin:updater|install': [['rid', 'u64']],
  };

  // commandArgs in the core table's terms, for the check against it.
  function describeCommandArgs() {
    const types = {
      string: 'string',
      bool: 'boolean',
      u64: 'number',
      object: 'object',
      any: 'any',
    };
    const described = {};
    for (const [cmd, spec] of Object.entries(commandArgs)) {
      described[cmd] = spec.map(([key, type]) => {
        const base = type.replace('?', '');
        const arg = { key, type: types[base] || 'enum', optional: type.endsWith('?') };
        return enumValues[base] ? { ...arg, values: [...enumValues[base]] } : arg;
      });
    }
    // Commands the fake answers without reading an argument read none.
    for (const cmd of Object.keys(commands)) if (!described[cmd]) described[cmd] = [];
    return described;
  }

  function readArgs(cmd, args) {
    const spec = commandArgs[cmd];
    // The core's plugins name a call by the plugin's command alone in their argument errors.
    const named = cmd.startsWith('plugin:') ? cmd.slice(cmd.indexOf('|') + 1) : cmd;
    const sent = JSON.parse(JSON.stringify(args === undefined ? {} : args));
    const isMap = sent !== null && typeof sent === 'object' && !Array.isArray(sent);
    const out = {};
    for (const [key, type] of spec) {
      // An optional key may be missing or null.
      if (type.endsWith('?') && (!isMap || !Object.hasOwn(sent, key) || sent[key] === null)) {
        out[key] = null;
        continue;
      }
      if (!isMap || !Object.hasOwn(sent, key)) {
        throw (
          'invalid args `' +
          key +
          '` for command `' +
          named +
          '`: command ' +
          named +
          ' missing required key ' +
          key
        );
      }
      const value = sent[key];
      const reason = reasonAgainst(type, value);
      if (reason) {
        throw 'invalid args `' + key + '` for command `' + named + '`: ' + reason;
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
  const latestFirst = (a, b) =>
    (b.lastMessageAt || b.updatedAt).localeCompare(a.lastMessageAt || a.updatedAt) ||
    b.createdAt.localeCompare(a.createdAt);

  // The agent configuration as the core stores it: a draft read field by field (a map only here;
  // the first missing field in the record's order is named), cleaned as the core cleans it.
  const draftFields = [
    'accessScope',
    'includedLabelIds',
    'excludedLabelIds',
    'capabilities',
    'checkFrequency',
    'providerId',
    'ollamaModel',
    'allowAgentRuleManagement',
    'rules',
  ];
  // The fields a draft may leave out, and the capabilities every save puts back in place, as the
  // core's tables have them (test/configTables.check.mjs compares them).
  const draftMayBeMissing = ['ollamaModel'];
  const capabilityLocks = { first: ['read'], last: ['unsubscribe'] };
  function readRecord(cmd, key, value, fields, recordName, mayBeMissing) {
    const fault = (reason) => 'invalid args `' + key + '` for command `' + cmd + '`: ' + reason;
    if (value === null || typeof value !== 'object' || Array.isArray(value)) {
      throw fault('invalid type: ' + describe(value) + ', expected struct ' + recordName);
    }
    for (const field of fields) {
      if (!Object.hasOwn(value, field) && !mayBeMissing.includes(field)) {
        throw fault('missing field `' + field + '`');
      }
    }
    return value;
  }
  function uniqueTrimmed(list) {
    const kept = [];
    for (const entry of list) {
      const trimmed = entry.replace(edgeWhiteSpace, '');
      if (trimmed !== '' && !kept.includes(trimmed)) kept.push(trimmed);
    }
    return kept;
  }
  function cleanDraft(cmd, draftValue) {
    const draft = readRecord(
      cmd,
      'draft',
      draftValue,
      draftFields,
      'AgentConfigDraft',
      draftMayBeMissing,
    );
    const rules = draft.rules.map((rule) =>
      readRecord(cmd, 'draft', rule, ['id', 'text'], 'AgentRule', []),
    );
    const capabilities = draft.capabilities.filter(
      (id, at) => draft.capabilities.indexOf(id) === at,
    );
    // Backwards, so that locked-first capabilities keep their order among themselves.
    for (const id of [...capabilityLocks.first].reverse())
      if (!capabilities.includes(id)) capabilities.unshift(id);
    for (const id of capabilityLocks.last) if (!capabilities.includes(id)) capabilities.push(id);
    const ruleKeys = new Set();
    const keptRules = [];
    for (const rule of rules) {
      const text = rule.text.replace(edgeWhiteSpace, '');
      const key = text.replace(/\p{White_Space}+/gu, ' ');
      if (text === '' || ruleKeys.has(key)) continue;
      ruleKeys.add(key);
      keptRules.push({ id: rule.id, text });
    }
    const model =
      typeof draft.ollamaModel === 'string' ? draft.ollamaModel.replace(edgeWhiteSpace, '') : '';
    return {
      accessScope: draft.accessScope,
      includedLabelIds: uniqueTrimmed(draft.includedLabelIds),
      excludedLabelIds: uniqueTrimmed(draft.excludedLabelIds),
      capabilities,
      checkFrequency: draft.checkFrequency,
      providerId: draft.providerId,
      ollamaModel: model === '' ? null : model,
      allowAgentRuleManagement: draft.allowAgentRuleManagement,
      rules: keptRules,
    };
  }

  function activeEntry() {
    return model.accounts.find((entry) => entry.id === model.activeId) || null;
  }

  const commands = {
    get_active_account: () => activeEntry(),
    list_accounts: () => model.accounts.map((entry) => ({ ...entry })),
    logout(args) {
      const { accountId } = readArgs('logout', args);
      model.accounts = model.accounts.filter((entry) => entry.id !== accountId);
      if (model.activeId === accountId) {
        model.activeId = model.accounts.length ? model.accounts[0].id : null;
      }
      return null;
    },
    switch_account(args) {
      const { accountId } = readArgs('switch_account', args);
      if (!model.accounts.some((entry) => entry.id === accountId)) throw 'Account not found';
      model.activeId = accountId;
      return null;
    },
    start_auth_flow(args) {
      readArgs('start_auth_flow', args);
      return null;
    },
    // The fake's one token per account is what Gmail takes; a renewal gives it again.
    get_access_token(args) {
      const { accountId } = readArgs('get_access_token', args);
      if (!model.accounts.some((entry) => entry.id === accountId)) throw 'Not authenticated';
      return 'fake-token-' + accountId;
    },
    check_storage_space(args) {
      readArgs('check_storage_space', args);
      return null;
    },
    set_reminder(args) {
      readArgs('set_reminder', args);
      return null;
    },
    start_reminder_checker: () => null,
    // A fresh account has no configuration; a save stores the cleaned draft, switched on.
    get_agent_config(args) {
      const { accountId } = readArgs('get_agent_config', args);
      const stored = configsByAccount.get(accountId);
      return stored ? { ...stored } : null;
    },
    save_agent_config(args) {
      const { accountId, draft } = readArgs('save_agent_config', args);
      const cleaned = cleanDraft('save_agent_config', draft);
      const updatedAt = stamp();
      const previous = configsByAccount.get(accountId);
      const config = {
        version: 1,
        accountId,
        enabled: true,
        ...cleaned,
        createdAt: previous ? previous.createdAt : updatedAt,
        updatedAt,
      };
      configsByAccount.set(accountId, config);
      return { ...config };
    },
    delete_agent_config(args) {
      const { accountId } = readArgs('delete_agent_config', args);
      configsByAccount.delete(accountId);
      return null;
    },
    // The fake has no Ollama: tests give it models with reply().
    list_ollama_models: () => [],
    // The fake has no agent configuration and no tool call waiting for an answer.
    list_agent_runtime_tools(args) {
      readArgs('list_agent_runtime_tools', args);
      throw 'Configure the agent before listing tools.';
    },
    respond_agent_tool_approval(args) {
      readArgs('respond_agent_tool_approval', args);
      throw 'Tool approval request is no longer pending.';
    },
    list_chat(args) {
      const { accountId } = readArgs('list_chat', args);
      return chatsOf(accountId)
        .filter((chat) => chat.archivedAt === null)
        .sort(latestFirst)
        .map((chat) => ({ ...chat }));
    },
    create_chat_record(args) {
      const { accountId, title: asked } = readArgs('create_chat_record', args);
      const title = (asked || '').replace(edgeWhiteSpace, '');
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
      const { accountId, chatId, title } = readArgs('rename_chat', args);
      const trimmed = title.replace(edgeWhiteSpace, '');
      if (trimmed === '') throw 'Chat title cannot be empty';
      const chat = ownedChat(accountId, chatId);
      chat.title = trimmed;
      chat.updatedAt = stamp();
      return { ...chat };
    },
    delete_chat(args) {
      const { accountId, chatId } = readArgs('delete_chat', args);
      ownedChat(accountId, chatId);
      chatsByAccount.set(
        accountId,
        chatsOf(accountId).filter((chat) => chat.id !== chatId),
      );
      return null;
    },
    list_message(args) {
      const { accountId, chatId } = readArgs('list_message', args);
      ownedChat(accountId, chatId);
      return [];
    },
    // The fake has no model side: tests script a turn's answer and events with reply() and emit().
    run_agent_turn(args) {
      readArgs('run_agent_turn', args);
      throw 'Configure the agent before starting a chat.';
    },
    cancel_agent_turn(args) {
      readArgs('cancel_agent_turn', args);
      return null;
    },
    'plugin:app|version': () => '0.1.24',
    'plugin:event|listen'(args) {
      const { event, handler } = readArgs('plugin:event|listen', args);
      const eventId = nextEventId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(eventId, handler);
      return eventId;
    },
    'plugin:event|unlisten'(args) {
      const { event, eventId } = readArgs('plugin:event|unlisten', args);
      if (listeners.has(event)) listeners.get(event).delete(eventId);
      return null;
    },
    'plugin:resources|close'(args) {
      const { rid } = readArgs('plugin:resources|close', args);
      if (!updater.updates.delete(rid)) throw 'No resource with id ' + rid;
      return null;
    },
    'plugin:updater|check'() {
      const { manifest } = updater.offer;
      if (typeof manifest === 'string') throw manifest;
      if (!manifest) return null;
      const rid = updater.nextRid++;
      updater.updates.set(rid, manifest);
      return {
        rid,
        currentVersion: '0.1.24',
        version: manifest.version,
        ...(manifest.body !== undefined ? { body: manifest.body } : {}),
      };
    },
    'plugin:updater|download_and_install'(args) {
      return download('plugin:updater|download_and_install', args);
    },
    'plugin:updater|download'(args) {
      return download('plugin:updater|download', args);
    },
    'plugin:updater|install'(args) {
      const { rid } = readArgs('plugin:updater|install', args);
      if (!updater.updates.has(rid)) throw 'No update with id ' + rid;
      throw 'The update has not been downloaded yet';
    },
    'plugin:process|restart'() {
      if (updater.offer.restartFails !== undefined) throw updater.offer.restartFails;
      return new Promise(() => {});
    },
    'plugin:event|emit'() {
      throw 'plugin:event|emit is not supported on this platform';
    },
    'plugin:event|emit_to'() {
      throw 'plugin:event|emit_to is not supported on this platform';
    },
  };

  // Sends the offer's progress over the page's channel, one message a tick, as the shell would.
  function download(cmd, args) {
    const { rid, onEvent } = readArgs(cmd, args);
    const channel = /^__CHANNEL__:(\d+)$/.exec(onEvent);
    if (!channel) throw 'invalid channel argument `' + onEvent + '`';
    if (!updater.updates.has(rid)) throw 'No update with id ' + rid;
    const offer = updater.offer;
    const chunks = offer.chunks ?? [];
    // The updater state this download began under: a reset meanwhile replaces it.
    const owner = updater;
    const send = (message) =>
      new Promise((resolve) => {
        owner.waiting += 1;
        setTimeout(() => {
          owner.waiting -= 1;
          global.__TALLOWMERE__.runCallback(page, Number(channel[1]), message);
          resolve();
        }, offer.tickMs ?? 0);
      });
    const failure = offer.failWith ?? 'Update failed: HTTP 500';
    return (async () => {
      await send({
        event: 'Started',
        data: offer.contentLength === undefined ? {} : { contentLength: offer.contentLength },
      });
      for (let at = 0; at < chunks.length; at++) {
        if (offer.failAt === at) throw failure;
        await send({ event: 'Progress', data: { chunkLength: chunks[at] } });
      }
      await send({ event: 'Finished' });
      if (offer.failAt !== undefined && offer.failAt >= chunks.length) throw failure;
      return null;
    })();
  }

  // The kind the core gives a failure it makes with this message (where it arises: the token
  // commands and the credential store), else null.
  function kindOf(message) {
    if (message === 'Not authenticated' || message === 'No refresh token available')
      return 'signed_out';
    if (message.startsWith('Token refresh failed: '))
      return message.includes('invalid_grant') ? 'grant_revoked' : 'renewal_failing';
    if (message.startsWith('Refresh request failed: ')) return 'renewal_failing';
    if (message.startsWith('The credential store ')) return 'keyring_unavailable';
    return null;
  }

  // A rejection as the shell's bridge makes it: {message, kind}. A body throws a string, or a
  // rejection it made itself.
  function rejection(reason, kind) {
    if (typeof reason === 'object' && reason !== null && 'kind' in reason) return reason;
    const message = String(reason);
    return Object.freeze({ message, kind: kind === undefined ? kindOf(message) : kind });
  }

  function answer(cmd, args) {
    const override = overrides.get(cmd);
    if (override) {
      if (override.once) overrides.delete(cmd);
      if (override.kind === 'fail')
        return Promise.reject(rejection(override.message, override.errorKind));
      const value = typeof override.value === 'function' ? override.value(args) : override.value;
      return Promise.resolve(value);
    }
    const body = commands[cmd];
    if (!body) {
      // A plugin name the fake has no body for is one the core does not grant.
      const refusal = cmd.startsWith('plugin:') ? ' not allowed by ACL' : ' not found';
      return Promise.reject('Command ' + cmd + refusal);
    }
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
      .then(
        (value) => JSON.parse(JSON.stringify(value ?? null)),
        (reason) => Promise.reject(rejection(reason)),
      );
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
    commandArgs: describeCommandArgs,
    configTables: () => ({
      draftFields: [...draftFields],
      draftMayBeMissing: [...draftMayBeMissing],
      capabilityLocks: { first: [...capabilityLocks.first], last: [...capabilityLocks.last] },
    }),
    reset: resetModel,
    reply(cmd, value, options) {
      overrides.set(cmd, { kind: 'reply', value, once: !!(options && options.once) });
    },
    fail(cmd, message, options) {
      overrides.set(cmd, {
        kind: 'fail',
        message,
        errorKind: options && options.kind,
        once: !!(options && options.once),
      });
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
    update(offer) {
      updater.offer = { manifest: null, ...offer };
    },
    channelWaiting() {
      return updater.waiting;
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
