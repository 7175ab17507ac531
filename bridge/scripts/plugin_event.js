const listenersObject = __TEMPLATE_listeners_object_name__;
Object.defineProperty(window, '__KESTREL_EVENT_PLUGIN_INTERNALS__', {
  value: Object.freeze({
    unregisterListener: function (event, eventId) {
      const registry = window[listenersObject];
      const listeners = registry && registry[event];
      if (!listeners) return;
      const listener = listeners[eventId];
      if (!listener) return;
      window.__KESTREL_INTERNALS__.unregisterCallback(listener.handlerId);
      delete listeners[eventId];
    },
  }),
});
