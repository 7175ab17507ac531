// The page bridge: local content scheme, page scripts, permissions, IPC
// dispatch, channels and events.
