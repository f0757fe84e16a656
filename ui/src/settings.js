// The settings window: the account, gestures and shortcuts, languages, excluded
// apps, history, start at login and appearance, and the version with the
// privacy statement. The page keeps no settings of its own: it shows the last
// settings view the program sent and asks the program for every change.

import { el, cx, render, icon } from './render.js';
import { callCommand, errorMessage } from './bridge.js';
import { keepFocusInPage, reducedMotion } from './display.js';
import { icons, brandGlyph } from './icons.js';
import { keyCaps, readChord, heldModifiers, gestureWords } from './keys.js';
import {
  group, sectionLabel, settingsRow, toggle, segmented, select, confirmDialog, pageToast, serviceHost, warningRow,
} from './forms.js';
import { answerLanguageRows, readingLanguageRows } from './languages.js';
import {
  followSettingsView, isInternal, planChip, signInMessage, signInButton, cancelSignInButton,
} from './settings-view.js';
import {
  SECTIONS, SHORTCUTS, RETENTION, usageText, usageMeter, syncLine, shortcutProblem, recorderLabel, initial, activeSection,
} from './settings-rules.js';

// ---------------------------------------------------------------------------
// Page state

const state = {
  view: null,
  active: 'account',
  recording: null,
  held: '',
  messages: {},
  historyCleared: false,
  addingApp: false,
  signingOut: false,
};

let root = null;
let content = null;
let historyTimer = 0;
// The scroll of a navigation click: where the content's top started, where it
// lands and whether it got there. While it is on its way or stands where it
// landed, the section asked for stays marked, also where that section cannot
// reach the top (the last sections end the content, whose end would
// otherwise mark the last one); the user's own input, or any other scroll,
// hands the mark back to the content.
let navigationScroll = null;

const settingsView = followSettingsView(state, () => draw());
const patchSettings = settingsView.patch;

const quietly = (command, args) => callCommand(command, args).catch(() => {});

// ---------------------------------------------------------------------------
// Recording a shortcut

const recorderOf = (which) => root.querySelector(`.rec[data-hotkey="${which}"]`);

function startRecording(which) {
  if (state.recording === which) return;
  state.recording = which;
  state.held = '';
  delete state.messages[which];
  quietly('settings_hotkey_recording', { active: true });
  draw();
  requestAnimationFrame(() => recorderOf(which)?.focus());
}

async function finishRecording(which, chord) {
  state.recording = null;
  state.held = '';
  quietly('settings_hotkey_recording', { active: false });
  if (chord === null) {
    draw();
    return;
  }
  delete state.messages[which];
  draw();
  try {
    settingsView.take(await callCommand('settings_record_hotkey', { which, chord }));
  } catch (failure) {
    state.messages[which] = errorMessage(failure);
    draw();
  }
}

const recorderEvents = {
  click(event) {
    startRecording(event.currentTarget.dataset.hotkey);
  },
  keydown(event) {
    const which = event.currentTarget.dataset.hotkey;
    if (state.recording !== which) return;
    event.preventDefault();
    event.stopPropagation();
    const read = readChord(event);
    if (read.kind === 'cancel') finishRecording(which, null);
    else if (read.kind === 'chord') finishRecording(which, read.chord);
    else if (read.kind === 'modifiers') {
      state.held = read.held;
      draw();
    } else {
      state.messages[which] = read.reason;
      draw();
    }
  },
  keyup(event) {
    const which = event.currentTarget.dataset.hotkey;
    if (state.recording !== which) return;
    event.preventDefault();
    event.stopPropagation();
    const held = heldModifiers(event);
    if (held !== state.held) {
      state.held = held;
      draw();
    }
  },
  blur(event) {
    const which = event.currentTarget.dataset.hotkey;
    if (state.recording === which) finishRecording(which, null);
  },
};

