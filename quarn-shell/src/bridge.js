// The page bridge: injected into every page before its own scripts run.
// Pages call invoke, registerCallback and unregisterCallback; the native
// side answers through __settle and delivers events through __deliver.
(() => {
  "use strict";
  if (window.__quarnBridge) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quarn;
  const pending = new Map();
  const callbacks = new Map();
  let nextInvoke = 1;
  let nextCallback = 1;

  const bridge = {
    invoke(command, args) {
      return new Promise((resolve, reject) => {
        const id = nextInvoke++;
        pending.set(id, { resolve, reject });
        try {
          channel.postMessage(JSON.stringify({ kind: "invoke", id, command, args: args === undefined ? {} : args }));
        } catch (error) {
          pending.delete(id);
          reject(String(error));
        }
      });
    },
    registerCallback(fn, once = false) {
      const id = nextCallback++;
      callbacks.set(id, { fn, once });
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    __settle(id, ok, value) {
      const waiting = pending.get(id);
      if (!waiting) return;
      pending.delete(id);
      (ok ? waiting.resolve : waiting.reject)(value);
    },
    __deliver(callbackId, envelope) {
      const callback = callbacks.get(callbackId);
      if (!callback) return;
      if (callback.once) callbacks.delete(callbackId);
      try {
        callback.fn(envelope);
      } catch (error) {
        console.error(error);
      }
    },
  };
  Object.defineProperty(window, "__quarnBridge", { value: Object.freeze(bridge) });
})();
