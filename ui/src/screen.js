// The screen translation: the captured picture with each translated block
// painted over its original lines and set in the block's box, shrunk to fit.

import { fire, subscribe, uiReady } from './bridge.js';
import { applyTheme, keepFocusInPage } from './display.js';
import { icons } from './icons.js';

export const SMALLEST_STEP_FROM = 8;

export function startFontSize(lineHeight) {
  return Math.max(9, lineHeight * 0.78);
}

// Shrinks in 0.5 px steps while the text is too big and the size is above 8 px.
// tooBig(size, lineHeight) sets the size on the text and says whether it overflows.
export function fitText(startSize, startLineHeight, tooBig) {
  let size = startSize;
  let lineHeight = startLineHeight;
  while (tooBig(size, lineHeight) && size > SMALLEST_STEP_FROM) {
    size -= 0.5;
    lineHeight = size * 1.2;
  }
  return { size, lineHeight };
}

// A single-line block keeps its translation on one line.
export function blockText(text, singleLine) {
  return singleLine ? String(text).replace(/\s*\n\s*/g, ' ') : String(text);
}

const ALIGN = { center: 'center', trailing: 'right' };

const state = {
  read: null,
  translations: new Map(),
  fitted: new Map(),
  showingOriginal: false,
  note: '',
};

let root = null;

function button(kind, label, content, onclick) {
  const node = document.createElement('button');
  node.type = 'button';
  node.className = `b ${kind}`;
  node.title = label;
  node.setAttribute('aria-label', label);
  if (content.startsWith('<svg')) {
    const wrapper = document.createElement('span');
    wrapper.className = 'i';
    wrapper.setAttribute('aria-hidden', 'true');
    wrapper.innerHTML = content;
    node.append(wrapper);
  } else {
    node.textContent = content;
  }
  node.addEventListener('click', onclick);
  return node;
}

function buildBlock(block, text) {
  const group = document.createElement('div');
  group.className = 'block';
  for (const line of block.lines) {
    const cover = document.createElement('div');
    cover.className = line.busy ? 'cover plate' : 'cover';
    Object.assign(cover.style, {
      left: `${line.rect.x}px`,
      top: `${line.rect.y}px`,
      width: `${line.rect.width}px`,
      height: `${line.rect.height}px`,
      background: line.fill,
    });
    group.append(cover);
  }
  const textNode = document.createElement('div');
  textNode.className = block.singleLine ? 'text one-line' : 'text';
  textNode.textContent = blockText(text, block.singleLine);
  Object.assign(textNode.style, {
    left: `${block.rect.x}px`,
    top: `${block.rect.y}px`,
    width: `${block.rect.width}px`,
    color: block.lines[0]?.ink ?? '#000',
    textAlign: ALIGN[block.alignment] ?? 'left',
    direction: block.rightToLeft ? 'rtl' : 'ltr',
    fontSize: `${startFontSize(block.lineHeight)}px`,
    lineHeight: `${block.lineHeight}px`,
  });
  group.append(textNode);
  return { group, textNode };
}

function fitBlock(block, textNode) {
  const limit = Math.max(block.rect.height, block.lineHeight) + 1;
  const start = parseFloat(textNode.style.fontSize);
  return fitText(start, block.lineHeight, (size, lineHeight) => {
    textNode.style.fontSize = `${size}px`;
    textNode.style.lineHeight = `${lineHeight}px`;
    if (textNode.getBoundingClientRect().height > limit) return true;
    return block.singleLine && textNode.scrollWidth > block.rect.width + 1;
  });
}

function draw() {
  root.replaceChildren();
  state.note = '';
  const read = state.read;
  if (!read) return;
  root.style.width = `${read.width}px`;
  root.style.height = `${read.height}px`;
  if (typeof read.picture === 'string' && read.picture !== '') {
    const shot = document.createElement('img');
    shot.className = 'shot';
    shot.alt = '';
    shot.src = read.picture;
    root.append(shot);
  }
  const layer = document.createElement('div');
  layer.className = 'layer';
  layer.hidden = state.showingOriginal;
  const toFit = [];
  read.blocks.forEach((block, index) => {
    if (!state.translations.has(index)) return;
    const { group, textNode } = buildBlock(block, state.translations.get(index));
    layer.append(group);
    const fitted = state.fitted.get(index);
    if (fitted) {
      textNode.style.fontSize = `${fitted.size}px`;
      textNode.style.lineHeight = `${fitted.lineHeight}px`;
    } else {
      toFit.push({ index, block, textNode });
    }
  });
  root.append(layer, bar());
  if (state.showingOriginal) return;
  for (const { index, block, textNode } of toFit) state.fitted.set(index, fitBlock(block, textNode));
}

function bar() {
  const node = document.createElement('div');
  node.className = 'bar';
  const originalLabel = state.showingOriginal ? 'Show translation' : 'Show original';
  node.append(
    button('original', originalLabel, originalLabel, toggleOriginal),
    button('copy', 'Copy text', 'Copy text', () => fire('screen_copy')),
    button('close', 'Close (Esc)', icons.close, () => fire('screen_close')),
  );
  return node;
}

function showNote(text) {
  root.querySelector('.note')?.remove();
  const note = document.createElement('div');
  note.className = 'note';
  note.setAttribute('role', 'status');
  note.textContent = text;
  root.append(note);
}

function toggleOriginal() {
  state.showingOriginal = !state.showingOriginal;
  draw();
}

export function doneNote(translated, leftOver) {
  if (translated === 0) return 'Nothing here needed translating.';
  if (leftOver > 0) return `Translated as much as one go allows — ${leftOver} more pieces need a smaller box.`;
  return null;
}

function onShow(payload) {
  applyTheme(payload.dark ? 'dark' : 'light');
  state.read = payload.read;
  state.translations.clear();
  state.fitted.clear();
  state.showingOriginal = false;
  draw();
}

function onBlock(payload) {
  // A block whose text changes is fitted again: the old size was found for other text.
  if (state.translations.get(payload.index) !== payload.text) state.fitted.delete(payload.index);
  state.translations.set(payload.index, payload.text);
  draw();
}

function onDone(payload) {
  const note = doneNote(payload.translated, payload.leftOver);
  if (note) showNote(note);
}

function onKey(event) {
  if (event.key === 'Escape') {
    event.preventDefault();
    fire('screen_close');
  } else if (event.key === ' ' || event.code === 'Space') {
    event.preventDefault();
    toggleOriginal();
  }
}

async function start() {
  root = document.getElementById('app');
  keepFocusInPage();
  document.addEventListener('keydown', onKey);
  try {
    await subscribe('screen:show', onShow);
    await subscribe('screen:block', onBlock);
    await subscribe('screen:done', onDone);
    await subscribe('screen:failed', (payload) => showNote(payload.error?.message ?? ''));
    await subscribe('panel:theme', (payload) => applyTheme(payload.dark ? 'dark' : 'light'));
  } catch (failure) {
    console.warn('screen events unavailable', failure);
    return;
  }
  await uiReady();
}

if (globalThis.document?.getElementById('app')) start();
