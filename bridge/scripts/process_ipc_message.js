function processIpcMessage(message) {
  // Binary payloads travel as raw bytes. A plain array is taken as a list of
  // byte values, so it is sent as those bytes rather than as its text form.
  if (message instanceof ArrayBuffer || ArrayBuffer.isView(message)) {
    return { contentType: 'application/octet-stream', data: message };
  }
  if (Array.isArray(message)) {
    return { contentType: 'application/octet-stream', data: new Uint8Array(message) };
  }
  const data = JSON.stringify(message, (_key, value) => {
    if (value instanceof Map) {
      const entries = {};
      value.forEach((v, k) => {
        entries[k] = v;
      });
      return entries;
    }
    if (value instanceof Uint8Array) {
      return Array.from(value);
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value));
    }
    if (typeof value === 'object' && value !== null && '__KESTREL_TO_IPC_KEY__' in value) {
      return value['__KESTREL_TO_IPC_KEY__']();
    }
    return value;
  });
  return { contentType: 'application/json', data: data };
}
