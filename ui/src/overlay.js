// The area overlay: dims the screen and lets the user drag a rectangle, which
// it reports to the program (or gives up on: right button, Escape, too small).

import { fire, subscribe, uiReady } from './bridge.js';
import { applyTheme } from './display.js';

export const MINIMUM_SIDE = 6;

// The rectangle spanned by the start point and the pointer, clamped to the window.
export function spanRect(start, point, bounds) {
  const x = Math.min(Math.max(point.x, 0), bounds.width);
  const y = Math.min(Math.max(point.y, 0), bounds.height);
  return {
    x: Math.min(start.x, x),
    y: Math.min(start.y, y),
    width: Math.abs(x - start.x),
    height: Math.abs(y - start.y),
  };
}

// What a finished drag reports: the command and its arguments.
export function finishRect(rect) {
  if (rect.width < MINIMUM_SIDE || rect.height < MINIMUM_SIDE) return { command: 'overlay_cancel', args: {} };
  return {
    command: 'overlay_complete',
    args: { x: Math.round(rect.x), y: Math.round(rect.y), width: Math.round(rect.width), height: Math.round(rect.height) },
  };
}

const EMPTY = { x: 0, y: 0, width: 0, height: 0 };

let root = null;
let marquee = null;
let sizeLabel = null;
let hint = null;
let drag = null;
let rect = EMPTY;

function build() {
  const dim = document.createElement('div');
  dim.className = 'dim';
  marquee = document.createElement('div');
  marquee.className = 'marq';
  for (let corner = 0; corner < 4; corner += 1) {
    const handle = document.createElement('i');
    handle.className = 'handle';
    marquee.append(handle);
  }
  sizeLabel = document.createElement('span');
  sizeLabel.className = 'size';
  marquee.append(sizeLabel);
  hint = document.createElement('div');
  hint.className = 'hint';
  hint.setAttribute('role', 'status');
  root.append(dim, marquee, hint);
}

function drawMarquee() {
  marquee.style.transform = `translate(${rect.x}px, ${rect.y}px)`;
  marquee.style.width = `${rect.width}px`;
  marquee.style.height = `${rect.height}px`;
  sizeLabel.textContent = `${Math.round(rect.width)} × ${Math.round(rect.height)}`;
  sizeLabel.classList.toggle('inside-x', rect.x + rect.width + 96 >= window.innerWidth);
  sizeLabel.classList.toggle('inside-y', rect.y + rect.height + 30 >= window.innerHeight);
}

function reset() {
  drag = null;
  rect = EMPTY;
  root.classList.remove('dragging');
}

function cancel() {
  reset();
  fire('overlay_cancel');
}

function onPointerDown(event) {
  if (event.button === 2) {
    event.preventDefault();
    cancel();
    return;
  }
  if (event.button !== 0) return;
  event.preventDefault();
  root.setPointerCapture?.(event.pointerId);
  drag = { x: event.clientX, y: event.clientY, pointerId: event.pointerId };
  rect = { x: event.clientX, y: event.clientY, width: 0, height: 0 };
  root.classList.add('dragging');
  drawMarquee();
}

function onPointerMove(event) {
  // A press that arrives as a move with the main button changing: the
  // engine still holds that button down from a drag whose window hid (Escape)
  // before the button went up, so this press is a second button to it.
  if (!drag && event.button === 0 && (event.buttons & 1) === 1) {
    onPointerDown(event);
    return;
  }
  if (!drag || event.pointerId !== drag.pointerId) return;
  // A second button pressed during a drag arrives as a move; the right one cancels.
  if (event.button === 2) {
    cancel();
    return;
  }
  rect = spanRect(drag, { x: event.clientX, y: event.clientY }, { width: window.innerWidth, height: window.innerHeight });
  drawMarquee();
}

function onPointerUp(event) {
  if (!drag || event.pointerId !== drag.pointerId) return;
  const finished = rect;
  reset();
  const { command, args } = finishRect(finished);
  fire(command, args);
}

function onPointerCancel(event) {
  if (!drag || event.pointerId !== drag.pointerId) return;
  cancel();
}

function onShow(payload) {
  applyTheme(payload.dark ? 'dark' : 'light');
  hint.textContent = payload.hint ?? '';
  reset();
  window.focus();
  root.focus({ preventScroll: true });
}

async function start() {
  root = document.getElementById('app');
  root.tabIndex = -1;
  build();
  root.addEventListener('pointerdown', onPointerDown);
  root.addEventListener('pointermove', onPointerMove);
  root.addEventListener('pointerup', onPointerUp);
  root.addEventListener('pointercancel', onPointerCancel);
  document.addEventListener('contextmenu', (event) => event.preventDefault());
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    cancel();
  });
  try {
    await subscribe('overlay:show', onShow);
  } catch (failure) {
    console.warn('overlay events unavailable', failure);
    return;
  }
  await uiReady();
}

if (globalThis.document?.getElementById('app')) start();
