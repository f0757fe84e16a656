import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, answer, fixture, callsOf, emit, settle, screenshot } from '../support/harness.mjs';
import { installSettingsFake } from '../support/native-fakes.mjs';
import { LINUX_WORDS } from '../support/platform-words.mjs';

let setup;
before(async () => {
  setup = await setUp();
});
after(() => setup.tearDown());

const ACCOUNTS = fixture('account-states').map(([, payload]) => payload.account);

// A first run: signed out, onboarding not finished, start at login not chosen yet.
function firstRun(change) {
  const view = structuredClone(answer('settings-view', 'settings_get'));
  Object.assign(view.settings, { onboardingCompleted: false, launchAtLogin: false });
  view.account = { ...ACCOUNTS[1], message: null };
  change?.(view);
  return view;
}

async function onboardingPage(view = firstRun(), options = {}) {
  const page = await openPage(setup, 'onboarding', {
    viewport: { width: 640, height: 520 },
    init: [[installSettingsFake, view]],
    ...options,
  });
  await page.waitForSelector('.ob-title');
  return page;
}

const text = (page, selector) => page.locator(selector).first().textContent();
const forward = (page) => page.locator('.ob-foot .acts button').last();
const back = (page) => page.locator('.ob-foot .acts button').first();
const focused = (page) => page.evaluate(() => document.activeElement.className);

async function goForward(page, times = 1) {
  for (let step = 0; step < times; step += 1) {
    await forward(page).click();
    await settle(page);
  }
}

test('before the first view the page shows its loading dot, Back and Continue disabled', async () => {
  const held = () => window.__stub.handlers.set('onboarding_state', () => new Promise(() => {}));
  const page = await openPage(setup, 'onboarding', { viewport: { width: 640, height: 520 }, init: [[held]] });
  await emit(page, 'account:changed', { account: ACCOUNTS[3] });
  assert.equal(await page.locator('.ob-body.step-1 .pulse').count(), 1);
  assert.deepEqual([await back(page).textContent(), await back(page).isDisabled()], ['Back', true]);
  assert.deepEqual([await forward(page).textContent(), await forward(page).isDisabled()], ['Continue', true]);
  assert.equal(await page.locator('.ob-foot .dots').getAttribute('aria-label'), 'Step 1 of 4');
  assert.deepEqual(page.problems, []);
});

test('the gesture words follow the settings on the first and last steps', async () => {
  const cases = [
    [firstRun(), 'Point at a word. Tap Ctrl.', 'Try it now: rest the pointer on the highlighted word and tap Ctrl.', 'Point at the marked word and tap Ctrl. The panel opens right here.'],
    [
      firstRun((view) => Object.assign(view.settings.gestures, { tapMode: 'double', triggerKey: 'rightCtrl' })),
      'Point at a word. Double-tap Right Ctrl.',
      'Try it now: rest the pointer on the highlighted word and double-tap Right Ctrl.',
      'Point at the marked word and double-tap Right Ctrl. The panel opens right here.',
    ],
  ];
  for (const [view, heading, demo, tryIt] of cases) {
    const page = await onboardingPage(view);
    assert.equal(await text(page, '.ob-title'), heading);
    assert.equal(await text(page, '.demo-s'), 'Whoever coined the term must have had a fine ear for serendipity.');
    assert.equal(await text(page, '.demo-s .hl'), 'serendipity');
    assert.equal(await text(page, '.demo-cap span'), demo);
    const key = view.settings.gestures.triggerKey === 'rightCtrl' ? 'Right Ctrl' : 'Ctrl';
    assert.equal(await text(page, '.demo-cap .kbd.big'), key);
    assert.equal(await text(page, '.ob-cap'), `Nothing to point at — a picture, a video? Hold ${key} and drag over it, or select text and press Ctrl+Alt+G.`);
    await goForward(page, 3);
    assert.equal(await text(page, '.ob-sub'), tryIt);
    assert.deepEqual(await page.locator('.shortcuts .sc').evaluateAll((rows) => rows.map((row) => [row.querySelector('.sct').textContent, row.querySelector('.how').textContent])), [
      ['Point at a wordPrimary', `${view.settings.gestures.tapMode === 'double' ? 'double-tap' : 'tap'} ${key}`],
      ['Look up a selection', 'Ctrl+Alt+G'],
      ['Read an area', `hold ${key} and drag, or Ctrl+Alt+A`],
      ['Save to notebook', 'Ctrl+Alt+S'],
    ]);
    await page.context().close();
  }
});