// A recorder at rest shows its chord (caps with plus signs, as its name reads)
// and "Change". While it records, the keys held or the hint stand over the
// button rather than in it: its name then says what to do, and what a
// control shows inside is what its name must hold. An invisible copy inside
// keeps the button as wide as what stands over it.
function recorder(which, title, chord) {
  const recording = state.recording === which;
  const shown = () =>
    state.held ? keyCaps(state.held, { size: 'md', plus: true }) : el('span.hint', null, 'Press a shortcut…');
  const button = el(
    'button',
    {
      key: 'button',
      type: 'button',
      class: cx('rec', recording && 'recording'),
      'data-hotkey': which,
      title: recording ? 'Press the keys · Esc cancels' : 'Click, then press a new shortcut',
      'aria-label': recorderLabel(title, chord, recording),
      onclick: recorderEvents.click,
      onkeydown: recorderEvents.keydown,
      onkeyup: recorderEvents.keyup,
      onblur: recorderEvents.blur,
    },
    recording ? el('span.room', { key: 'room', 'aria-hidden': 'true' }, shown()) : keyCaps(chord, { size: 'md', plus: true }),
    ' ',
    el('span.act', null, recording ? 'Esc to cancel' : 'Change'),
  );
  return el(
    'span.rec-box',
    // A press on what stands over the button must not take its focus away.
    { onmousedown: recording ? (event) => event.preventDefault() : null },
    button,
    recording ? el('span.rec-shown', { key: 'shown', 'aria-hidden': 'true' }, shown()) : null,
  );
}

// ---------------------------------------------------------------------------
// Other actions

async function chooseRetention(value) {
  if (value === 'none') {
    const confirmed = await confirmDialog({
      title: 'Stop keeping history?',
      body: 'Quarn stops recording lookups and clears the history already on this computer. Your notebook is not affected.',
      confirm: 'Stop and clear',
      danger: true,
    });
    if (!confirmed) {
      settingsView.drawStored();
      return;
    }
  }
  patchSettings({ historyRetention: value });
}

async function clearHistory() {
  const confirmed = await confirmDialog({
    title: 'Clear history?',
    body: 'Every lookup recorded on this computer is removed. Saved words stay in your notebook.',
    confirm: 'Clear history',
    danger: true,
  });
  if (!confirmed) return;
  try {
    settingsView.take(await callCommand('settings_clear_history'));
    state.historyCleared = true;
    clearTimeout(historyTimer);
    historyTimer = setTimeout(() => {
      state.historyCleared = false;
      draw();
    }, 4000);
    draw();
  } catch (failure) {
    pageToast(errorMessage(failure), 'error');
  }
}

async function addExcludedApp() {
  if (state.addingApp) return;
  state.addingApp = true;
  draw();
  try {
    settingsView.take(await callCommand('settings_add_excluded_app'));
  } catch (failure) {
    pageToast(errorMessage(failure), 'error');
  } finally {
    state.addingApp = false;
    draw();
  }
}

// Signing out waits for the service to forget this device; the button says so
// until the program answers.
function signOut() {
  state.signingOut = true;
  draw();
  callCommand('account_sign_out')
    .catch((failure) => console.warn('account_sign_out failed', failure))
    .finally(() => {
      state.signingOut = false;
      draw();
    });
}

function goToSection(key) {
  state.active = key;
  draw();
  const section = document.getElementById(`sec-${key}`);
  if (!section) return;
  const from = content.scrollTop;
  const padding = parseFloat(getComputedStyle(content).scrollPaddingTop) || 0;
  const top = from + section.getBoundingClientRect().top - content.getBoundingClientRect().top - padding;
  navigationScroll = { from, to: Math.min(Math.max(top, 0), content.scrollHeight - content.clientHeight), arrived: false };
  section.scrollIntoView({ block: 'start', behavior: reducedMotion() ? 'instant' : 'smooth' });
  document.getElementById(`h-${key}`)?.focus({ preventScroll: true });
  onNavigationPath();
}

// Whether the content stands where the navigation's scroll is on its way or landed.
function onNavigationPath() {
  const { from, to } = navigationScroll;
  const top = content.scrollTop;
  if (Math.abs(top - to) <= 2) navigationScroll.arrived = true;
  if (navigationScroll.arrived) return Math.abs(top - to) <= 2;
  return top >= Math.min(from, to) - 2 && top <= Math.max(from, to) + 2;
}

// Where each section's top stands below the top of the content.
function sectionTops() {
  const top = content.getBoundingClientRect().top;
  return SECTIONS.map(([key]) => {
    const node = document.getElementById(`sec-${key}`);
    return [key, node ? node.getBoundingClientRect().top - top : null];
  });
}

