// The page-side call interface: callbacks, invoke and local file URLs.
(function () {
  const osName = __TEMPLATE_os_name__;
  const protocolScheme = __TEMPLATE_protocol_scheme__;
  const internals = window.__KESTREL_INTERNALS__;

  function define(name, value) {
    Object.defineProperty(internals, name, { value: value });
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    const path = encodeURIComponent(filePath);
    return osName === 'windows' || osName === 'android'
      ? protocolScheme + '://' + protocol + '.localhost/' + path
      : protocol + '://localhost/' + path;
  }

  const callbacks = new Map();

  function freshId() {
    let id;
    do {
      id = window.crypto.getRandomValues(new Uint32Array(1))[0];
    } while (callbacks.has(id));
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function transformCallback(callback, once = false) {
    const id = freshId();
    callbacks.set(id, (data) => {
      if (once) unregisterCallback(id);
      return callback && callback(data);
    });
    return id;
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        '[Kestrel] Could not find callback id ' + id + '. This happens when the page was reloaded while the host was still answering.',
      );
    }
  }

  // Calls made before the pattern dispatcher exists wait here and are sent,
  // in order, as soon as it appears.
  const queued = [];
  let pollTimer = null;

  function flushQueue() {
    if (!internals.ipc) return;
    clearInterval(pollTimer);
    pollTimer = null;
    while (queued.length > 0) internals.ipc(queued.shift());
  }

  function send(message) {
    if (internals.ipc && queued.length === 0) {
      internals.ipc(message);
      return;
    }
    queued.push(message);
    if (pollTimer === null) pollTimer = setInterval(flushQueue, 50);
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((result) => {
        resolve(result);
        unregisterCallback(error);
      }, true);
      const error = transformCallback((failure) => {
        reject(failure);
        unregisterCallback(callback);
      }, true);
      send({ cmd: cmd, callback: callback, error: error, payload: payload, options: options });
    });
  }

  define('convertFileSrc', convertFileSrc);
  define('transformCallback', transformCallback);
  define('unregisterCallback', unregisterCallback);
  define('runCallback', runCallback);
  define('callbacks', callbacks);
  define('invoke', invoke);
})();
