(function () {
  const pattern = window.__KESTREL_INTERNALS__.__KESTREL_PATTERN__.pattern;
  const isolationOrigin = __TEMPLATE_isolation_origin__;
  Object.defineProperty(window.__KESTREL_INTERNALS__, 'ipc', {
    value: Object.freeze(function ipc(message) {
      if (pattern === 'brownfield') {
        window.__KESTREL_INTERNALS__.postMessage(message);
        return;
      }
      console.error('[Kestrel] unsupported IPC pattern "' + pattern + '" (isolation origin "' + isolationOrigin + '"); the call is dropped');
    }),
  });
})();
