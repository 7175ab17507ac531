(function () {
  function deepFreeze(object) {
    for (const name of Object.getOwnPropertyNames(object)) {
      const value = object[name];
      if (value && typeof value === 'object') deepFreeze(value);
    }
    return Object.freeze(object);
  }
  Object.defineProperty(window.__KESTREL_INTERNALS__, '__KESTREL_PATTERN__', {
    value: deepFreeze(__TEMPLATE_pattern__),
  });
})();
