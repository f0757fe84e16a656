// The onboarding window: four steps (the gesture, the sign-in, the languages,
// a sentence to try), then "Start using Quarn", after which the program
// closes the window. The steps move on the page alone; everything they show
// comes from the settings view the program sends.

import { el, render, icon } from './render.js';
import { callCommand, errorMessage } from './bridge.js';
import { icons, brandGlyph } from './icons.js';
import { keyCaps, gestureWords } from './keys.js';
import { group, settingsRow, toggle, pageToast, serviceHost } from './forms.js';
import { answerLanguageRows, readingLanguageRows } from './languages.js';
import { keepFocusInPage } from './display.js';
import {
  followSettingsView, isInternal, planChip, signInMessage, signInButton, cancelSignInButton,
} from './settings-view.js';

export const STEPS = 4;

export const clampStep = (step) => Math.min(STEPS, Math.max(1, Math.trunc(step) || 1));

// Which forward button a step shows: { key, label, style, action }.
export function forwardButton(step, view, finishing) {
  if (step === STEPS) {
    return { key: 'finish', label: finishing ? 'Starting…' : 'Start using Quarn', style: 'primary lg', action: 'finish', disabled: finishing || !view };
  }
  if (step === 2 && view && isInternal(view)) {
    return { key: 'local', label: 'Continue on this computer only', style: 'primary', action: 'next', disabled: false };
  }
  if (step === 2 && view && (view.account?.state === 'signedOut' || view.account?.state === 'signingIn')) {
    return { key: 'skip', label: 'Skip for now', style: '', action: 'next', disabled: false };
  }
  return { key: 'continue', label: 'Continue', style: 'primary', action: 'next', disabled: !view };
}

// ---------------------------------------------------------------------------
// Page state

const state = {
  view: null,
  step: 1,
  finishing: false,
  // Whether the user chose about starting with Windows on this page; until then
  // finishing turns it on.
  loginChosen: false,
};

let root = null;

const settingsView = followSettingsView(state, () => draw());
const patchSettings = settingsView.patch;

function goToStep(step) {
  state.step = clampStep(step);
  draw();
  requestAnimationFrame(() => root.querySelector('.ob-title')?.focus({ preventScroll: true }));
}

async function finishOnboarding() {
  if (state.finishing) return;
  state.finishing = true;
  draw();
  try {
    await callCommand('onboarding_complete');
  } catch (failure) {
    state.finishing = false;
    pageToast(errorMessage(failure), 'error');
    draw();
  }
}

// ---------------------------------------------------------------------------
// Steps

const title = (text) => el('h1.ob-title', { tabindex: '-1' }, text);
const subtitle = (text) => el('p.ob-sub', null, text);
const caption = (...children) => el('p.ob-cap', null, children);
const capsOf = (chord) => keyCaps(chord, { plus: true });

function gestureStep(view) {
  const { key, tap, heading } = gestureWords(view.settings.gestures);
  return [
    el('div.glyph-tile', null, icon(brandGlyph(32))),
    title(heading),
    subtitle('Quarn shows what it means in the sentence it came from, in any app.'),
    el(
      'div.ob-col',
      null,
      el(
        'div.demo',
        null,
        el('p.demo-s', null, 'Whoever coined the term must have had a fine ear for ', el('span.hl', null, 'serendipity'), '.'),
        el(
          'div.demo-cap',
          null,
          el('kbd.kbd.big', { 'aria-hidden': 'true' }, key),
          el('span', null, `Try it now: rest the pointer on the highlighted word and ${tap} ${key}.`),
        ),
      ),
      caption(
        'Nothing to point at — a picture, a video? Hold ',
        keyCaps(key),
        ' and drag over it, or select text and press ',
        capsOf(view.hotkeys.selection.chord),
        '.',
      ),
    ),
  ];
}

function accountCard(view) {
  const account = view.account;
  const card = (tile, heading, text, action, tileClass) =>
    el(
      'div.card.centred',
      { key: `card-${account.state}`, 'aria-live': 'polite' },
      el(tileClass ? `div.ic.${tileClass}` : 'div.ic', null, tile),
      el('div.ct', null, heading),
      el('div.cx', null, text),
      action,
    );
  if (account.state === 'signedIn') {
    return card(
      icon(icons.check),
      'Signed in',
      [account.email ?? '', account.plan ? planChip(account.plan) : null],
      null,
      'ok',
    );
  }
  if (account.state === 'signingIn') {
    return card(
      el('span.pulse'),
      'Waiting for the browser…',
      'Finish signing in in the browser window that just opened, then come back here.',
      cancelSignInButton(),
    );
  }
  const host = serviceHost(view);
  return card(
    icon(icons.person),
    'Sign in with your browser',
    `Quarn opens ${host} in your browser. Sign in there with the account you already use with Quarn, or create one in a minute.`,
    signInButton(),
  );
}

