// The transport: sends a call over the ipc scheme, or over the script message
// handler once the scheme has failed in this page.
(function () {
  // The invoke key lives only in this function scope. The natives it passes
  // through are captured now, before any page script runs, so that page code
  // replacing them later never sees it.
  const invokeKey = __TEMPLATE_invoke_key__;
  const invokeKeyJson = JSON.stringify(invokeKey);
  const nativeFetch = window.fetch.bind(window);
  const NativeHeaders = window.Headers;
  const setHeader = Function.prototype.call.bind(window.Headers.prototype.set);
  const createObject = Object.create;
  const messageHandler = window.webkit.messageHandlers.ipc;
  const postToHandler = messageHandler.postMessage.bind(messageHandler);

  const processIpcMessage = __RAW_process_ipc_message_fn__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;

  let customProtocolIpcFailed = false;

  function sendWithFallback(message) {
    const options = Object.assign({}, message.options || {}, { customProtocolIpcBlocked: customProtocolIpcFailed });
    const { data } = processIpcMessage({
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options: options,
      payload: message.payload,
    });
    // The key is spliced into the finished text, so no page-replaceable
    // serialiser ever holds it.
    postToHandler(data.slice(0, -1) + ',"__KESTREL_INVOKE_KEY__":' + invokeKeyJson + '}');
  }

  function readResponse(response) {
    const id = response.headers.get('Kestrel-Response') === 'ok' ? 'callback' : 'error';
    const contentType = (response.headers.get('Content-Type') || '').split(',')[0];
    if (contentType === 'application/json') return response.json().then((value) => [id, value]);
    if (contentType === 'text/plain') return response.text().then((value) => [id, value]);
    return response.arrayBuffer().then((value) => [id, value]);
  }

  function sendWithScheme(message) {
    const { contentType, data } = processIpcMessage(message.payload);
    const headers = new NativeHeaders((message.options && message.options.headers) || {});
    setHeader(headers, 'Content-Type', contentType);
    setHeader(headers, 'Kestrel-Callback', String(message.callback));
    setHeader(headers, 'Kestrel-Error', String(message.error));
    setHeader(headers, 'Kestrel-Invoke-Key', invokeKey);
    const url = window.__KESTREL_INTERNALS__.convertFileSrc(message.cmd, 'ipc');
    // A prototype-less request record, so no getter a page puts on
    // Object.prototype is consulted while the request is read.
    const init = createObject(null);
    init.method = 'POST';
    init.body = data;
    init.headers = headers;
    nativeFetch(url, init).then(
      (response) =>
        readResponse(response).then(([which, value]) => {
          window.__KESTREL_INTERNALS__.runCallback(message[which], value);
        }),
      (failure) => {
        console.warn('IPC custom protocol failed, Kestrel will now use the postMessage interface instead', failure);
        customProtocolIpcFailed = true;
        sendWithFallback(message);
      },
    );
  }

  function postMessage(message) {
    if (customProtocolIpcFailed) {
      sendWithFallback(message);
    } else {
      sendWithScheme(message);
    }
  }

  // The channel-data fetch and every other command take the same road; the
  // host tells them apart. The name is kept for readers of this script.
  void fetchChannelDataCommand;
  void osName;

  Object.defineProperty(window.__KESTREL_INTERNALS__, 'postMessage', { value: postMessage });
})();