test('the steps move one at a time within 1 to 4, with the title taking the focus', async () => {
  const page = await onboardingPage();
  const titles = [];
  for (let step = 1; step <= 4; step += 1) {
    assert.equal(await page.locator(`.ob-body.step-${step}`).count(), 1);
    assert.equal(await page.locator('.ob-foot .dots').getAttribute('aria-label'), `Step ${step} of 4`);
    assert.equal(await page.locator('.ob-foot .d.on').count(), 1);
    titles.push(await text(page, '.ob-title'));
    if (step < 4) {
      await goForward(page);
      assert.equal(await focused(page), 'ob-title');
    }
  }
  assert.deepEqual(titles, ['Point at a word. Tap Ctrl.', 'Sign in to Quarn', 'Languages', 'Try it']);
  assert.equal(await text(page, '.ob-foot .acts button:last-child'), 'Start using Quarn');
  for (let step = 3; step >= 1; step -= 1) {
    await back(page).click();
    await settle(page);
    assert.equal(await page.locator(`.ob-body.step-${step}`).count(), 1);
  }
  assert.equal(await back(page).isDisabled(), true);
  await page.evaluate(() => document.querySelector('.ob-foot .acts button').click());
  assert.equal(await page.locator('.ob-body.step-1').count(), 1, 'a disabled Back goes nowhere');
  // A settings view that arrives meanwhile changes what the step shows, not the step.
  await goForward(page, 2);
  await emit(page, 'settings:changed', { view: firstRun() });
  assert.equal(await page.locator('.ob-body.step-3').count(), 1);
});

test('signing in runs beside the steps: the card and the forward button follow the account events', async () => {
  const page = await onboardingPage();
  await goForward(page);
  assert.equal(await text(page, '.ob-sub'), 'Lookups run through your quarn.app account, and your notebook syncs with Quarn everywhere you use it.');
  const card = () => page.locator('.card').evaluate((node) => ({
    title: node.querySelector('.ct').textContent,
    text: node.querySelector('.cx').textContent,
    button: node.querySelector('.btn')?.textContent ?? null,
    live: node.getAttribute('aria-live'),
  }));
  const skip = forward(page);
  assert.deepEqual([await skip.textContent(), await skip.getAttribute('class')], ['Skip for now', 'btn']);
  assert.deepEqual(await card(), {
    title: 'Sign in with your browser',
    text: 'Quarn opens quarn.app in your browser. Sign in there with the account you already use with Quarn, or create one in a minute.',
    button: 'Sign in…',
    live: 'polite',
  });
  await page.click('.card .btn.primary');
  assert.deepEqual(await callsOf(page, 'account_sign_in'), [{}]);

  await emit(page, 'account:changed', { account: ACCOUNTS[0] });
  assert.deepEqual(await card(), {
    title: 'Waiting for the browser…',
    text: 'Finish signing in in the browser window that just opened, then come back here.',
    button: 'Cancel',
    live: 'polite',
  });
  assert.equal(await forward(page).textContent(), 'Skip for now');
  await page.click('.card .btn');
  assert.deepEqual(await callsOf(page, 'account_cancel_sign_in'), [{}]);

  await emit(page, 'account:changed', { account: ACCOUNTS[1] });
  assert.equal((await card()).title, 'Sign in with your browser');
  assert.equal(await text(page, '[role="alert"]'), "Sign-in timed out. Start again when you're ready.");

  const before = await skip.elementHandle();
  await emit(page, 'account:changed', { account: ACCOUNTS[3] });
  assert.deepEqual(await card(), { title: 'Signed in', text: 'mara.lindqvist@example.comPlus', button: null, live: 'polite' });
  assert.equal(await page.locator('.card .ic.ok').count(), 1);
  assert.equal(await page.locator('[role="alert"]').count(), 0);
  assert.deepEqual([await forward(page).textContent(), await forward(page).getAttribute('class')], ['Continue', 'btn primary']);
  assert.equal(await before.evaluate((node) => node.isConnected), false, 'the new role is a new button');
});

test('an internal build keeps everything on this computer', async () => {
  const page = await onboardingPage(firstRun((view) => {
    view.internalBuild = true;
    view.account = { state: 'internal', email: null, plan: null, used: null, limit: null, resetsAt: null, sync: null, message: 'Internal build — sign-in and sync are off in this build' };
  }));
  await goForward(page);
  assert.equal(await text(page, '.ob-title'), 'This computer only');
  assert.equal(await text(page, '.ob-sub'), 'Internal build — sign-in and sync are off in this build.');
  assert.equal(await text(page, '.card .ct'), 'Your notebook stays on this computer');
  assert.equal(await text(page, '.card .cx'), 'Lookups use the internal service. Nothing syncs to quarn.app.');
  assert.deepEqual([await forward(page).textContent(), await forward(page).getAttribute('class')], ['Continue on this computer only', 'btn primary']);
});

