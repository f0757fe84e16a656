// The page's only channel to the native side: named commands with a JSON
// argument object, named events, the ready handshake, and the text a page
// shows for a rejected command.

// Adapter over the bridge the shell injects before any page script runs.
export function bridgeBackend(bridge) {
  return {
    invoke: (command, args) => bridge.invoke(command, args),
    async listen(event, handler) {
      const callbackId = bridge.registerCallback((envelope) => handler(envelope?.payload));
      let eventId;
      try {
        eventId = await bridge.invoke('shell:listen', { event, target: { kind: 'any' }, handler: callbackId });
      } catch (refusal) {
        bridge.unregisterCallback(callbackId);
        throw refusal;
      }
      return async () => {
        bridge.unregisterCallback(callbackId);
        await bridge.invoke('shell:unlisten', { event, eventId });
      };
    },
  };
}

export const NO_BRIDGE_MESSAGE = 'This page works only inside Quarn: its connection to the program is missing.';

// Without the bridge there is nothing to talk to: every call fails, and the
// page says so instead of showing stale or made-up content.
function missingBridgeBackend() {
  let shown = false;
  const fail = () => {
    if (!shown) {
      shown = true;
      showMissingBridge();
    }
    return Promise.reject(new Error(NO_BRIDGE_MESSAGE));
  };
  return { invoke: fail, listen: fail };
}

function showMissingBridge() {
  const doc = globalThis.document;
  if (!doc) return;
  const put = () => {
    if (doc.getElementById('no-bridge')) return;
    const notice = doc.createElement('div');
    notice.id = 'no-bridge';
    notice.className = 'no-bridge';
    notice.setAttribute('role', 'alert');
    notice.textContent = NO_BRIDGE_MESSAGE;
    doc.body.append(notice);
  };
  if (doc.body) put();
  else doc.addEventListener('DOMContentLoaded', put, { once: true });
}

// Chosen once, when the module loads.
const backend = Promise.resolve(
  globalThis.__quarnBridge ? bridgeBackend(globalThis.__quarnBridge) : missingBridgeBackend(),
);

export async function callCommand(command, args) {
  const chosen = await backend;
  return chosen.invoke(command, args ?? {});
}

// Sends a command without waiting; a failure only reaches the console.
export function fire(command, args) {
  callCommand(command, args).catch((failure) => console.warn(`${command} failed`, failure));
}

export async function subscribe(event, handler) {
  const chosen = await backend;
  return chosen.listen(event, handler);
}

export const UI_READY_ATTEMPTS = 20;

export function uiReadyDelay(attempt) {
  return Math.min(50 * attempt, 500);
}

// Tells the native side the page listens; it then replays what the page missed.
export async function uiReady() {
  for (let attempt = 1; attempt <= UI_READY_ATTEMPTS; attempt += 1) {
    try {
      await callCommand('ui_ready');
      return;
    } catch (failure) {
      if (attempt === UI_READY_ATTEMPTS) {
        console.warn('ui_ready failed', failure);
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, uiReadyDelay(attempt)));
    }
  }
}

export function errorMessage(error) {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error !== null && typeof error === 'object' && typeof error.message === 'string') return error.message;
  return 'Something went wrong';
}
