// An accessibility audit (axe-core) of every page in both themes, in the
// states a user meets: every violation fails, whatever its impact. With
// QUARN_AUDIT_REPORT set to a file name, every violation found is written
// there as JSON as well.
//
// The toast alone is audited without the rules that ask a page for a main
// landmark and a first-level heading: it is a one-line status bubble, in a
// window that never takes the focus, read out through its live region; a
// landmark or a heading around that one line would only be more to hear.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { setUp, openPage, emit, payload, fixture, answer, clone, settle, animationsDone } from '../support/harness.mjs';
import { installNotebookFake, installSettingsFake } from '../support/native-fakes.mjs';

const AXE_SOURCE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
// Rules each page may leave aside, by page.
const LEFT_ASIDE = { toast: ['landmark-one-main', 'page-has-heading-one'] };
const THEMES = ['light', 'dark'];

let setup;
const found = [];
before(async () => {
  setup = await setUp();
});
after(async () => {
  await setup.tearDown();
  if (process.env.QUARN_AUDIT_REPORT) fs.writeFileSync(process.env.QUARN_AUDIT_REPORT, JSON.stringify(found, null, 1));
});

// The violations axe finds in the page as it stands, one line per element
// (at rest: a colour half faded in is no colour the user reads).
async function audit(page, leftAside = []) {
  await animationsDone(page);
  await page.evaluate(AXE_SOURCE);
  return page.evaluate(async (rules) => {
    // The visible label inside the accessible name (WCAG 2.5.3) is an
    // experimental rule, which axe runs only when asked.
    const enabled = { 'label-content-name-mismatch': { enabled: true } };
    const options = { resultTypes: ['violations'], rules: { ...enabled, ...Object.fromEntries(rules.map((rule) => [rule, { enabled: false }])) } };
    const { violations } = await window.axe.run(document, options);
    return violations.flatMap((violation) =>
      violation.nodes.map((node) => ({
        rule: violation.id,
        impact: node.impact ?? violation.impact,
        target: node.target.join(' '),
        detail: node.failureSummary.split('\n').slice(1).join(' ').trim(),
        data: node.any[0]?.data ?? node.all[0]?.data ?? null,
      })),
    );
  }, leftAside);
}

// Audits each state of a page in both themes; `states` maps a state's name to
// a function that opens the page in that state for a theme.
async function auditPage(name, states) {
  const failures = [];
  for (const theme of THEMES) {
    for (const [state, open] of Object.entries(states)) {
      const page = await open(theme);
      const where = `${name} ${state} (${theme})`;
      for (const violation of await audit(page, LEFT_ASIDE[name])) {
        found.push({ where, ...violation });
        failures.push(`${where}: ${violation.rule} (${violation.impact}) at ${violation.target}: ${violation.detail}`);
      }
      assert.deepEqual(page.problems, [], where);
      await page.context().close();
    }
  }
  assert.deepEqual(failures, []);
}

const panelTheme = (theme) => ['panel:theme', { dark: theme === 'dark', reduceTransparency: false }];

// ---------------------------------------------------------------------------
// Panel, toast, overlay, screen translation

const wordModel = () => clone(payload('panel-word').model);

function drawerModel() {
  const model = wordModel();
  model.pinned = true;
  model.footer.deeper = false;
  Object.assign(model.drawer, {
    open: true,
    copyEnabled: true,
    canAsk: true,
    canRegenerate: true,
    turns: [{ question: null, paragraphs: ['**verpassen** means to *miss* something you meant to catch: a train, a call, a chance.'] }],
    question: 'Is it always about being late?',
    paragraphs: ['Mostly, yes — but you can also **verpassen** a detail you simply did not notice.'],
  });
  return model;
}

function panelState(model, width = 400) {
  return async (theme) => {
    const page = await openPage(setup, 'panel', { viewport: { width, height: 560 } });
    await emit(page, ...panelTheme(theme));
    await emit(page, 'panel:show', { model });
    return page;
  };
}

test('the panel: a word, a sentence, an error, a failed save and the open drawer', () =>
  auditPage('panel', {
    word: panelState(wordModel()),
    sentence: panelState(clone(payload('panel-sentence').model)),
    error: panelState(clone(payload('panel-error').model)),
    saveFailed: panelState(clone(payload('panel-save-failed').model)),
    drawer: panelState(drawerModel(), 741),
  }));

