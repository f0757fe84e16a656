// A stand-in for the bridge the shell injects into every page. Installed as an
// init script, it records every command, answers them (null unless told
// otherwise), keeps the event subscriptions and plays events to the page.

export function installBridgeStub(config) {
  const callbacks = new Map();
  const listeners = [];
  const calls = [];
  const outcomes = new Map(Object.entries(config?.outcomes ?? {}));
  let nextCallback = 1;
  let nextListener = 1;
  // Promises of whenCalled, each settled once its command has been sent often enough.
  const waiters = [];
  const timesCalled = (command) => calls.filter((call) => call.command === command).length;
  const record = (call) => {
    calls.push(call);
    for (const waiter of waiters.filter((entry) => timesCalled(entry.command) >= entry.count)) {
      waiters.splice(waiters.indexOf(waiter), 1);
      waiter.resolve();
    }
  };

  const stub = {
    calls,
    listeners,
    onReady: config?.onReady ?? [],
    // Commands answered by a function of the page (a stand-in for the program's side).
    handlers: new Map(),
    callsOf: (command) => calls.filter((call) => call.command === command).map((call) => call.args),
    clear: () => {
      calls.length = 0;
    },
    // Resolves once the page has sent `command` at least `count` times.
    whenCalled: (command, count = 1) =>
      timesCalled(command) >= count ? Promise.resolve() : new Promise((resolve) => waiters.push({ command, count, resolve })),
    emit(event, payload) {
      for (const listener of listeners.filter((entry) => entry.event === event)) {
        const callback = callbacks.get(listener.handler);
        if (callback) callback({ event, id: listener.eventId, payload: structuredClone(payload) });
      }
    },
    answer(command, list) {
      outcomes.set(command, list);
    },
  };

  window.__stub = stub;
  window.__quarnBridge = {
    invoke(command, args) {
      const refusal = command === 'shell:listen' ? outcomes.get(command)?.shift() : null;
      if (refusal && !refusal.ok) return Promise.reject(refusal.value);
      if (command === 'shell:listen') {
        const eventId = nextListener++;
        listeners.push({ event: args.event, target: args.target, handler: args.handler, eventId });
        return Promise.resolve(eventId);
      }
      if (command === 'shell:unlisten') {
        const at = listeners.findIndex((entry) => entry.eventId === args.eventId);
        if (at >= 0) listeners.splice(at, 1);
        record({ command, args });
        return Promise.resolve(null);
      }
      record({ command, args: structuredClone(args), at: performance.now() });
      const queue = outcomes.get(command);
      const handler = stub.handlers.get(command);
      if (handler && !(queue && queue.length > 0)) {
        return new Promise((resolve, reject) => {
          try {
            Promise.resolve(handler(structuredClone(args))).then(resolve, reject);
          } catch (refusal) {
            reject(refusal);
          }
        });
      }
      const outcome = queue && queue.length > 0 ? queue.shift() : { ok: true, value: null };
      if (command === 'ui_ready' && outcome.ok) {
        for (const [event, payload] of stub.onReady) stub.emit(event, payload);
        document.body.getBoundingClientRect(); // style and layout of what the replay drew
        stub.readyDrawnAt ??= performance.now();
      }
      return outcome.ok ? Promise.resolve(outcome.value) : Promise.reject(outcome.value);
    },
    registerCallback(fn, once = false) {
      const id = nextCallback++;
      callbacks.set(id, once ? (envelope) => {
        callbacks.delete(id);
        fn(envelope);
      } : fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
  };
}
