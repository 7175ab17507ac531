#include "webview/web_process/frame_guard_script.hpp"

namespace mv::webview {

// Everything the functions below use later is taken now, before the page has
// run: a page that replaces Promise, Reflect or EventTarget afterwards
// changes nothing here. The engine's own functions stay only in this
// closure, so a frame cannot call them past the guard.
const char* const kFrameGuardScript = R"js((function (clipboard, notifications, persistence, take, activated, asking) {
  'use strict';
  var global = globalThis;
  var define = Object.defineProperty, describe = Object.getOwnPropertyDescriptor;
  var protoOf = Object.getPrototypeOf, setProto = Object.setPrototypeOf;
  var apply = Reflect.apply, construct = Reflect.construct;
  var resolve = Promise.resolve.bind(Promise), reject = Promise.reject.bind(Promise);
  var Exception = DOMException, Target = EventTarget, Plain = Event;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var later = setTimeout;
  var refusedText = 'The request is not allowed by the user agent or the platform in the current context.';

  var listen = EventTarget.prototype.addEventListener;
  var lower = String.prototype.toLowerCase;

  // The player's presses, keys and touches in this frame: the view lets
  // downloads and the browser through per activation, and needs to know in
  // which frame each landed. Listening first, on the window and in the
  // capture phase, nothing of the page comes before.
  var inputs = ['mousedown', 'keydown', 'touchstart'];
  for (var k = 0; k < inputs.length; ++k)
    apply(listen, global, [inputs[k], function (event) { if (event.isTrusted && !event.repeat) activated(); }, true]);

  function method(owner, name, fn) {
    if (owner && describe(owner, name)) define(owner, name, {value: fn, writable: true, enumerable: true, configurable: true});
  }
  function refusal() { return reject(new Exception(refusedText, 'NotAllowedError')); }

  // Every way to read the clipboard follows one rule: refused here without
  // a question, or the question names this frame's origin.
  function isPaste(command) { return apply(lower, '' + command, []) === 'paste'; }
  var Doc = typeof Document === 'function' ? Document.prototype : null;
  var execCommand = Doc && Doc.execCommand;
  if (!clipboard) {
    if (typeof Clipboard === 'function') {
      method(Clipboard.prototype, 'read', ({ read() { return refusal(); } }).read);
      method(Clipboard.prototype, 'readText', ({ readText() { return refusal(); } }).readText);
    }
    if (execCommand) method(Doc, 'execCommand', ({ execCommand(command) {
      if (arguments.length && isPaste(command)) return false;
      return apply(execCommand, this, arguments);
    } }).execCommand);
  } else {
    if (typeof Clipboard === 'function') {
      var read = Clipboard.prototype.read, readText = Clipboard.prototype.readText;
      if (read) method(Clipboard.prototype, 'read', ({ read() { asking(); return apply(read, this, arguments); } }).read);
      if (readText) method(Clipboard.prototype, 'readText', ({ readText() {
        asking();
        return apply(readText, this, arguments);
      } }).readText);
    }
    if (execCommand) method(Doc, 'execCommand', ({ execCommand(command) {
      if (arguments.length && isPaste(command)) asking();
      return apply(execCommand, this, arguments);
    } }).execCommand);
  }

  if (persistence && typeof StorageManager === 'function') {
    method(StorageManager.prototype, 'persist', ({ persist() { return resolve(true); } }).persist);
    method(StorageManager.prototype, 'persisted', ({ persisted() { return resolve(true); } }).persisted);
  }

  var Native = typeof Notification === 'function' ? Notification : null;
  if (!Native) return;
  var nativeRequest = Native.requestPermission;
  var prototype = Native.prototype;
  var events = ['show', 'click', 'close', 'error'];

  // A notification that is not shown: it has the interface's prototype and
  // fires "error", as a notification the platform refused does.
  function refused(title, options) {
    var target = construct(Target, []);
    setProto(target, prototype);
    var handlers = {};
    var fields = {title: String(title), body: '', tag: '', dir: 'auto', lang: '', icon: '', silent: null,
                  requireInteraction: false, data: null};
    if (options && typeof options === 'object')
      for (var key in fields) if (key !== 'title' && options[key] !== undefined) fields[key] = options[key];
    for (var name in fields) define(target, name, {value: fields[name], enumerable: true});
    define(target, 'close', {value: ({ close() {} }).close});
    for (var i = 0; i < events.length; ++i) (function (type) {
      define(target, 'on' + type, {get: function () { return handlers[type] || null; },
                                   set: function (fn) { handlers[type] = typeof fn === 'function' ? fn : null; },
                                   enumerable: true});
    })(events[i]);
    later(function () {
      var event = construct(Plain, ['error']);
      if (handlers.error) apply(handlers.error, target, [event]);
      apply(dispatch, target, [event]);
    }, 0);
    return target;
  }

  var Guarded = function Notification(title) {
    if (new.target === undefined) throw new TypeError("Failed to construct 'Notification': Please use the 'new' operator.");
    var args = [];
    for (var i = 0; i < arguments.length; ++i) args[i] = arguments[i];
    if (notifications && take()) return construct(Native, args, new.target);
    if (args.length < 1) return construct(Native, args, new.target);
    return refused(title, args[1]);
  };
  define(Guarded, 'prototype', {value: prototype, writable: false, enumerable: false, configurable: false});
  define(prototype, 'constructor', {value: Guarded, writable: true, enumerable: false, configurable: true});
  setProto(Guarded, protoOf(Native));
  var permission = describe({ get permission() {
    return notifications ? Native.permission : 'denied';
  } }, 'permission').get;
  define(Guarded, 'permission', {get: permission, enumerable: true, configurable: true});
  // Already granted or refused, the answer is known: the engine would ask
  // again only from a click, and refuse without one.
  define(Guarded, 'requestPermission', {value: ({ requestPermission(callback) {
    var state = notifications ? Native.permission : 'denied';
    if (state === 'default') return apply(nativeRequest, Native, arguments);
    var answer = resolve(state);
    if (typeof callback === 'function') answer.then(callback);
    return answer;
  } }).requestPermission, writable: true, enumerable: true, configurable: true});
  var maxActions = describe(Native, 'maxActions');
  if (maxActions) define(Guarded, 'maxActions', maxActions);
  define(global, 'Notification', {value: Guarded, writable: true, enumerable: false, configurable: true});
}))js";

}  // namespace mv::webview
