// What a page shares about how it is shown: the theme switch, the user's
// reduced-motion preference, one run of some work per frame, replaying a
// one-shot animation, and keeping the keyboard's focus inside the window.

export function reducedMotion() {
  return Boolean(globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches);
}

// "light" or "dark" forces a palette; anything else follows the system.
export function applyTheme(theme) {
  const root = globalThis.document.documentElement;
  if (theme === 'light' || theme === 'dark') root.setAttribute('data-theme', theme);
  else root.removeAttribute('data-theme');
}

// Runs fn at most once per animation frame, and within 50 ms while frames are paused.
export function coalesce(fn) {
  let pending = false;
  let frame = 0;
  let timer = 0;
  const run = () => {
    if (!pending) return;
    pending = false;
    cancelAnimationFrame(frame);
    clearTimeout(timer);
    fn();
  };
  return function schedule() {
    if (pending) return;
    pending = true;
    frame = requestAnimationFrame(run);
    timer = setTimeout(run, 50);
  };
}

// Restarts a one-shot CSS animation carried by a class.
export function replayClass(node, name) {
  node.classList.remove(name);
  void node.offsetWidth;
  node.classList.add(name);
}

// The controls Tab reaches in `scope`, in document order: shown, enabled,
// not inert, and of a group of radio buttons only the one Tab stops at.
function tabStops(scope) {
  const candidates = scope.querySelectorAll('a[href], area[href], button, input, select, textarea, summary, [tabindex], [contenteditable="true"]');
  return [...candidates].filter((node) => {
    if (node.tabIndex < 0 || node.disabled || node.closest('[inert]')) return false;
    if (node.getClientRects().length === 0 || getComputedStyle(node).visibility === 'hidden') return false;
    if (node.type === 'radio' && node.name) {
      const group = [...scope.querySelectorAll(`input[type="radio"][name="${CSS.escape(node.name)}"]`)];
      const stop = group.find((radio) => radio.checked) ?? group[0];
      return node === stop;
    }
    return true;
  });
}

// Tab past a window's last control comes round to its first, and Shift+Tab
// before its first to its last, as in the desktop's own windows: left to the
// engine, the focus leaves the page and shows nowhere, and Enter then does
// nothing. An open modal dialog keeps the focus inside itself. A control
// that takes Tab itself (a shortcut being recorded) stops it first.
export function keepFocusInPage(doc = globalThis.document) {
  doc.addEventListener('keydown', (event) => {
    if (event.key !== 'Tab' || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
    const scope = doc.querySelector('dialog[open]:modal') ?? doc.body;
    const stops = tabStops(scope);
    if (stops.length === 0) return;
    const active = doc.activeElement;
    const after = (a, b) => Boolean(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);
    const outside = !active || active === doc.body || active === scope || !scope.contains(active);
    // No stop on the way: none after the focus (Tab) or none before it (Shift+Tab).
    const wraps =
      outside ||
      (event.shiftKey
        ? !stops.some((stop) => stop !== active && after(stop, active))
        : !stops.some((stop) => stop !== active && after(active, stop)));
    if (!wraps) return;
    event.preventDefault();
    (event.shiftKey ? stops.at(-1) : stops[0]).focus();
  });
}