function accountStep(view) {
  const host = serviceHost(view);
  if (isInternal(view)) {
    return [
      title('This computer only'),
      subtitle('Internal build — sign-in and sync are off in this build.'),
      el(
        'div.ob-col',
        null,
        el(
          'div.card.centred',
          { key: 'card-internal' },
          el('div.ic', null, icon(icons.shield)),
          el('div.ct', null, 'Your notebook stays on this computer'),
          el('div.cx', null, `Lookups use the internal service. Nothing syncs to ${host}.`),
        ),
      ),
    ];
  }
  return [
    title('Sign in to Quarn'),
    subtitle(`Lookups run through your ${host} account, and your notebook syncs with Quarn everywhere you use it.`),
    el('div.ob-col', null, accountCard(view), signInMessage(view, 'message')),
  ];
}

function languageStep(view) {
  return [
    title('Languages'),
    subtitle('Choose where meanings appear. Quarn detects the language you point at.'),
    el(
      'div.ob-col.langs',
      null,
      answerLanguageRows(view, patchSettings),
      readingLanguageRows(view, patchSettings, { editable: false }),
      caption('A sentence is translated only when it’s in a language you don’t read. You can change these in Settings.'),
    ),
  ];
}

function shortcutRow(key, heading, how) {
  return el('div.sc', { key }, el('span.sct', null, heading), el('span.how', null, how));
}

function tryStep(view) {
  const { key, tap } = gestureWords(view.settings.gestures);
  const startsAtLogin = state.loginChosen ? view.settings.launchAtLogin : true;
  return [
    title('Try it'),
    subtitle(`Point at the marked word and ${tap} ${key}. The panel opens right here.`),
    el(
      'div.ob-col',
      null,
      el(
        'div.tryit',
        null,
        el('div.lbl', null, 'Try it'),
        el('p', null, 'The spokesperson kept ', el('span.hl', null, 'hedging'), ' when asked about the layoffs.'),
      ),
      group(
        [
          shortcutRow('point', [el('span', null, 'Point at a word'), el('span.chip.accent', null, 'Primary')], [`${tap} `, keyCaps(key)]),
          shortcutRow('selection', 'Look up a selection', capsOf(view.hotkeys.selection.chord)),
          shortcutRow('area', 'Read an area', ['hold ', keyCaps(key), ' and drag, or ', capsOf(view.hotkeys.area.chord)]),
          shortcutRow('save', 'Save to notebook', capsOf(view.hotkeys.save.chord)),
        ],
        'shortcuts',
      ),
      group(
        [
          settingsRow({
            key: 'login',
            id: 'login-title',
            title: view.platformWords.startAtLogin,
            desc: startsAtLogin
              ? view.platformWords.startsAtLogin
              : 'Quarn lives in the system tray. Start it yourself when you need it, or turn this on later in Settings.',
            controls: toggle({
              checked: startsAtLogin,
              label: view.platformWords.startAtLogin,
              labelledby: 'login-title',
              onchange: (value) => {
                state.loginChosen = true;
                patchSettings({ launchAtLogin: value });
              },
            }),
          }),
        ],
        'login',
      ),
    ),
  ];
}

const STEP_BODIES = [gestureStep, accountStep, languageStep, tryStep];

// ---------------------------------------------------------------------------
// Drawing and start

function footer() {
  const forward = forwardButton(state.step, state.view, state.finishing);
  return el(
    'footer.ob-foot',
    { key: 'foot' },
    el(
      'div.dots',
      { role: 'img', 'aria-label': `Step ${state.step} of ${STEPS}` },
      Array.from({ length: STEPS }, (_, index) => el(index + 1 === state.step ? 'span.d.on' : 'span.d')),
    ),
    el(
      'div.acts',
      null,
      el('button.btn.ghost', { key: 'back', type: 'button', disabled: state.step === 1, onclick: () => goToStep(state.step - 1) }, 'Back'),
      el(
        `button.btn${forward.style ? `.${forward.style.split(' ').join('.')}` : ''}`,
        {
          key: forward.key,
          type: 'button',
          disabled: forward.disabled,
          onclick: forward.action === 'finish' ? finishOnboarding : () => goToStep(state.step + 1),
        },
        forward.label,
      ),
    ),
  );
}

function draw() {
  const view = state.view;
  const step = state.step;
  render(
    root,
    el(
      'div.ob',
      null,
      el(
        `main.ob-body.step-${step}.scroll`,
        { key: `step-${step}` },
        view ? STEP_BODIES[step - 1](view) : el('div.ob-loading', null, el('span.pulse')),
      ),
      footer(),
    ),
  );
}

function start() {
  root = document.getElementById('app');
  keepFocusInPage();
  draw();
  settingsView.start('onboarding_state', 'onboarding');
}

if (globalThis.document?.getElementById('app')) start();
