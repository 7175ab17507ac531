// The function through which the host delivers an event to the listeners this
// page registered.
(function () {
  const listenersObject = __TEMPLATE_listeners_object_name__;
  Object.defineProperty(window, __TEMPLATE_listeners_function_name__, {
    value: function (eventData, ids) {
      const registry = window[listenersObject];
      const listeners = registry && registry[eventData.event];
      if (!listeners) return;
      for (const id of ids) {
        const listener = listeners[id];
        if (listener) {
          eventData.id = id;
          window.__KESTREL_INTERNALS__.runCallback(listener.handlerId, eventData);
        }
      }
    },
  });
})();
