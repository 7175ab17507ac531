// Checks run by the local test pages; results go to the test server.
const server = 'http://127.0.0.1:47801';

function report(name, value) {
  return fetch(server + '/report/' + name, { method: 'POST', body: JSON.stringify(value) }).catch(() => {});
}

function settle(promise) {
  return promise.then(
    (value) => ({ ok: value instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(value)) } : value }),
    (reason) => ({ err: String(reason) }),
  );
}

const warnings = [];
const originalWarn = console.warn;
console.warn = function (...args) {
  warnings.push(args.map(String).join(' '));
  return originalWarn.apply(console, args);
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Waits until `done()` holds; the bound only keeps a broken client from
// hanging the page.
async function until(done, limit = 30000) {
  const end = Date.now() + limit;
  while (!done() && Date.now() < end) await sleep(10);
}

// The invoke key, once the test has read it from the client and handed it to
// the test server.
async function invokeKey() {
  for (;;) {
    const key = await (await fetch(server + '/key')).text();
    if (key) return key;
    await sleep(100);
  }
}

// Posts a call straight to the message handler, as the transport does while
// the scheme still works, so that answers take the callback channels.
// Resolves with the answer and the stack it was delivered on.
function postToHandler(key, cmd, payload) {
  const I = window.__KESTREL_INTERNALS__;
  return new Promise((resolve, reject) => {
    const callback = I.transformCallback((value) => resolve({ value, stack: new Error().stack }), true);
    const error = I.transformCallback(reject, true);
    window.ipc.postMessage(
      JSON.stringify({ cmd, callback, error, payload, options: { customProtocolIpcBlocked: false }, __KESTREL_INVOKE_KEY__: key }),
    );
  });
}

async function commandResults() {
  const I = window.__KESTREL_INTERNALS__;
  const calls = {
    version: ['plugin:app|version'],
    name: ['plugin:app|name'],
    identifier: ['plugin:app|identifier'],
    join: ['plugin:path|join', { paths: ['/a', 'b', '../c'] }],
    basename: ['plugin:path|basename', { path: '/x/y.txt', ext: '.txt' }],
    title: ['plugin:window|title'],
    innerSize: ['plugin:window|inner_size'],
    isMaximized: ['plugin:window|is_maximized'],
    windows: ['plugin:window|get_all_windows'],
    webviews: ['plugin:webview|get_all_webviews'],
    setTitle: ['plugin:window|set_title', { title: 'x' }],
    startDragging: ['plugin:window|start_dragging'],
    tray: ['plugin:tray|new', {}],
    menu: ['plugin:menu|new', {}],
    devtools: ['plugin:webview|internal_toggle_devtools'],
    appCommand: ['my_command'],
    emptyEmit: ['plugin:event|emit', { event: 'nobody-listens', payload: 1 }],
    badEvent: ['plugin:event|emit', { event: 'bad name' }],
    badHandler: ['plugin:event|listen', { event: 'x', target: { kind: 'Any' }, handler: -1 }],
    badRgba: ['plugin:image|new', { rgba: [256, -1, 3.7], width: 1, height: 1 }],
    badLabel: ['plugin:window|title', { label: 5 }],
  };
  const out = {};
  for (const [key, [cmd, payload]] of Object.entries(calls)) out[key] = await settle(I.invoke(cmd, payload));

  // An image through the resource table: new, size, rgba, close.
  const rid = await I.invoke('plugin:image|new', { rgba: new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]), width: 2, height: 1 });
  out.imageSize = await settle(I.invoke('plugin:image|size', { rid }));
  out.imageRgba = await settle(I.invoke('plugin:image|rgba', { rid }));
  out.imageClose = await settle(I.invoke('plugin:resources|close', { rid }));
  out.imageAfterClose = await settle(I.invoke('plugin:image|size', { rid }));

  // listen, emit, deliver, unlisten.
  const received = [];
  const handler = I.transformCallback((event) => received.push(event));
  const eventId = await I.invoke('plugin:event|listen', { event: 'ping', target: { kind: 'Any' }, handler });
  await I.invoke('plugin:event|emit', { event: 'ping', payload: { n: 7 } });
  await until(() => received.length > 0);
  window.__KESTREL_EVENT_PLUGIN_INTERNALS__.unregisterListener('ping', eventId);
  await I.invoke('plugin:event|unlisten', { event: 'ping', eventId });
  // Events arrive in the order they were emitted: once a mark emitted after
  // the second ping has arrived, that ping would have arrived too.
  const marks = [];
  const markId = await I.invoke('plugin:event|listen', {
    event: 'mark', target: { kind: 'Any' }, handler: I.transformCallback((event) => marks.push(event)) });
  await I.invoke('plugin:event|emit', { event: 'ping', payload: { n: 8 } });
  await I.invoke('plugin:event|emit', { event: 'mark', payload: {} });
  await until(() => marks.length > 0);
  window.__KESTREL_EVENT_PLUGIN_INTERNALS__.unregisterListener('mark', markId);
  await I.invoke('plugin:event|unlisten', { event: 'mark', eventId: markId });
  out.events = { eventId, received };
  return out;
}

