// Every page with the keyboard alone, in both themes. Tab goes round the
// page's controls and comes back to the first, Shift+Tab goes round the other
// way (the focus never leaves a page, where it would show nowhere and Enter
// would do nothing), and every control Tab stops at shows a focus ring
// (WCAG 2.4.7). The keys each page uses (Enter, Space, Escape, arrows) do
// what the pointer does there.
//
// A focus ring is judged by its pixels: around the focused control (its box
// grown by 4 px on every side), the picture with the focus differs from the
// one without it, pixel by pixel, by a colour contrast of at least 3:1, over
// at least three quarters of the control's perimeter: a ring one pixel wide
// all round, less the softened pixels of its rounded corners.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, emit, payload, fixture, answer, clone, settle, animationsDone, callsOf, clearCalls, allCalls } from '../support/harness.mjs';
import { installNotebookFake, installSettingsFake } from '../support/native-fakes.mjs';
import { decodePng } from '../support/png.mjs';

const THEMES = ['light', 'dark'];
const LONGEST_ROUND = 80;

let setup;
before(async () => {
  setup = await setUp();
});
after(() => setup.tearDown());

// ---------------------------------------------------------------------------
// Focus and its ring

// What has the focus: a name for messages and its box; null when nothing does
// (the body, or the focus gone from the page).
function focused(page) {
  return page.evaluate(() => {
    const node = document.activeElement;
    if (!node || node === document.body || node === document.documentElement) return null;
    const label = node.getAttribute('aria-label') ?? node.getAttribute('title') ?? node.textContent.trim().slice(0, 40);
    const box = node.getBoundingClientRect();
    return {
      name: `${node.tagName.toLowerCase()}${node.className ? `.${String(node.className).trim().split(/\s+/).join('.')}` : ''} "${label}"`,
      box: { x: box.x, y: box.y, width: box.width, height: box.height },
    };
  });
}

// The same element as before? Each element the focus reaches gets a number.
function focusNumber(page) {
  return page.evaluate(() => {
    const node = document.activeElement;
    window.__kbNumbers ??= new WeakMap();
    window.__kbNext ??= 0;
    if (!window.__kbNumbers.has(node)) window.__kbNumbers.set(node, window.__kbNext++);
    return window.__kbNumbers.get(node);
  });
}

