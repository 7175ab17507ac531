// Labels of the window and web view this page lives in.
Object.defineProperty(window.__KESTREL_INTERNALS__, 'metadata', {
  value: Object.freeze({
    currentWindow: Object.freeze({ label: __TEMPLATE_window_label__ }),
    currentWebview: Object.freeze({ label: __TEMPLATE_webview_label__ }),
  }),
});
