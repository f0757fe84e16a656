// What the settings and onboarding pages share: both show the latest settings
// view the program sent (its theme included), follow the program's events,
// ask the program for every change, and read and act on the account part of
// the view the same way.

import { el } from './render.js';
import { callCommand, fire, subscribe, uiReady, errorMessage } from './bridge.js';
import { applyTheme } from './display.js';
import { pageToast, warningRow } from './forms.js';

export const isInternal = (view) => Boolean(view?.internalBuild) || view?.account?.state === 'internal';

// The account's plan as a chip; a long name is cut, its whole text on hover.
export const planChip = (plan) => el('span.chip.accent.plan', { title: plan }, el('span', null, plan));

const signIn = () => fire('account_sign_in');
const cancelSignIn = () => fire('account_cancel_sign_in');

// The account card's buttons while signed out and while the browser signs in.
export const signInButton = () => el('button.btn.primary', { type: 'button', onclick: signIn }, 'Sign in…');
export const cancelSignInButton = () => el('button.btn', { type: 'button', onclick: cancelSignIn }, 'Cancel');

// The message of a failed sign-in, under the account card while signed out.
export function signInMessage(view, key) {
  const account = view.account;
  return account.state === 'signedOut' && account.message && !isInternal(view) ? warningRow(key, account.message) : null;
}

// Keeps `state.view` the latest settings view and calls `draw` after every
// change of it.
export function followSettingsView(state, draw) {
  function take(view) {
    if (!view) return;
    state.view = view;
    applyTheme(view.settings?.appearance);
    draw();
  }

  // Drop-downs keep the user's pick while they hold the focus, so showing the
  // stored value again means drawing while none of them has it.
  function drawStored() {
    const focused = document.activeElement;
    const pick = focused?.tagName === 'SELECT' ? focused : null;
    pick?.blur();
    draw();
    pick?.focus({ preventScroll: true });
  }

  async function patch(changes) {
    try {
      take(await callCommand('settings_set', { patch: changes }));
    } catch (failure) {
      pageToast(errorMessage(failure), 'error');
      drawStored();
    }
  }

  function onAccount(payload) {
    if (!state.view) return;
    state.view = { ...state.view, account: payload.account };
    draw();
  }

  // Subscribes first, then tells the program the page listens, then asks for
  // the first view with `firstCommand`.
  async function start(firstCommand, pageName) {
    try {
      await Promise.all([subscribe('settings:changed', (payload) => take(payload.view)), subscribe('account:changed', onAccount)]);
    } catch (failure) {
      console.warn(`${pageName} events unavailable`, failure);
      return;
    }
    uiReady();
    try {
      take(await callCommand(firstCommand));
    } catch (failure) {
      pageToast(errorMessage(failure), 'error');
    }
  }

  return { take, patch, drawStored, start };
}