function onContentScroll() {
  if (!state.view) return;
  if (navigationScroll && onNavigationPath()) return;
  navigationScroll = null;
  const atEnd = content.scrollTop + content.clientHeight >= content.scrollHeight - 2;
  const active = activeSection(sectionTops(), atEnd);
  if (active !== state.active) {
    state.active = active;
    draw();
  }
}

function handBackToContent() {
  navigationScroll = null;
}

// ---------------------------------------------------------------------------
// The tree: navigation

function navigation() {
  const view = state.view;
  const account = view?.account;
  const plan = account?.state === 'signedIn' && !isInternal(view) ? account.plan : null;
  return el(
    'nav.side',
    { key: 'side', 'aria-label': 'Settings sections' },
    el('div.brand', null, icon(brandGlyph(18)), el('span', null, 'Quarn'), plan ? planChip(plan) : null),
    SECTIONS.map(([key, label, svg]) =>
      el(
        'button',
        {
          key,
          type: 'button',
          class: cx('nav', state.active === key && 'on'),
          'aria-current': state.active === key ? 'true' : null,
          onclick: () => goToSection(key),
        },
        icon(svg),
        label,
      ),
    ),
    view ? el('div.ver', null, `Version ${view.version}`) : null,
  );
}

function section(key, ...children) {
  const label = SECTIONS.find(([name]) => name === key)[1];
  return el('section', { key, id: `sec-${key}`, 'aria-labelledby': `h-${key}` }, sectionLabel(label, `h-${key}`), children);
}

// ---------------------------------------------------------------------------
// Account

function accountCard(view) {
  const account = view.account;
  const host = serviceHost(view);
  const card = (avatar, title, line, action) =>
    el(
      'div.acct',
      { key: 'acct', 'aria-live': 'polite' },
      el('div.avatar', null, avatar),
      el('div.txt', null, el('div.tt', null, title), line ? el('div.ln', null, line) : null),
      action,
    );
  if (isInternal(view)) {
    return card(
      icon(icons.person),
      'Internal build — sign-in and sync are off in this build',
      'Lookups use the internal service. Your notebook stays on this computer.',
      null,
    );
  }
  if (account.state === 'signingIn') {
    return card(
      el('span.pulse'),
      'Waiting for the browser…',
      'Finish signing in in the browser window that just opened.',
      cancelSignInButton(),
    );
  }
  if (account.state === 'signedIn') {
    return card(
      initial(account.email),
      [el('span.email', null, account.email ?? 'Signed in'), account.plan ? planChip(account.plan) : null],
      account.sync ? syncLineTree(account.sync) : null,
      el('button.btn', { type: 'button', disabled: state.signingOut, onclick: signOut }, state.signingOut ? 'Signing out…' : 'Sign out'),
    );
  }
  return card(
    icon(icons.person),
    'Not signed in',
    `Sign in to ${host} to look words up and keep your notebook in sync wherever you use Quarn.`,
    signInButton(),
  );
}

function syncLineTree(sync) {
  const line = syncLine(sync);
  const mark = { failed: el('span.dot'), pending: el('span.pulse'), synced: el('span.dot.ok'), idle: null }[line.tone];
  return el('span', { class: cx('sync', line.tone) }, mark, el('span', null, line.text));
}

function usageGroup(account) {
  const percent = usageMeter(account);
  return group(
    [
      settingsRow({
        key: 'lookups',
        title: 'Lookups',
        desc: usageText(account),
        below:
          percent === null
            ? null
            : el(
                'div.meter',
                {
                  role: 'progressbar',
                  'aria-valuemin': '0',
                  'aria-valuemax': String(account.limit),
                  'aria-valuenow': String(account.used),
                  'aria-label': 'Lookups used this month',
                },
                el('span', { style: `width: ${percent}%` }),
              ),
      }),
    ],
    'usage',
  );
}

function accountSection(view) {
  const account = view.account;
  const signedIn = account.state === 'signedIn' && !isInternal(view);
  return section(
    'account',
    accountCard(view),
    signInMessage(view, 'signin-message'),
    signedIn && account.used !== null ? usageGroup(account) : null,
  );
}

// ---------------------------------------------------------------------------
// Gestures

