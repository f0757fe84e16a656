// The notebook window. Browsing, searching and exporting saved terms are not
// part of this version; the page says so and follows the theme.

import { el, render, subscribe, uiReady, applyTheme, icon } from './ipc.js';
import { brandGlyph } from './icons.js';

function draw(root) {
  render(
    root,
    el(
      'main.page-frame',
      null,
      el('div.glyph-tile', null, icon(brandGlyph(32))),
      el('h1', null, 'Notebook'),
      el('p', null, 'Browsing and exporting your saved words is not available in this version of Quarn yet.'),
    ),
  );
}

async function start() {
  const root = document.getElementById('app');
  draw(root);
  try {
    await subscribe('panel:theme', (payload) => applyTheme(payload.dark ? 'dark' : 'light'));
  } catch (failure) {
    console.warn('notebook events unavailable', failure);
    return;
  }
  await uiReady();
}

if (globalThis.document?.getElementById('app')) start();