test('the toast, the area overlay and the screen translation', async () => {
  await auditPage('toast', {
    message: async (theme) => {
      const page = await openPage(setup, 'toast', { viewport: { width: 400, height: 120 } });
      await emit(page, ...panelTheme(theme));
      await emit(page, 'toast:show', payload('toast'));
      return page;
    },
  });
  const overlay = (dragging) => async (theme) => {
    const page = await openPage(setup, 'overlay', { viewport: { width: 800, height: 600 } });
    await emit(page, 'overlay:show', { ...payload('overlay'), dark: theme === 'dark' });
    if (dragging) {
      await page.mouse.move(180, 140);
      await page.mouse.down();
      await page.mouse.move(520, 330);
      await settle(page);
    }
    return page;
  };
  await auditPage('overlay', { idle: overlay(false), dragging: overlay(true) });
  const screen = (original) => async (theme) => {
    const page = await openPage(setup, 'screen', { viewport: { width: 480, height: 200 } });
    const events = clone(fixture('screen-translation'));
    events[0][1].dark = theme === 'dark';
    for (const [event, data] of events) await emit(page, event, data);
    if (original) await page.keyboard.press('Space');
    await settle(page);
    return page;
  };
  await auditPage('screen', { translated: screen(false), original: screen(true) });
});

// ---------------------------------------------------------------------------
// Notebook

const ENTRIES = answer('notebook-page', 'notebook_list').items;
const VIEW = answer('settings-view', 'settings_get');

function notebookState(entries, then) {
  return async (theme) => {
    const page = await openPage(setup, 'notebook', {
      viewport: { width: 900, height: 640 },
      colorScheme: theme,
      init: [
        [installNotebookFake, entries],
        [installSettingsFake, VIEW],
      ],
      onReady: [panelTheme(theme)],
    });
    await page.waitForSelector(entries.length > 0 ? '.row' : '.nb-empty');
    await then?.(page);
    await settle(page);
    return page;
  };
}

test('the notebook: an entry, a selection with the export menu, the delete dialog and the empty notebook', () =>
  auditPage('notebook', {
    entry: notebookState(ENTRIES),
    selection: notebookState(ENTRIES, async (page) => {
      await page.locator(`#row-${ENTRIES[2].id}`).click();
      await page.locator(`#row-${ENTRIES[4].id}`).click({ modifiers: ['Shift'] });
      await page.click('.export-btn');
    }),
    dialog: notebookState(ENTRIES, async (page) => {
      await page.click('.d-foot .btn.danger');
      await page.waitForSelector('dialog[open]');
    }),
    empty: notebookState([]),
  }));

// ---------------------------------------------------------------------------
// Settings and onboarding

const ACCOUNTS = fixture('account-states').map(([, event]) => event.account);
const accountIn = (state) => ACCOUNTS.find((account) => account.state === state && (state !== 'signedOut' || account.message));

function viewWith(theme, change) {
  const view = structuredClone(VIEW);
  view.settings.appearance = theme;
  change?.(view);
  return view;
}

// The whole settings page at once: the window as tall as its content.
function settingsState(change, then) {
  return async (theme) => {
    const page = await openPage(setup, 'settings', { viewport: { width: 760, height: 620 }, init: [[installSettingsFake, viewWith(theme, change)]] });
    await page.waitForSelector('.acct');
    const height = await page.locator('.content').evaluate((node) => node.scrollHeight);
    await page.setViewportSize({ width: 760, height });
    await then?.(page);
    await settle(page);
    return page;
  };
}

test('the settings: signed in, signed out with a message, signing in, an internal build, recording a shortcut, a dialog', () =>
  auditPage('settings', {
    signedIn: settingsState(),
    signedOut: settingsState((view) => {
      view.account = accountIn('signedOut');
    }),
    signingIn: settingsState((view) => {
      view.account = accountIn('signingIn');
      view.settings.gestures.hoverEnabled = false;
    }),
    internal: settingsState((view) => {
      view.internalBuild = true;
    }),
    recording: settingsState(null, async (page) => {
      await page.click('.rec[data-hotkey="area"]');
      await page.keyboard.down('Control');
    }),
    dialog: settingsState(null, async (page) => {
      await page.click('.btn.danger:text-is("Clear history…")');
      await page.waitForSelector('dialog[open]');
    }),
  }));

function onboardingState(step, change) {
  return async (theme) => {
    const view = viewWith(theme, (draft) => {
      draft.settings.onboardingCompleted = false;
      draft.account = { ...accountIn('signedOut'), message: null };
      change?.(draft);
    });
    const page = await openPage(setup, 'onboarding', { viewport: { width: 640, height: 520 }, init: [[installSettingsFake, view]] });
    await page.waitForSelector('.ob-title');
    for (let at = 1; at < step; at += 1) {
      await page.locator('.ob-foot .acts button').last().click();
      await settle(page);
    }
    return page;
  };
}

test('the onboarding: its four steps, and the sign-in step signed in, signing in and in an internal build', () =>
  auditPage('onboarding', {
    gesture: onboardingState(1),
    account: onboardingState(2),
    languages: onboardingState(3),
    tryIt: onboardingState(4),
    signedIn: onboardingState(2, (view) => {
      view.account = structuredClone(VIEW.account);
    }),
    signingIn: onboardingState(2, (view) => {
      view.account = accountIn('signingIn');
    }),
    internal: onboardingState(2, (view) => {
      view.internalBuild = true;
    }),
  }));