function gestureSection(view) {
  const gestures = view.settings.gestures;
  const { key, heading } = gestureWords(gestures);
  const off = !gestures.hoverEnabled;
  const shortcutRows = SHORTCUTS.map(([which, title, desc]) => {
    const status = view.hotkeys[which];
    const problem = shortcutProblem(status, state.messages[which]);
    return settingsRow({
      key: which,
      id: `sc-${which}`,
      title,
      desc,
      controls: recorder(which, title, status.chord),
      below: problem ? el('div.below', null, warningRow(`problem-${which}`, problem)) : null,
    });
  });
  return section(
    'gestures',
    el(
      'div',
      { key: 'hero', class: cx('hero', off && 'off') },
      el(
        'div.top',
        null,
        el('div', { class: cx('tile', key.length > 4 && 'long'), 'aria-hidden': 'true' }, key),
        el(
          'div.txt',
          null,
          el('div.hd', null, el('span', { id: 'hover-title' }, heading), el('span.chip.accent', null, 'Primary')),
          el('p', null, 'Works in any app — no selecting, no copying. The meaning opens beside the word, in the sentence it came from.'),
        ),
        toggle({
          checked: gestures.hoverEnabled,
          label: 'Hover lookup',
          labelledby: 'hover-title',
          onchange: (value) => patchSettings({ gestures: { hoverEnabled: value } }),
        }),
      ),
      el(
        'div.ctrls',
        // While hover lookup is off the line is one disabled group, its labels included.
        { role: 'group', 'aria-disabled': off ? 'true' : null },
        el('span.l', null, 'Tap'),
        segmented({
          label: 'Tap',
          options: [
            ['single', 'Single tap'],
            ['double', 'Double tap'],
          ],
          value: gestures.tapMode,
          disabled: off,
          onpick: (value) => patchSettings({ gestures: { tapMode: value } }),
        }),
        el('span.l', null, 'Key'),
        segmented({
          label: 'Gesture key',
          options: [
            ['ctrl', 'Ctrl'],
            ['rightCtrl', 'Right Ctrl'],
          ],
          value: gestures.triggerKey,
          disabled: off,
          onpick: (value) => patchSettings({ gestures: { triggerKey: value } }),
        }),
      ),
    ),
    el('h3.sub-label', { key: 'sub' }, 'When hovering won’t do'),
    group([
      settingsRow({
        key: 'hold',
        id: 'hold-title',
        title: `Hold ${key} and drag`,
        desc: 'Draw a box over text you can’t point at — images, video, scanned PDFs',
        controls: toggle({
          checked: gestures.areaHoldEnabled,
          label: 'Hold and drag to read an area',
          labelledby: 'hold-title',
          onchange: (value) => patchSettings({ gestures: { areaHoldEnabled: value } }),
        }),
      }),
      ...shortcutRows,
    ]),
  );
}

// ---------------------------------------------------------------------------
// Languages, excluded apps, history, general, about

function languageSection(view) {
  return section(
    'languages',
    answerLanguageRows(view, patchSettings),
    readingLanguageRows(view, patchSettings, { editable: true }),
    el(
      'p.note',
      { key: 'note' },
      `The sentence around a word is translated only when it is in a language you don’t read. Text recognition packs let Quarn read words in images and video; ${view.platformWords.installsRecognition}.`,
    ),
  );
}

function excludedSection(view) {
  const apps = view.settings.excludedApps;
  const rows = apps.map((name) =>
    el(
      'div.srow.app',
      { key: `app:${name}` },
      el(
        'div.srow-main',
        null,
        el('span.tile', { 'aria-hidden': 'true' }, initial(name)),
        el('span.name', null, name),
        el(
          'button.iconbtn',
          {
            type: 'button',
            title: `Remove ${name}`,
            'aria-label': `Remove ${name}`,
            onclick: () => patchSettings({ excludedApps: apps.filter((entry) => entry !== name) }),
          },
          icon(icons.close),
        ),
      ),
    ),
  );
  if (apps.length === 0) rows.push(el('div.srow.none', { key: 'none' }, 'No excluded apps'));
  rows.push(
    el(
      'div.srow.add',
      { key: 'add' },
      el('button.btn', { type: 'button', disabled: state.addingApp, onclick: addExcludedApp }, icon(icons.plus), 'Add app…'),
    ),
  );
  return section(
    'excluded',
    group(rows, 'apps'),
    el('p.note', { key: 'note' }, 'Quarn never reads text in these apps, and never in password fields anywhere.'),
  );
}

