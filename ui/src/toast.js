// The small message bubble shown near the pointer; it reports the size it needs
// so the program can fit the window around it. The program shows each
// message's window once its size is reported, so every message is answered,
// also one the size of the one before; a change of size seen otherwise is
// reported once. Once the window shows and the page has drawn the message in
// it, the page says so: the message's time starts then.

import { el, render } from './render.js';
import { fire, subscribe, uiReady } from './bridge.js';
import { coalesce, reducedMotion, applyTheme, replayClass } from './display.js';

let root = null;
let lastSize = '';
let answerDue = false; // a message waits for its report

function reportSize() {
  if (!root.firstElementChild) return; // nothing shown yet
  const box = root.getBoundingClientRect();
  const width = Math.ceil(box.width);
  const height = Math.ceil(box.height);
  const size = `${width}x${height}`;
  if (width <= 0 || (size === lastSize && !answerDue)) return;
  lastSize = size;
  const answering = answerDue;
  answerDue = false;
  fire('toast_content_size', { width, height });
  if (answering) sayWhenDrawn();
}

// The window is shown after the report, and a hidden page draws nothing: once
// the page is visible, the second frame from then has the message on the
// screen. Only the newest message is told about.
let drawnTicket = 0;
function sayWhenDrawn() {
  const ticket = ++drawnTicket;
  const afterTwoFrames = () =>
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        if (ticket === drawnTicket) fire('toast_shown');
      }),
    );
  if (document.visibilityState === 'visible') {
    afterTwoFrames();
    return;
  }
  const onVisible = () => {
    if (document.visibilityState !== 'visible') return;
    document.removeEventListener('visibilitychange', onVisible);
    if (ticket === drawnTicket) afterTwoFrames();
  };
  document.addEventListener('visibilitychange', onVisible);
}

const scheduleReport = coalesce(reportSize);

function onShow(payload) {
  render(root, el('div.toast', { key: 'toast', role: 'status', 'aria-live': 'polite', dir: 'auto' }, payload.text));
  const bubble = root.firstElementChild;
  if (!reducedMotion()) replayClass(bubble, 'appear');
  answerDue = true;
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
