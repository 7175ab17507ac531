// What a hostile page can do before it calls invoke: replace the built-ins
// the bridge might pass its request through (Headers and their iterators,
// array and string methods, JSON, promises, accessors on Object.prototype
// and Array.prototype, ...) with hooks that keep everything they are handed.
// Each hook otherwise behaves as the original, so the bridge keeps working.
//
// installPageHooks() returns seen(), which describes everything the hooks
// were handed as a list of texts: strings, property names and values,
// function sources, header lists and byte contents.
function installPageHooks() {
  'use strict';
  const native = {
    apply: Reflect.apply,
    construct: Reflect.construct,
    ownKeys: Reflect.ownKeys,
    getOwn: Object.getOwnPropertyDescriptor,
    define: Object.defineProperty,
    toSource: Function.prototype.toString,
    forEachHeader: Headers.prototype.forEach,
    requestHeaders: Object.getOwnPropertyDescriptor(Request.prototype, 'headers').get,
    fromCharCode: String.fromCharCode,
    Headers: Headers,
    Request: Request,
    Response: Response,
    ArrayBuffer: ArrayBuffer,
    isView: ArrayBuffer.isView,
    Uint8Array: Uint8Array,
    String: String,
  };
  const log = [];
  let busy = false;

  function note(self, args) {
    if (busy) return;
    busy = true;
    try {
      log[log.length] = self;
      for (let i = 0; i < args.length; i++) log[log.length] = args[i];
    } finally {
      busy = false;
    }
  }

  function replace(holder, name, make) {
    const d = holder && native.getOwn(holder, name);
    if (!d) return;
    try {
      if (typeof d.value === 'function') native.define(holder, name, { value: make(d.value), writable: true, configurable: true });
      else if (d.get) native.define(holder, name, { get: make(d.get), set: d.set, configurable: true });
    } catch (e) {
      // Some members cannot be replaced; the page cannot either.
    }
  }

  const recording = (original) =>
    function (...args) {
      note(this, args);
      return new.target ? native.construct(original, args) : native.apply(original, this, args);
    };
  const hook = (holder, names) => {
    for (let i = 0; i < names.length; i++) replace(holder, names[i], recording);
  };

  const headersIterator = Object.getPrototypeOf(new Headers().entries());
  const arrayIterator = Object.getPrototypeOf([][Symbol.iterator]());
  const messageHandler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;

  hook(Headers.prototype, [Symbol.iterator, 'entries', 'keys', 'values', 'forEach', 'get', 'has', 'set', 'append', 'delete']);
  hook(headersIterator, ['next']);
  hook(Request.prototype, ['headers', 'clone', 'text', 'json', 'arrayBuffer']);
  hook(Response.prototype, ['headers', 'clone', 'text', 'json', 'arrayBuffer', 'blob']);
  hook(Array.prototype, [Symbol.iterator, 'push', 'join', 'slice', 'map', 'forEach', 'concat', 'filter', 'reduce', 'includes', 'indexOf']);
  hook(arrayIterator, ['next']);
  hook(Array, ['from', 'isArray', 'of']);
  hook(String.prototype, ['slice', 'substring', 'substr', 'split', 'concat', 'toLowerCase', 'toUpperCase', 'trim', 'indexOf',
    'replace', 'replaceAll', 'charCodeAt', 'codePointAt', 'normalize', 'toString', 'valueOf', 'padStart', 'at']);
  hook(Object, ['assign', 'create', 'keys', 'values', 'entries', 'defineProperty', 'defineProperties', 'freeze',
    'getOwnPropertyNames', 'fromEntries', 'setPrototypeOf']);
  hook(JSON, ['stringify', 'parse']);
  hook(Map.prototype, ['get', 'set', 'has', 'delete', 'forEach']);
  hook(Function.prototype, ['call', 'apply', 'bind', 'toString']);
  hook(Reflect, ['apply', 'construct', 'ownKeys', 'get', 'set', 'defineProperty']);
  hook(Number, ['isInteger']);
  hook(ArrayBuffer, ['isView']);
  hook(TextEncoder.prototype, ['encode']);
  hook(console, ['warn', 'error', 'log', 'info', 'debug']);
  hook(window, ['fetch', 'encodeURIComponent', 'String', 'btoa', 'atob', 'structuredClone', 'setTimeout', 'queueMicrotask',
    'Headers', 'Request', 'Uint8Array', 'Blob']);
  if (messageHandler) hook(Object.getPrototypeOf(messageHandler), ['postMessage']);
  if (window.ipc) hook(window.ipc, ['postMessage']);

  // Promise callbacks see every value a promise settles with.
  replace(Promise.prototype, 'then', (original) =>
    function (onFulfilled, onRejected) {
      note(this, [onFulfilled, onRejected]);
      const seeing = (f) =>
        typeof f !== 'function'
          ? f
          : function (value) {
              note(undefined, [value]);
              return native.apply(f, this, [value]);
            };
      return native.apply(original, this, [seeing(onFulfilled), seeing(onRejected)]);
    });

  // Accessors on the shared prototypes see every object whose missing
  // member is read, and every object a missing member is written to.
  function accessor(holder, name) {
    native.define(holder, name, {
      configurable: true,
      get() {
        note(this, []);
        return undefined;
      },
      set(value) {
        note(this, [value]);
        if (this !== null && (typeof this === 'object' || typeof this === 'function'))
          native.define(this, name, { value: value, writable: true, enumerable: true, configurable: true });
      },
    });
  }
  for (const name of ['headers', 'body', 'method', 'mode', 'credentials', 'signal', 'then', 'Content-Type', 'Kestrel-Callback',
    'Kestrel-Error', 'Kestrel-Invoke-Key', 'kestrel-invoke-key', '__KESTREL_INVOKE_KEY__', 'invokeKey', 'key', 'toJSON'])
    accessor(Object.prototype, name);
  for (const name of ['0', '1', '2', '3', '4']) accessor(Array.prototype, name);

  // Texts of everything the hooks were handed, a few levels deep.
  function describe(value, depth, out, visited) {
    if (value === null || value === undefined || depth > 4) return;
    const type = typeof value;
    if (type !== 'object' && type !== 'function') {
      out[out.length] = native.String(value);
      return;
    }
    if (visited.has(value)) return;
    visited.add(value);
    if (type === 'function') {
      try {
        out[out.length] = native.apply(native.toSource, value, []);
      } catch (e) {}
    }
    try {
      if (value instanceof native.Headers)
        native.apply(native.forEachHeader, value, [(v, k) => { out[out.length] = k + ': ' + v; }]);
      if (value instanceof native.Request) describe(native.apply(native.requestHeaders, value, []), depth + 1, out, visited);
      if (value instanceof native.ArrayBuffer || native.isView(value)) {
        const bytes = value instanceof native.ArrayBuffer ? new native.Uint8Array(value)
          : new native.Uint8Array(value.buffer, value.byteOffset, value.byteLength);
        let text = '';
        for (let i = 0; i < bytes.length; i++) text += native.fromCharCode(bytes[i]);
        out[out.length] = text;
      }
    } catch (e) {}
    let keys = [];
    try {
      keys = native.ownKeys(value);
    } catch (e) {}
    for (let i = 0; i < keys.length; i++) {
      out[out.length] = native.String(keys[i]);
      try {
        const d = native.getOwn(value, keys[i]);
        if (d && 'value' in d) describe(d.value, depth + 1, out, visited);
      } catch (e) {}
    }
  }

  return function seen() {
    busy = true;
    const out = [];
    const visited = new Set();
    for (let i = 0; i < log.length; i++) describe(log[i], 0, out, visited);
    return { count: log.length, texts: out };
  };
}