function historySection(view) {
  const retention = view.settings.historyRetention;
  return section(
    'history',
    group([
      settingsRow({
        key: 'keep',
        id: 'keep-title',
        title: 'Keep lookup history',
        desc:
          retention === 'none'
            ? 'Lookups are not recorded.'
            : 'History stays on this computer. Older lookups are removed automatically.',
        controls: select({
          labelledby: 'keep-title',
          value: retention,
          options: RETENTION.map(([value, label]) => ({ value, label })),
          onchange: chooseRetention,
        }),
      }),
      settingsRow({
        key: 'clear',
        title: 'Clear history',
        desc: state.historyCleared
          ? 'History cleared.'
          : 'Removes every lookup recorded on this computer. Your notebook is not affected.',
        controls: el('button.btn.danger', { type: 'button', onclick: clearHistory }, 'Clear history…'),
      }),
    ]),
  );
}

function generalSection(view) {
  const settings = view.settings;
  return section(
    'general',
    group([
      settingsRow({
        key: 'login',
        id: 'login-title',
        title: 'Launch at login',
        desc: view.platformWords.launchAtLoginDetail,
        controls: toggle({
          checked: settings.launchAtLogin,
          label: 'Launch at login',
          labelledby: 'login-title',
          onchange: (value) => patchSettings({ launchAtLogin: value }),
        }),
      }),
      settingsRow({
        key: 'appearance',
        title: 'Appearance',
        desc: 'The panel and these windows',
        controls: segmented({
          label: 'Appearance',
          options: [
            ['system', 'System'],
            ['light', 'Light'],
            ['dark', 'Dark'],
          ],
          value: settings.appearance,
          onpick: (value) => patchSettings({ appearance: value }),
        }),
      }),
    ]),
  );
}

function aboutSection(view) {
  const host = serviceHost(view);
  return section(
    'about',
    el(
      'div.about',
      { key: 'about' },
      el('div.logo', null, icon(brandGlyph(36))),
      el('div', null, el('div.name', null, view.platformWords.product), el('div.version', null, `Version ${view.version} (${view.build})`)),
    ),
    el(
      'div.privacy',
      { key: 'privacy' },
      el('div.ph', null, icon(icons.shield), el('span', null, 'What Quarn does with what you read')),
      el(
        'ul',
        null,
        el('li', null, 'Screenshots are captured, recognised and discarded in memory. Never written to disk, never sent.'),
        el(
          'li',
          null,
          `For a lookup, only the looked-up text and its sentence go to ${host}; the server forwards them to the model. Follow-up questions and the text of a screen translation are sent the same way.`,
        ),
        el(
          'li',
          null,
          `While you are signed in, your notebook syncs with your account at ${host}: each saved word with its sentence, note, tags and the app and page it came from.`,
        ),
        el('li', null, 'Nothing is read from password fields or excluded apps.'),
        el('li', null, 'No telemetry beyond what the server records for each lookup (kind, character counts, tokens, cost).'),
      ),
    ),
  );
}

// ---------------------------------------------------------------------------
// Drawing and start

function draw() {
  const view = state.view;
  render(
    root,
    el(
      'div.settings',
      null,
      navigation(),
      el(
        'main.content.scroll',
        { key: 'content' },
        // The page's heading, for those who find their way by headings; the
        // window's title says it to everyone else.
        el('h1.sr-only', { key: 'title' }, 'Settings'),
        view
          ? [
              accountSection(view),
              gestureSection(view),
              languageSection(view),
              excludedSection(view),
              historySection(view),
              generalSection(view),
              aboutSection(view),
            ]
          : el('div.loading', { key: 'loading' }, el('span.pulse')),
      ),
    ),
  );
  content = root.querySelector('.content');
}

function start() {
  root = document.getElementById('app');
  keepFocusInPage();
  draw();
  content.addEventListener('scroll', onContentScroll, { passive: true });
  for (const name of ['wheel', 'pointerdown', 'keydown', 'touchstart']) content.addEventListener(name, handBackToContent, { passive: true });
  // Relative times ("synced 5 minutes ago") stay true while the window is open.
  setInterval(() => state.view?.account?.sync && draw(), 60_000);
  settingsView.start('settings_get', 'settings');
}

if (globalThis.document?.getElementById('app')) start();
