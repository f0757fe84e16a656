// The small message bubble shown near the pointer; it reports the size it needs
// so the program can fit the window around it.

import { el, render } from './render.js';
import { fire, subscribe, uiReady } from './bridge.js';
import { coalesce, reducedMotion, applyTheme, replayClass } from './display.js';

let root = null;
let lastSize = '';

function reportSize() {
  if (!root.firstElementChild) return; // nothing shown yet
  const box = root.getBoundingClientRect();
  const width = Math.ceil(box.width);
  const height = Math.ceil(box.height);
  const size = `${width}x${height}`;
  if (width <= 0 || size === lastSize) return;
  lastSize = size;
  fire('toast_content_size', { width, height });
}

const scheduleReport = coalesce(reportSize);

function onShow(payload) {
  render(root, el('div.toast', { key: 'toast', role: 'status', 'aria-live': 'polite', dir: 'auto' }, payload.text));
  const bubble = root.firstElementChild;
  if (!reducedMotion()) replayClass(bubble, 'appear');
  scheduleReport();
}

async function start() {
  root = document.getElementById('app');
  new ResizeObserver(scheduleReport).observe(root);
  try {
    await subscribe('panel:theme', (payload) => applyTheme(payload.dark ? 'dark' : 'light'));
    await subscribe('toast:show', onShow);
  } catch (failure) {
    console.warn('toast events unavailable', failure);
    return;
  }
  await uiReady();
}

if (globalThis.document?.getElementById('app')) start();
