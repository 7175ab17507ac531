// The transport: sends a call over the ipc scheme, or over the script message
// handler once the scheme has failed in this page.
(function () {
  // The invoke key lives only in this function scope. The natives it passes
  // through are captured now, before any page script runs, so that page code
  // replacing them later never sees it.
  //
  // The request headers travel as a prototype-less record of names and
  // values, never as a Headers object: the engine reads a Headers object
  // through its iterator, which lives on Headers.prototype where a page can
  // replace it, while it reads such a record through its own properties only.
  const invokeKey = __TEMPLATE_invoke_key__;
  const invokeKeyJson = JSON.stringify(invokeKey);
  const nativeFetch = window.fetch.bind(window);
  const NativeHeaders = window.Headers;
  const forEachHeader = Function.prototype.call.bind(window.Headers.prototype.forEach);
  const createObject = Object.create;
  const messageHandler = window.webkit.messageHandlers.ipc;
  const postToHandler = messageHandler.postMessage.bind(messageHandler);

  // Headers the transport sets itself; a caller's headers of these names are
  // dropped. Names as a Headers object reports them: lower case.
  const transportHeaders = createObject(null);
  transportHeaders['content-type'] = true;
  transportHeaders['kestrel-callback'] = true;
  transportHeaders['kestrel-error'] = true;
  transportHeaders['kestrel-invoke-key'] = true;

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

  // A failure of the transport itself (a payload that cannot be sent, an
  // answer that cannot be read) settles the call through its error callback,
  // so that both of its callbacks are released.
  function fail(message, failure) {
    window.__KESTREL_INTERNALS__.runCallback(message.error, failure);
  }

  function attempt(send, message) {
    try {
      send(message);
    } catch (failure) {
      fail(message, failure);
    }
  }

  async function readResponse(response) {
    const which = response.headers.get('Kestrel-Response') === 'ok' ? 'callback' : 'error';
    const contentType = (response.headers.get('Content-Type') || '').split(',')[0];
    if (contentType === 'application/json') return [which, await response.json()];
    if (contentType === 'text/plain') return [which, await response.text()];
    return [which, await response.arrayBuffer()];
  }

  function requestHeaders(message, contentType) {
    const record = createObject(null);
    const given = message.options && message.options.headers;
    if (given) {
      forEachHeader(new NativeHeaders(given), (value, name) => {
        if (!transportHeaders[name]) record[name] = value;
      });
    }
    record['Content-Type'] = contentType;
    record['Kestrel-Callback'] = '' + message.callback;
    record['Kestrel-Error'] = '' + message.error;
    record['Kestrel-Invoke-Key'] = invokeKey;
    return record;
  }

  function sendWithScheme(message) {
    const { contentType, data } = processIpcMessage(message.payload);
    const url = window.__KESTREL_INTERNALS__.convertFileSrc(message.cmd, 'ipc');
    // A prototype-less request record, so no getter a page puts on
    // Object.prototype is consulted while the request is read.
    const init = createObject(null);
    init.method = 'POST';
    init.body = data;
    init.headers = requestHeaders(message, contentType);
    nativeFetch(url, init).then(
      (response) =>
        readResponse(response).then(
          ([which, value]) => window.__KESTREL_INTERNALS__.runCallback(message[which], value),
          (failure) => fail(message, failure),
        ),
      (failure) => {
        console.warn('IPC custom protocol failed, Kestrel will now use the postMessage interface instead', failure);
        customProtocolIpcFailed = true;
        attempt(sendWithFallback, message);
      },
    );
  }

  function postMessage(message) {
    attempt(customProtocolIpcFailed ? sendWithFallback : sendWithScheme, message);
  }

  // The channel-data fetch and every other command take the same road; the
  // host tells them apart. The name is kept for readers of this script.
  void fetchChannelDataCommand;
  void osName;

  Object.defineProperty(window.__KESTREL_INTERNALS__, 'postMessage', { value: postMessage });
})();
