function processIpcMessage(message) {
  // Binary payloads travel as raw bytes. A plain array is taken as a list of
  // byte values, so it is sent as those bytes rather than as its text form;
  // a value that is no byte is refused rather than wrapped into one.
  if (message instanceof ArrayBuffer || ArrayBuffer.isView(message)) {
    return { contentType: 'application/octet-stream', data: message };
  }
  if (Array.isArray(message)) {
    const bytes = new Uint8Array(message.length);
    for (let i = 0; i < message.length; i++) {
      const value = message[i];
      if (!Number.isInteger(value) || value < 0 || value > 255) {
        const shown = typeof value === 'number' ? String(value) : typeof value;
        throw new TypeError('payload array element ' + i + ' is not a byte (an integer from 0 to 255): ' + shown);
      }
      bytes[i] = value;
    }
    return { contentType: 'application/octet-stream', data: bytes };
  }
  const data = JSON.stringify(message, (_key, value) => {
    if (value instanceof Map) {
      // Without a prototype, so that a key such as "__proto__" is an entry
      // like any other.
      const entries = Object.create(null);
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