async function runLocalChecks(mode) {
  const out = await commandResults();
  out.fallbackWarned = warnings.some((w) => w.includes('IPC custom protocol failed'));
  await report(mode, out);
  if (mode === 'scheme') await windowEventChecks();
}

// Window events: the test resizes and closes the window and reads what the
// page received.
async function windowEventChecks() {
  const I = window.__KESTREL_INTERNALS__;
  const listen = (event) => {
    const handler = I.transformCallback((e) => report('event', { event: e.event, payload: e.payload }));
    return I.invoke('plugin:event|listen', { event, target: { kind: 'Window', label: 'main' }, handler });
  };
  await listen('kestrel://resize');
  await listen('kestrel://close-requested');
  await channelChecks();
  await report('listening', true);
}

// Answers of the message-handler transport go over callback channels: raw
// bodies under 1024 bytes inline, larger ones through the cache and a fetch.
async function channelChecks() {
  const I = window.__KESTREL_INTERNALS__;
  const key = await invokeKey();
  const out = {};
  const viaFallback = (cmd, payload) => postToHandler(key, cmd, payload).then((answer) => answer.value);
  for (const pixels of [255, 256]) {
    const rid = await I.invoke('plugin:image|new', { rgba: new Uint8Array(pixels * 4).fill(9), width: pixels, height: 1 });
    const answer = await viaFallback('plugin:image|rgba', { rid });
    out['raw' + pixels * 4] = answer instanceof ArrayBuffer ? answer.byteLength : String(answer);
  }
  // The cached body was taken by the page's own fetch; a second fetch of
  // the first data id finds nothing.
  out.refetch = await settle(I.invoke('plugin:__KESTREL_CHANNEL__|fetch', null, { headers: { 'Kestrel-Channel-Id': '0' } }));
  await report('channels', out);
}

// The updater commands against the test's update host, which offers a
// release only to checks that name a padding for the manifest.
async function updaterChecks() {
  const I = window.__KESTREL_INTERNALS__;
  const out = {};
  out.none = await settle(I.invoke('plugin:updater|check', { headers: new Map([['__proto__', 'kept']]) }));
  out.badTimeout = await settle(I.invoke('plugin:updater|check', { timeout: 'abc' }));
  const found = await I.invoke('plugin:updater|check', { headers: { 'X-Pad': '0' } });
  out.found = found;
  out.early = await settle(I.invoke('plugin:updater|install', { rid: found.rid }));
  const messages = [];
  const onEvent = I.transformCallback((message) => messages.push(message));
  out.download = await settle(I.invoke('plugin:updater|download', { rid: found.rid, onEvent: '__CHANNEL__:' + onEvent }));
  // Channel messages are scripts of their own: the last one may still be on
  // its way when the command's answer has come.
  await until(() => messages.some((m) => m.message && m.message.event === 'Finished'));
  out.messages = messages;
  out.install = await settle(I.invoke('plugin:updater|install', { rid: found.rid }));
  out.unknown = await settle(I.invoke('plugin:updater|download', { rid: 4000000 }));

  // JSON answers of 8,191 and 8,192 bytes over the callback channels: the
  // manifest padding makes up the difference to the first answer, allowing
  // for a longer resource id.
  const key = await invokeKey();
  const base = JSON.stringify(found).length;
  let rid = found.rid;
  for (const bytes of [8191, 8192]) {
    rid += 1;
    const pad = bytes - base - (String(rid).length - String(found.rid).length);
    const answer = await postToHandler(key, 'plugin:updater|check', { headers: { 'X-Pad': String(pad) } });
    out['json' + bytes] = { length: JSON.stringify(answer.value).length, rid: answer.value.rid, stack: answer.stack };
  }
  await report('updater', out);
}