function luminance(r, g, b) {
  const linear = (value) => {
    const c = value / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// How many pixels of two pictures of one place differ by a contrast of 3:1.
function contrastingPixels(a, b) {
  let count = 0;
  for (let i = 0; i < a.pixels.length; i += 4) {
    const one = luminance(a.pixels[i], a.pixels[i + 1], a.pixels[i + 2]);
    const other = luminance(b.pixels[i], b.pixels[i + 1], b.pixels[i + 2]);
    if ((Math.max(one, other) + 0.05) / (Math.min(one, other) + 0.05) >= 3) count += 1;
  }
  return count;
}

async function atRest(page) {
  await settle(page);
  await animationsDone(page);
}

// The focused control's ring: its pixels with and without the focus, which
// it has again afterwards.
async function ringOf(page, control) {
  const viewport = page.viewportSize();
  const left = Math.max(0, Math.floor(control.box.x - 4));
  const top = Math.max(0, Math.floor(control.box.y - 4));
  const clip = {
    x: left,
    y: top,
    width: Math.min(viewport.width, Math.ceil(control.box.x + control.box.width + 4)) - left,
    height: Math.min(viewport.height, Math.ceil(control.box.y + control.box.height + 4)) - top,
  };
  if (clip.width <= 0 || clip.height <= 0) return { changed: 0, perimeter: 1 };
  await atRest(page);
  const withFocus = decodePng(await page.screenshot({ clip }));
  await page.evaluate(() => {
    window.__kbHeld = document.activeElement;
    window.__kbHeld.blur();
  });
  await atRest(page);
  const without = decodePng(await page.screenshot({ clip }));
  await page.evaluate(() => window.__kbHeld.focus({ preventScroll: true }));
  await atRest(page);
  return {
    changed: contrastingPixels(withFocus, without),
    perimeter: Math.round(2 * (Math.min(control.box.width, clip.width) + Math.min(control.box.height, clip.height))),
  };
}

// Tabs round the page from where the focus is (or from its start) until the
// first control comes back, checking each control's ring; then Shift+Tab
// from the first control must reach the last. Gives the controls' names.
async function goRound(page, where) {
  const names = [];
  const rings = [];
  let first = null;
  for (let step = 0; step <= LONGEST_ROUND; step += 1) {
    await page.keyboard.press('Tab');
    await atRest(page);
    const control = await focused(page);
    assert.ok(control, `${where}: the focus left the page after ${names.at(-1) ?? 'its start'}`);
    const number = await focusNumber(page);
    if (number === first) break;
    first ??= number;
    assert.ok(step < LONGEST_ROUND, `${where}: Tab never came back to ${names[0]}`);
    names.push(control.name);
    const ring = await ringOf(page, control);
    const wanted = Math.ceil(0.75 * ring.perimeter);
    if (ring.changed < wanted) rings.push(`${control.name}: ${ring.changed} pixels change by 3:1, ${wanted} wanted`);
  }
  assert.deepEqual(rings, [], `${where}: controls without a visible focus ring`);
  // Back from the first control to the last one.
  await page.keyboard.press('Shift+Tab');
  await atRest(page);
  assert.equal((await focused(page))?.name, names.at(-1), `${where}: Shift+Tab from the first control`);
  await page.keyboard.press('Tab');
  await atRest(page);
  return names;
}

// Tabs until the control with that name has the focus.
async function tabTo(page, pattern, where) {
  for (let step = 0; step < LONGEST_ROUND; step += 1) {
    await page.keyboard.press('Tab');
    await atRest(page);
    const control = await focused(page);
    if (control && pattern.test(control.name)) return control;
  }
  assert.fail(`${where}: Tab never reached ${pattern}`);
}

const panelTheme = (theme) => ['panel:theme', { dark: theme === 'dark', reduceTransparency: false }];

// ---------------------------------------------------------------------------
// The floating surfaces

test('the panel goes round its controls, each with a ring, and Enter and Escape act', async () => {
  for (const theme of THEMES) {
    const page = await openPage(setup, 'panel', { viewport: { width: 400, height: 560 } });
    await emit(page, ...panelTheme(theme));
    await emit(page, 'panel:show', { model: clone(payload('panel-word').model) });
    await atRest(page);
    const names = await goRound(page, `panel (${theme})`);
    assert.ok(names.some((name) => /"Close/.test(name)), names.join(', '));
    await clearCalls(page);
    await tabTo(page, /"Save to notebook/, `panel (${theme})`);
    await page.keyboard.press('Enter');
    await settle(page);
    assert.ok((await allCalls(page)).includes('panel_save'), `panel (${theme}): Enter on Save to notebook`);
    await page.keyboard.press('Escape');
    await settle(page);
    assert.ok((await allCalls(page)).includes('panel_escape'), `panel (${theme}): Escape`);
    assert.deepEqual(page.problems, []);
    await page.context().close();
  }
});

test('the toast has no control to reach; the overlay has none and Escape cancels it', async () => {
  for (const theme of THEMES) {
    const toast = await openPage(setup, 'toast', { viewport: { width: 400, height: 120 } });
    await emit(toast, ...panelTheme(theme));
    await emit(toast, 'toast:show', payload('toast'));
    await toast.keyboard.press('Tab');
    assert.equal(await focused(toast), null, 'the toast takes no focus');
    await toast.context().close();

    const overlay = await openPage(setup, 'overlay', { viewport: { width: 800, height: 600 } });
    await emit(overlay, 'overlay:show', { ...payload('overlay'), dark: theme === 'dark' });
    await clearCalls(overlay);
    await overlay.keyboard.press('Escape');
    await settle(overlay);
    assert.deepEqual(await allCalls(overlay), ['overlay_cancel']);
    await overlay.context().close();
  }
});

test('the screen translation goes round its buttons; Space shows the original and Escape closes', async () => {
  for (const theme of THEMES) {
    const page = await openPage(setup, 'screen', { viewport: { width: 480, height: 200 } });
    const events = clone(fixture('screen-translation'));
    events[0][1].dark = theme === 'dark';
    for (const [event, data] of events) await emit(page, event, data);
    const names = await goRound(page, `screen (${theme})`);
    assert.equal(names.length, 3, names.join(', '));
    await page.evaluate(() => document.activeElement.blur());
    const before = await page.locator('body').evaluate((body) => body.innerHTML);
    await page.keyboard.press('Space');
    await settle(page);
    assert.notEqual(await page.locator('body').evaluate((body) => body.innerHTML), before, 'Space shows the original');
    await clearCalls(page);
    await page.keyboard.press('Escape');
    await settle(page);
    assert.ok((await allCalls(page)).includes('screen_close'), `screen (${theme}): Escape`);
    assert.deepEqual(page.problems, []);
    await page.context().close();
  }
});

// ---------------------------------------------------------------------------
// The windows

const ENTRIES = answer('notebook-page', 'notebook_list').items;
const VIEW = answer('settings-view', 'settings_get');

test('the notebook: round its controls, the list by its arrows, the export menu and the delete dialog', async () => {
  for (const theme of THEMES) {
    const page = await openPage(setup, 'notebook', {
      viewport: { width: 900, height: 640 },
      colorScheme: theme,
      init: [
        [installNotebookFake, ENTRIES],
        [installSettingsFake, VIEW],
      ],
      onReady: [panelTheme(theme)],
    });
    await page.waitForSelector('.row');
    const where = `notebook (${theme})`;
    await goRound(page, where);

    // The search field, then the list with the arrows.
    await page.keyboard.press('Control+f');
    await page.keyboard.type('bank');
    await settle(page);
    await page.keyboard.press('Escape');
    await settle(page);
    assert.equal(await page.locator('.search input').inputValue(), '', `${where}: Escape empties the search`);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await settle(page);
    assert.ok(await page.locator('.row.current').count(), `${where}: the arrows move through the list`);

    // The export menu opens with Enter, closes with Escape back on its button.
    await tabTo(page, /export-btn/, where);
    await page.keyboard.press('Enter');
    await settle(page);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('role')), 'menuitem', `${where}: the menu has the focus`);
    await page.keyboard.press('Escape');
    await settle(page);
    assert.match((await focused(page)).name, /export-btn/, `${where}: Escape gives the focus back`);

    // Delete from the list: the dialog keeps the focus round its buttons; Escape closes it.
    await page.locator('.list').focus();
    await page.keyboard.press('Delete');
    await page.waitForSelector('dialog[open]');
    const inDialog = await goRound(page, `${where}, the delete dialog`);
    assert.equal(inDialog.length, 2, inDialog.join(', '));
    await page.keyboard.press('Escape');
    await settle(page);
    assert.equal(await page.locator('dialog[open]').count(), 0, `${where}: Escape closes the dialog`);
    assert.deepEqual(page.problems, []);
    await page.context().close();
  }
});

function viewWith(theme, change) {
  const view = structuredClone(VIEW);
  view.settings.appearance = theme;
  change?.(view);
  return view;
}

test('the settings: round every control, the sections by Enter, a shortcut recorded and a dialog', async () => {
  for (const theme of THEMES) {
    const page = await openPage(setup, 'settings', { viewport: { width: 760, height: 620 }, init: [[installSettingsFake, viewWith(theme)]] });
    await page.waitForSelector('.acct');
    const where = `settings (${theme})`;
    const names = await goRound(page, where);
    assert.ok(names.length > 20, names.join(', '));

    // A section chosen with Enter is the one marked.
    await tabTo(page, /nav.*"General"/, where);
    await page.keyboard.press('Enter');
    await atRest(page);
    assert.equal(await page.locator('.nav.on').textContent(), 'General', `${where}: Enter on a section`);

    // A shortcut: Enter starts recording, keys are taken, Escape gives up.
    await tabTo(page, /rec/, where);
    await clearCalls(page);
    await page.keyboard.press('Enter');
    await settle(page);
    assert.equal(await page.locator('.rec.recording').count(), 1, `${where}: Enter starts recording`);
    await page.keyboard.press('Escape');
    await settle(page);
    assert.equal(await page.locator('.rec.recording').count(), 0, `${where}: Escape stops recording`);

    // A toggle with Space.
    await tabTo(page, /toggle/, where);
    await clearCalls(page);
    await page.keyboard.press('Space');
    await settle(page);
    assert.equal((await callsOf(page, 'settings_set')).length, 1, `${where}: Space on a toggle`);

    // The confirmation dialog: Enter opens it, the focus stays in it, Escape closes it.
    await tabTo(page, /"Clear history…"/, where);
    await page.keyboard.press('Enter');
    await page.waitForSelector('dialog[open]');
    await goRound(page, `${where}, the dialog`);
    await page.keyboard.press('Escape');
    await settle(page);
    assert.equal(await page.locator('dialog[open]').count(), 0, `${where}: Escape closes the dialog`);
    assert.deepEqual(page.problems, []);
    await page.context().close();
  }
});

const ACCOUNTS = fixture('account-states').map(([, event]) => event.account);

test('the onboarding: every step round its controls, Enter forward to the end', async () => {
  for (const theme of THEMES) {
    const view = viewWith(theme, (draft) => {
      draft.settings.onboardingCompleted = false;
      draft.account = { ...ACCOUNTS.find((account) => account.state === 'signedOut'), message: null };
    });
    const page = await openPage(setup, 'onboarding', { viewport: { width: 640, height: 520 }, init: [[installSettingsFake, view]] });
    await page.waitForSelector('.ob-title');
    await atRest(page);
    for (let step = 1; step <= 4; step += 1) {
      const where = `onboarding step ${step} (${theme})`;
      const names = await goRound(page, where);
      const forward = step === 4 ? /"Start using Quarn"/ : step === 2 ? /"Skip for now"/ : /"Continue"/;
      assert.ok(names.some((name) => forward.test(name)), `${where}: ${names.join(', ')}`);
      await tabTo(page, forward, where);
      await clearCalls(page);
      await page.keyboard.press('Enter');
      await atRest(page);
      if (step < 4) {
        assert.equal(await page.locator(`.ob-body.step-${step + 1}`).count(), 1, `${where}: Enter goes on`);
        assert.match((await focused(page)).name, /ob-title/, `${where}: the next step's title has the focus`);
      } else {
        assert.deepEqual(await callsOf(page, 'onboarding_complete'), [{}], `${where}: Enter finishes`);
      }
    }
    assert.deepEqual(page.problems, []);
    await page.context().close();
  }
});
