// The onboarding window. Its content is not part of this version; the page says
// so and follows the appearance setting.

import { el, render, subscribe, uiReady, applyTheme, icon } from './ipc.js';
import { brandGlyph } from './icons.js';

function draw(root) {
  render(
    root,
    el(
      'main.page-frame',
      null,
      el('div.glyph-tile', null, icon(brandGlyph(32))),
      el('h1', null, 'Welcome to Quarn'),
      el('p', null, 'Point at a word in any app and tap Ctrl to see what it means in its sentence. The guided set-up is not available in this version yet.'),
    ),
  );
}

async function start() {
  const root = document.getElementById('app');
  draw(root);
  try {
    await subscribe('settings:changed', (payload) => applyTheme(payload.view?.settings?.appearance));
  } catch (failure) {
    console.warn('onboarding events unavailable', failure);
    return;
  }
  await uiReady();
}

if (globalThis.document?.getElementById('app')) start();
