// Marks the page as running inside the client and creates the holder of the
// bridge's page interface. Every member is read-only, non-enumerable and
// non-configurable so that page code cannot replace it.
Object.defineProperty(window, 'isKestrel', { value: true });
if (!window.__KESTREL_INTERNALS__) {
  const internals = {};
  Object.defineProperty(internals, 'plugins', { value: {} });
  Object.defineProperty(window, '__KESTREL_INTERNALS__', { value: internals });
}