test('the languages step changes the answer languages and only shows the reading languages', async () => {
  const page = await onboardingPage();
  await goForward(page, 2);
  await page.locator('#answer-lang').locator('xpath=ancestor::div[contains(@class,"srow")]').locator('select').selectOption('fr');
  await page.waitForFunction(() => window.__stub.callsOf('settings_set').length === 1);
  await page.locator('#second-lang').locator('xpath=ancestor::div[contains(@class,"srow")]').locator('select').selectOption('ko');
  await page.waitForFunction(() => window.__stub.callsOf('settings_set').length === 2);
  assert.deepEqual((await callsOf(page, 'settings_set')).map((call) => call.patch), [{ answerLanguage: 'fr' }, { secondAnswerLanguage: 'ko' }]);
  assert.equal(await text(page, '.reading-ro .sub-label'), 'Languages you read — from Windows');
  assert.deepEqual(await page.locator('.reading-ro .lang-name').allTextContents(), ['English', 'German']);
  assert.equal(await page.locator('.reading-ro [role="radiogroup"], .reading-ro [aria-label^="Remove"], .reading-ro .add-lang').count(), 0);
  await page.click('.reading-ro button:text-is("Install")');
  assert.deepEqual(await callsOf(page, 'settings_open_ocr_languages'), [{}]);
  assert.equal(await text(page, '.ob-cap'), 'A sentence is translated only when it’s in a language you don’t read. You can change these in Settings.');
});

test('finishing sends onboarding_complete once, reads "Starting…", and can be pressed again after a refusal', async () => {
  const page = await onboardingPage(firstRun(), {
    outcomes: { onboarding_complete: [{ ok: false, value: 'database error: database is locked' }] },
  });
  await goForward(page, 3);
  const finish = forward(page);
  await page.evaluate(() => {
    const button = document.querySelector('.ob-foot .acts button:last-child');
    button.click();
    button.click();
  });
  // While the notice shows, a press at the button's centre reaches the button.
  const whileNoticeShows = await page.waitForFunction(() => {
    const notice = document.getElementById('page-toast');
    if (notice?.textContent !== 'database error: database is locked' || notice.hidden) return null;
    const button = document.querySelector('.ob-foot .acts button:last-child');
    const box = button.getBoundingClientRect();
    return { pressReachesButton: button.contains(document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2)) };
  });
  assert.deepEqual(await whileNoticeShows.jsonValue(), { pressReachesButton: true });
  assert.deepEqual(await callsOf(page, 'onboarding_complete'), [{}]);
  assert.deepEqual([await finish.textContent(), await finish.isDisabled()], ['Start using Quarn', false]);

  // The notice leaves the button free to press again at once.
  await page.evaluate(() => window.__stub.handlers.set('onboarding_complete', () => new Promise(() => {})));
  await finish.click();
  assert.deepEqual([await finish.textContent(), await finish.isDisabled()], ['Starting…', true]);
  await page.evaluate(() => document.querySelector('.ob-foot .acts button:last-child').click());
  assert.equal((await callsOf(page, 'onboarding_complete')).length, 2);
});

test('the last step says whether Quarn starts with Windows and lets the user choose', async () => {
  const page = await onboardingPage();
  await goForward(page, 3);
  const row = page.locator('.grp.login .srow');
  const toggle = row.locator('.toggle');
  assert.equal(await toggle.getAttribute('aria-checked'), 'true', 'finishing turns it on unless the user says otherwise');
  assert.equal(await row.locator('.d').textContent(), 'Quarn lives in the system tray and starts when you sign in to Windows.');
  await toggle.click();
  await page.waitForFunction(() => document.querySelector('.grp.login .toggle').getAttribute('aria-checked') === 'false');
  assert.deepEqual((await callsOf(page, 'settings_set')).map((call) => call.patch), [{ launchAtLogin: false }]);
  assert.match(await row.locator('.d').textContent(), /^Quarn lives in the system tray\. Start it yourself/);
  await toggle.click();
  await page.waitForFunction(() => document.querySelector('.grp.login .toggle').getAttribute('aria-checked') === 'true');
  assert.deepEqual((await callsOf(page, 'settings_set')).at(-1).patch, { launchAtLogin: true });
});

test('the welcome window names the platform in the words the program gives, on Windows and on Linux', async () => {
  const cases = [
    ['Windows', answer('settings-view', 'settings_get').platformWords, 'from Windows', 'Start with Windows',
      'Quarn lives in the system tray and starts when you sign in to Windows.'],
    ['Linux', LINUX_WORDS, 'from your system', 'Start when you log in', 'Quarn lives in the system tray and starts when you log in.'],
  ];
  for (const [platform, words, from, title, description] of cases) {
    const page = await onboardingPage(firstRun((view) => {
      view.platformWords = words;
    }));
    await goForward(page, 2);
    await page.waitForSelector('.reading-ro .sub-label');
    assert.equal(await text(page, '.reading-ro .sub-label'), `Languages you read — ${from}`, platform);
    await goForward(page, 1);
    const row = page.locator('.grp.login .srow');
    assert.deepEqual([await row.locator('.t').textContent(), await row.locator('.d').textContent(), await row.locator('.toggle').getAttribute('title')],
      [title, description, title], platform);
    await page.close();
  }
});

test('screenshots of the four steps in both themes', async () => {
  for (const theme of ['light', 'dark']) {
    const page = await onboardingPage(firstRun((view) => {
      view.settings.appearance = theme;
    }));
    for (let step = 1; step <= 4; step += 1) {
      await settle(page);
      await screenshot(page, `onboarding-${step}-${theme}`, { omitBackground: false });
      if (step < 4) await goForward(page);
    }
    await page.context().close();
  }
});
