// What a page shares about how it is shown: the theme switch, the user's
// reduced-motion preference, one run of some work per frame, and replaying a
// one-shot animation.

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
