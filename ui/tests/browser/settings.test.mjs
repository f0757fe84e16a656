import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, answer, fixture, callsOf, clearCalls, emit, settle, screenshot } from '../support/harness.mjs';
import { installSettingsFake } from '../support/native-fakes.mjs';
import { LINUX_WORDS } from '../support/platform-words.mjs';

let setup;
before(async () => {
  setup = await setUp();
});
after(() => setup.tearDown());

const VIEW = answer('settings-view', 'settings_get');
const ACCOUNTS = fixture('account-states').map(([, payload]) => payload);
const NOW = Date.UTC(2025, 2, 3, 10, 30);

// The keys the settings and onboarding pages may change, and nothing else.
const PAGE_KEYS = ['answerLanguage', 'secondAnswerLanguage', 'readingLanguages', 'gestures', 'excludedApps', 'historyRetention', 'launchAtLogin', 'appearance'];
const GESTURE_KEYS = ['hoverEnabled', 'tapMode', 'triggerKey', 'areaHoldEnabled'];

async function settingsPage(options = {}) {
  const page = await openPage(setup, 'settings', {
    viewport: { width: 760, height: 620 },
    init: [[installSettingsFake, options.view ?? VIEW]],
    ...options,
  });
  if (!options.clock) await page.waitForSelector('.acct');
  return page;
}

const text = (page, selector) => page.locator(selector).first().textContent();
const texts = (page, selector) => page.locator(selector).allTextContents();
const attr = (page, selector, name) => page.locator(selector).first().getAttribute(name);
const rowOf = (page, title) => page.locator('.srow', { has: page.locator(`.t:text-is("${title}")`) });
const maybeText = async (page, selector) => {
  const found = page.locator(selector);
  return (await found.count()) > 0 ? found.first().textContent() : null;
};
const lastPatch = async (page) => (await callsOf(page, 'settings_set')).at(-1)?.patch;

test('the settings view shows the account, usage, gestures, shortcuts, apps, history and version', async () => {
  const page = await settingsPage({ clock: true, clockTime: NOW });
  await page.clock.runFor(50);
  await page.waitForSelector('.acct');
  assert.deepEqual(await texts(page, '.side .nav'), ['Account', 'Gestures', 'Languages', 'Excluded apps', 'History', 'General', 'About']);
  assert.equal(await attr(page, '.nav.on', 'aria-current'), 'true');
  assert.equal(await text(page, '.side .brand .chip'), 'Plus');
  assert.equal(await text(page, '.side .ver'), 'Version 0.1.0');
  assert.equal(await attr(page, '.side', 'aria-label'), 'Settings sections');
  assert.deepEqual(await page.locator('section').evaluateAll((nodes) => nodes.map((node) => [node.id, node.getAttribute('aria-labelledby')])), [
    ['sec-account', 'h-account'], ['sec-gestures', 'h-gestures'], ['sec-languages', 'h-languages'], ['sec-excluded', 'h-excluded'],
    ['sec-history', 'h-history'], ['sec-general', 'h-general'], ['sec-about', 'h-about'],
  ]);

  assert.equal(await text(page, '.acct .avatar'), 'M');
  assert.equal(await text(page, '.acct .tt'), 'mara.lindqvist@example.com' + 'Plus');
  assert.equal(await text(page, '.acct .sync'), 'Notebook synced 32 minutes ago');
  assert.equal(await text(page, '.acct .btn'), 'Sign out');
  assert.equal(await text(page, '.usage .d'), '412 of 2,000 lookups used this month · resets 1 April');
  const meter = page.locator('.meter');
  assert.deepEqual(
    [await meter.getAttribute('aria-valuemin'), await meter.getAttribute('aria-valuemax'), await meter.getAttribute('aria-valuenow'), await meter.getAttribute('aria-label')],
    ['0', '2000', '412', 'Lookups used this month'],
  );
  assert.equal(await page.locator('.meter span').evaluate((node) => node.style.width), '21%');

  assert.equal(await text(page, '.hero .tile'), 'Ctrl');
  assert.equal(await text(page, '#hover-title'), 'Point at a word. Tap Ctrl.');
  assert.deepEqual([await attr(page, '.hero .toggle', 'aria-labelledby'), await attr(page, '.hero .toggle', 'title'), await attr(page, '.hero .toggle', 'aria-checked')], ['hover-title', 'Hover lookup', 'true']);
  assert.deepEqual(await page.locator('.rec').evaluateAll((nodes) => nodes.map((node) => [node.dataset.hotkey, node.getAttribute('aria-label'), node.title])), [
    ['selection', 'Look up a selection: Ctrl+Alt+G. Change', 'Click, then press a new shortcut'],
    ['area', 'Read an area: Ctrl+Alt+A. Change', 'Click, then press a new shortcut'],
    ['screen', 'Translate on screen: Ctrl+Alt+T. Change', 'Click, then press a new shortcut'],
    ['save', 'Save to notebook: Ctrl+Alt+S. Change', 'Click, then press a new shortcut'],
  ]);
  assert.deepEqual(await texts(page, '#sec-gestures [role="alert"]'), ['Ctrl+Alt+T is used by another app — click the shortcut to record another.']);
  assert.equal(await rowOf(page, 'Translate on screen').locator('[role="alert"]').count(), 1);

  assert.deepEqual(await texts(page, '.apps .name'), ['KeePassXC.exe', 'mstsc.exe']);
  assert.deepEqual(await texts(page, '.apps .tile'), ['K', 'M']);
  assert.equal(await rowOf(page, 'Keep lookup history').locator('select').inputValue(), 'days90');
  assert.equal(await rowOf(page, 'Launch at login').locator('.toggle').getAttribute('aria-checked'), 'true');
  assert.equal(await rowOf(page, 'Appearance').locator('[aria-checked="true"]').textContent(), 'System');
  assert.equal(await text(page, '.about .version'), 'Version 0.1.0 (x64 · release · 20261010.1045-5c4f09b)');
  const privacy = await texts(page, '.privacy li');
  assert.equal(privacy.length, 5);
  assert.match(privacy[1], /^For a lookup, only the looked-up text and its sentence go to quarn\.app; /);
  assert.match(privacy[2], /your notebook syncs with your account at quarn\.app/);
  assert.deepEqual(page.problems, []);
});

test('the account card follows the account through a sign-in, a sync failure and an internal build', async () => {
  const held = () => {
    window.__stub.handlers.set('settings_get', () => new Promise((resolve) => {
      window.__releaseView = resolve;
    }));
  };
  const page = await openPage(setup, 'settings', { viewport: { width: 760, height: 620 }, init: [[held]] });
  await emit(page, 'account:changed', ACCOUNTS[0]);
  assert.equal(await page.locator('.content .loading .pulse').count(), 1, 'an account before the first view is dropped');
  await page.evaluate((view) => window.__releaseView(view), VIEW);
  await page.waitForSelector('.acct');

  const card = async () => ({
    avatar: await page.locator('.acct .avatar').innerHTML().then((html) => (html.includes('pulse') ? 'pulse' : html.includes('<svg') ? 'icon' : html)),
    title: await text(page, '.acct .tt'),
    line: await maybeText(page, '.acct .ln'),
    action: await maybeText(page, '.acct .btn'),
    alert: await maybeText(page, '#sec-account [role="alert"]'),
    usage: await page.locator('.usage').count(),
  });
  await emit(page, 'account:changed', ACCOUNTS[0]);
  assert.deepEqual(await card(), {
    avatar: 'pulse', title: 'Waiting for the browser…', line: 'Finish signing in in the browser window that just opened.', action: 'Cancel', alert: null, usage: 0,
  });
  await page.click('.acct .btn');
  await emit(page, 'account:changed', ACCOUNTS[1]);
  assert.deepEqual(await card(), {
    avatar: 'icon', title: 'Not signed in', line: 'Sign in to quarn.app to look words up and keep your notebook in sync wherever you use Quarn.',
    action: 'Sign in…', alert: "Sign-in timed out. Start again when you're ready.", usage: 0,
  });
  await page.click('.acct .btn.primary');
  await emit(page, 'account:changed', ACCOUNTS[4]);
  assert.deepEqual(await card(), {
    avatar: 'M', title: 'mara.lindqvist@example.comPlus', line: "Sync failed: The service didn't answer in time. · 3 changes waiting", action: 'Sign out', alert: null, usage: 1,
  });
  await page.evaluate(() => window.__stub.handlers.set('account_sign_out', () => new Promise((resolve) => {
    window.__signedOut = resolve;
  })));
  await page.click('.acct .btn');
  assert.deepEqual([await text(page, '.acct .btn'), await page.locator('.acct .btn').isDisabled()], ['Signing out…', true]);
  await page.evaluate(() => window.__signedOut(null));
  await page.waitForFunction(() => document.querySelector('.acct .btn').textContent === 'Sign out');
  assert.deepEqual(await callsOf(page, 'account_cancel_sign_in'), [{}]);
  assert.deepEqual(await callsOf(page, 'account_sign_in'), [{}]);
  assert.deepEqual(await callsOf(page, 'account_sign_out'), [{}]);

  // Usage without a limit has no meter; a limit of 0 is shown but not measured.
  for (const [limit, line] of [[null, '12 lookups this month'], [0, '12 of 0 lookups used this month']]) {
    await emit(page, 'account:changed', { account: { ...ACCOUNTS[3].account, used: 12, limit, resetsAt: null } });
    assert.equal(await text(page, '.usage .d'), line);
    assert.equal(await page.locator('.meter').count(), 0);
  }

  await emit(page, 'settings:changed', { view: { ...VIEW, internalBuild: true } });
  assert.deepEqual(await card(), {
    avatar: 'icon', title: 'Internal build — sign-in and sync are off in this build', line: 'Lookups use the internal service. Your notebook stays on this computer.',
    action: null, alert: null, usage: 0,
  });
  assert.equal(await page.locator('.side .brand .chip').count(), 0);
  assert.deepEqual(page.problems, []);
});

test('the texts that name the platform are the words the program gives, on Windows and on Linux', async () => {
  const cases = [
    ['Windows', VIEW.platformWords, {
      product: 'Quarn for Windows',
      login: 'Start Quarn when you sign in to Windows',
      note: /read words in images and video; Windows installs them\.$/,
      mode: 'Follow Windows (English, German)',
      follow: 'Follow Windows',
      ready: 'Windows can read text in this language from images',
      install: 'Install German text recognition in Windows Settings',
    }],
    ['Linux', LINUX_WORDS, {
      product: 'Quarn for Linux',
      login: 'Start Quarn when you log in',
      note: /read words in images and video; your system installs them\.$/,
      mode: 'Follow the system (English, German)',
      follow: 'Follow the system',
      ready: 'Your system can read text in this language from images',
      install: "Install German text recognition from your system's packages",
    }],
  ];
  for (const [platform, words, expected] of cases) {
    const page = await settingsPage({ view: { ...VIEW, platformWords: words } });
    const seen = {
      product: await text(page, '.about .name'),
      login: await rowOf(page, 'Launch at login').locator('.d').textContent(),
      note: await text(page, '#sec-languages .note'),
      mode: await rowOf(page, 'Languages you read').locator('.d').textContent(),
      follow: await text(page, '.reading [role="radio"]'),
      ready: await attr(page, '.reading .chip.ok', 'title'),
      install: await attr(page, '.reading .chip.warn + .btn', 'aria-label'),
    };
    assert.match(seen.note, expected.note, platform);
    assert.deepEqual({ ...seen, note: null }, { ...expected, note: null }, platform);
    const shown = await page.evaluate(() => document.body.innerText + [...document.querySelectorAll('[title], [aria-label]')].map((node) => node.title + node.getAttribute('aria-label')).join(' '));
    if (platform === 'Linux') assert.doesNotMatch(shown, /Windows/);
    assert.deepEqual(page.problems, []);
    await page.close();
  }
});

test('texts from the service and the system are shown as text, never as mark-up', async () => {
  const view = structuredClone(VIEW);
  view.account = {
    ...view.account,
    email: '<img src=x onerror="window.__ran = 1">@example.com',
    plan: '<b>Pro</b>',
    resetsAt: '<i>soon</i>',
    sync: { lastSyncedAt: null, pending: 0, lastError: '<script>window.__ran = 2</script>' },
  };
  view.hotkeys.area = { chord: 'Ctrl+Alt+A', registered: false, error: '<u>Ctrl+Alt+A</u> is used by another app' };
  const page = await settingsPage({ view });
  assert.equal(await text(page, '.acct .email'), view.account.email);
  assert.equal(await text(page, '.acct .tt .chip'), '<b>Pro</b>');
  assert.equal(await text(page, '.acct .sync'), 'Sync failed: <script>window.__ran = 2</script>');
  assert.equal(await text(page, '.usage .d'), '412 of 2,000 lookups used this month · resets <i>soon</i>');
  assert.equal(await rowOf(page, 'Read an area').locator('[role="alert"]').textContent(), '<u>Ctrl+Alt+A</u> is used by another app — click the shortcut to record another.');
  assert.equal(await page.locator('#app img, #app b, #app i, #app u, #app script').count(), 0);
  assert.equal(await page.evaluate(() => window.__ran ?? null), null);
});

// The box of every element the selector finds, and of the element it must stay inside.
const boxesIn = (page, selector, inside) =>
  page.locator(selector).evaluateAll(
    (nodes, outer) =>
      nodes.map((node) => {
        const box = node.getBoundingClientRect();
        const bounds = node.closest(outer).getBoundingClientRect();
        return { left: box.left >= bounds.left - 0.5, right: box.right <= bounds.right + 0.5 };
      }),
    inside,
  );

test('a long plan name stays in the navigation, cut with an ellipsis, with the whole name on hover', async () => {
  const plan = 'Plus Annual (education, billed yearly)';
  const view = structuredClone(VIEW);
  view.account.plan = plan;
  const page = await settingsPage({ view });
  const chip = page.locator('.side .brand .chip');
  assert.deepEqual(await boxesIn(page, '.side .brand .chip', '.side'), [{ left: true, right: true }]);
  const cut = await chip.evaluate((node) => ({
    right: node.getBoundingClientRect().right <= node.closest('.side').getBoundingClientRect().right - 10,
    cut: node.firstChild.scrollWidth > node.firstChild.clientWidth,
    ellipsis: getComputedStyle(node.firstChild).textOverflow,
  }));
  assert.deepEqual(cut, { right: true, cut: true, ellipsis: 'ellipsis' }, 'inside the navigation\'s padding');
  assert.equal(await chip.getAttribute('title'), plan);
  assert.equal(await chip.textContent(), plan);
  assert.equal(await page.locator('.acct .tt .chip').getAttribute('title'), plan);
});

test('unbroken 1,000-character words from the service never make the content scroll sideways', async () => {
  const word = (letter) => letter.repeat(1000);
  const view = structuredClone(VIEW);
  Object.assign(view, { version: word('v'), build: word('b'), secondLanguageCopy: word('c') });
  view.account = { ...view.account, plan: word('p'), email: `${word('e')}@example.com`, sync: { lastSyncedAt: null, pending: 0, lastError: word('f') } };
  view.languages = view.languages.map((row, index) => (index === 0 ? { ...row, name: word('n') } : row));
  for (const width of [760, 640]) {
    const page = await settingsPage({ view, viewport: { width, height: 620 } });
    const sideways = await page.evaluate(() => {
      const content = document.querySelector('.content');
      return { content: content.scrollWidth - content.clientWidth, page: document.documentElement.scrollWidth - innerWidth };
    });
    assert.deepEqual(sideways, { content: 0, page: 0 }, `${width} px wide`);
    for (const [selector, inside] of [
      ['.side .brand .chip', '.side'],
      ['.side .ver', '.side'],
      ['.acct .chip', '.acct'],
      ['.acct .email', '.acct'],
      ['.acct .ln', '.acct'],
      ['.about .version', '.about'],
      ['#second-lang ~ .d', '.srow'],
    ]) {
      assert.deepEqual(await boxesIn(page, selector, inside), [{ left: true, right: true }], `${selector} at ${width} px`);
    }
    assert.equal(await page.locator('.acct .chip > span').evaluate((node) => node.scrollWidth > node.clientWidth), true, 'the plan is cut');
    await page.context().close();
  }
});

test('every control sends its one patch, and the page shows the view that comes back', async () => {
  const page = await settingsPage();
  const hero = page.locator('.hero');
  const cases = [
    ['hover off', () => hero.locator('.toggle').click(), { gestures: { hoverEnabled: false } }, async () => {
      assert.equal(await hero.getAttribute('class'), 'hero off');
      assert.deepEqual(await hero.locator('.seg button').evaluateAll((nodes) => nodes.map((node) => node.disabled)), [true, true, true, true]);
      assert.equal(await rowOf(page, 'Hold Ctrl and drag').locator('.toggle').isDisabled(), false);
      assert.equal(await page.locator('.rec:disabled').count(), 0);
    }],
    ['hover on', () => hero.locator('.toggle').click(), { gestures: { hoverEnabled: true } }, null],
    ['double tap', () => hero.locator('button:text-is("Double tap")').click(), { gestures: { tapMode: 'double' } }, async () => {
      assert.equal(await text(page, '#hover-title'), 'Point at a word. Double-tap Ctrl.');
    }],
    ['right Ctrl', () => hero.locator('button:text-is("Right Ctrl")').click(), { gestures: { triggerKey: 'rightCtrl' } }, async () => {
      assert.deepEqual([await text(page, '.hero .tile'), await attr(page, '.hero .tile', 'class')], ['Right Ctrl', 'tile long']);
      assert.equal(await text(page, '#hover-title'), 'Point at a word. Double-tap Right Ctrl.');
      assert.equal(await text(page, '#hold-title'), 'Hold Right Ctrl and drag');
    }],
    ['hold and drag', () => rowOf(page, 'Hold Right Ctrl and drag').locator('.toggle').click(), { gestures: { areaHoldEnabled: false } }, null],
    ['answer language', () => rowOf(page, 'Answer language').locator('select').selectOption('de'), { answerLanguage: 'de' }, null],
    ['second language', () => rowOf(page, 'Second answer language').locator('select').selectOption('ja'), { secondAnswerLanguage: 'ja' }, null],
    ['own reading list', () => page.click('.reading button:text-is("Choose")'), { readingLanguages: ['en', 'de'] }, null],
    ['remove a reading language', () => page.click('[aria-label="Remove German"]'), { readingLanguages: ['en'] }, null],
    ['add a reading language', () => page.locator('.add-lang select').selectOption('fr'), { readingLanguages: ['en', 'fr'] }, null],
    ['follow Windows', () => page.click('.reading button:text-is("Follow Windows")'), { readingLanguages: [] }, null],
    ['remove an app', () => page.click('[aria-label="Remove mstsc.exe"]'), { excludedApps: ['KeePassXC.exe'] }, async () => {
      assert.deepEqual(await texts(page, '.apps .name'), ['KeePassXC.exe']);
    }],
    ['history period', () => rowOf(page, 'Keep lookup history').locator('select').selectOption('days30'), { historyRetention: 'days30' }, null],
    ['launch at login', () => rowOf(page, 'Launch at login').locator('.toggle').click(), { launchAtLogin: false }, async () => {
      assert.equal(await rowOf(page, 'Launch at login').locator('.toggle').getAttribute('aria-checked'), 'false');
    }],
    ['dark', () => page.click('[aria-label="Appearance"] button:text-is("Dark")'), { appearance: 'dark' }, async () => {
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    }],
    ['light', () => page.click('[aria-label="Appearance"] button:text-is("Light")'), { appearance: 'light' }, null],
    ['system', () => page.click('[aria-label="Appearance"] button:text-is("System")'), { appearance: 'system' }, async () => {
      assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-theme')), false);
    }],
  ];
  for (const [name, act, patch, check] of cases) {
    const before = (await callsOf(page, 'settings_set')).length;
    await act();
    await page.waitForFunction((count) => window.__stub.callsOf('settings_set').length === count + 1, before);
    await settle(page);
    assert.deepEqual(await lastPatch(page), patch, name);
    await check?.();
  }
  for (const { patch } of await callsOf(page, 'settings_set')) {
    const keys = Object.keys(patch);
    assert.equal(keys.length, 1);
    assert.ok(PAGE_KEYS.includes(keys[0]), keys[0]);
    if (keys[0] === 'gestures') assert.ok(Object.keys(patch.gestures).every((key) => GESTURE_KEYS.includes(key)));
  }
  assert.deepEqual(page.problems, []);
});

test('a refused change leaves an error notice and every control showing the stored value', async () => {
  const page = await settingsPage({ outcomes: { settings_set: [{ ok: false, value: 'unknown variant `sepia`, expected one of `system`, `light`, `dark`' }, { ok: false, value: 'database error: disk I/O error' }] } });
  const answerSelect = rowOf(page, 'Answer language').locator('select');
  await answerSelect.focus();
  await answerSelect.selectOption('fr');
  await page.waitForSelector('#page-toast.error');
  assert.equal(await text(page, '#page-toast'), 'unknown variant `sepia`, expected one of `system`, `light`, `dark`');
  assert.equal(await answerSelect.inputValue(), 'en');
  assert.equal(await page.evaluate(() => document.activeElement.tagName), 'SELECT', 'the drop-down keeps the focus');
  await rowOf(page, 'Launch at login').locator('.toggle').click();
  await page.waitForFunction(() => document.getElementById('page-toast').textContent === 'database error: disk I/O error');
  assert.equal(await rowOf(page, 'Launch at login').locator('.toggle').getAttribute('aria-checked'), 'true');
});

test('the shortcut recorder reads chords, keeps reasons under its row and pauses the shortcuts only while it listens', async () => {
  const page = await settingsPage({ outcomes: { settings_hotkey_recording: [{ ok: false, value: 'hotkeys unavailable' }] } });
  const recorder = (which) => page.locator(`.rec[data-hotkey="${which}"]`);
  const problem = (title) => rowOf(page, title).locator('[role="alert"]');
  const recording = () => callsOf(page, 'settings_hotkey_recording').then((calls) => calls.map((call) => call.active));

  await recorder('selection').click();
  await page.waitForFunction(() => document.activeElement?.dataset.hotkey === 'selection');
  assert.equal(await recorder('selection').getAttribute('class'), 'rec recording');
  // Recording, the recorder is named by what to do; the hint or the keys
  // held stand over it, and inside it only its action shows.
  const named = 'Recording a shortcut for Look up a selection. Press the keys, or Esc to cancel.';
  const shown = () => page.locator('.rec-box:has(.rec[data-hotkey="selection"]) .rec-shown');
  const visibleInside = () => recorder('selection').evaluate((button) =>
    [...button.querySelectorAll('*')].filter((node) => node.childElementCount === 0 && getComputedStyle(node).visibility === 'visible').map((node) => node.textContent).join(' '));
  assert.equal(await recorder('selection').getAttribute('aria-label'), named);
  assert.equal(await recorder('selection').getAttribute('title'), 'Press the keys · Esc cancels');
  assert.equal(await shown().textContent(), 'Press a shortcut…');
  assert.equal(await visibleInside(), 'Esc to cancel');
  await page.keyboard.down('Control');
  await page.keyboard.down('Shift');
  assert.equal(await shown().textContent(), 'Ctrl+Shift');
  assert.equal(await shown().locator('.caps').getAttribute('aria-label'), 'Ctrl plus Shift');
  assert.equal(await recorder('selection').getAttribute('aria-label'), named);
  const [over, under] = await Promise.all([shown().locator('.caps'), recorder('selection').locator('.room .caps')].map((caps) => caps.boundingBox()));
  assert.deepEqual(over, under, 'the keys held stand exactly over the room kept for them');
  await page.keyboard.up('Shift');
  await page.keyboard.up('Control');
  assert.equal(await shown().locator('.hint').count(), 1, 'releasing the modifier shows the hint again');
  await page.keyboard.press('a');
  assert.equal(await problem('Look up a selection').textContent(), 'Hold Ctrl, Alt, Shift or Win with the key');
  // Escape with a modifier, and punctuation keys, which global shortcuts cannot use.
  for (const chord of ['Control+Escape', 'Control+Shift+Semicolon', 'Alt+Slash']) {
    await page.evaluate(() => document.querySelector('#sec-gestures [role="alert"]')?.remove());
    await page.keyboard.press(chord);
    assert.equal(await problem('Look up a selection').textContent(), 'That key can’t be part of a shortcut', chord);
  }
  assert.equal(await recorder('selection').getAttribute('class'), 'rec recording', 'still listening');
  await page.keyboard.press('Shift+A');
  await page.waitForFunction(() => !document.querySelector('.rec.recording'));
  assert.deepEqual(await callsOf(page, 'settings_record_hotkey'), [{ which: 'selection', chord: 'Shift+A' }]);
  await page.waitForFunction(() => document.querySelector('.rec[data-hotkey="selection"]').getAttribute('aria-label') === 'Look up a selection: Shift+A. Change');
  assert.equal(await problem('Look up a selection').count(), 0);
  assert.deepEqual(await recording(), [true, false], 'a refused pause does not stop the recorder');

  // A chord that another shortcut holds is refused; the reason stays under the row.
  await recorder('area').click();
  await page.keyboard.press('Control+Alt+S');
  await page.waitForFunction(() => document.querySelector('#sec-gestures [role="alert"]')?.textContent === 'Ctrl+Alt+S is already one of Quarn\'s shortcuts.');
  assert.equal(await recorder('area').getAttribute('aria-label'), 'Read an area: Ctrl+Alt+A. Change');
  // Recording a shortcut's own chord again is accepted.
  await recorder('save').click();
  await page.keyboard.press('Control+Alt+S');
  await page.waitForFunction(() => window.__stub.callsOf('settings_record_hotkey').length === 3);
  assert.deepEqual((await callsOf(page, 'settings_record_hotkey')).at(-1), { which: 'save', chord: 'Ctrl+Alt+S' });
  assert.equal(await problem('Read an area').count(), 1, 'a reason stays until that shortcut is recorded again');

  // A chord on the key that presses buttons does not press the recorder again.
  await recorder('save').click();
  await page.keyboard.press('Control+Space');
  await page.waitForFunction(() => window.__stub.callsOf('settings_record_hotkey').length === 4);
  assert.deepEqual((await callsOf(page, 'settings_record_hotkey')).at(-1), { which: 'save', chord: 'Ctrl+Space' });
  assert.equal(await page.locator('.rec.recording').count(), 0);

  // Escape, or leaving the recorder, ends a recording without a chord.
  await recorder('area').click();
  assert.equal(await problem('Read an area').count(), 0);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.rec.recording').count(), 0);
  await recorder('screen').click();
  await page.click('#h-general');
  assert.equal(await page.locator('.rec.recording').count(), 0);
  assert.equal((await callsOf(page, 'settings_record_hotkey')).length, 4);
  assert.deepEqual(await recording(), [true, false, true, false, true, false, true, false, true, false, true, false]);
  assert.deepEqual(await texts(page, '#sec-gestures [role="alert"]'), ['Ctrl+Alt+T is used by another app — click the shortcut to record another.']);
});

test('history asks before it stops or clears, and says "History cleared." for 4 seconds', async () => {
  const page = await settingsPage({
    clock: true,
    clockTime: NOW,
    outcomes: { settings_clear_history: [{ ok: true, value: VIEW }, { ok: false, value: 'database error: database is locked' }] },
  });
  await page.clock.runFor(50);
  await page.waitForSelector('.acct');
  const keep = rowOf(page, 'Keep lookup history');
  await keep.locator('select').selectOption('none');
  assert.equal(await text(page, 'dialog h2'), 'Stop keeping history?');
  assert.equal(await text(page, 'dialog p'), 'Quarn stops recording lookups and clears the history already on this computer. Your notebook is not affected.');
  await page.click('dialog button:text-is("Cancel")');
  assert.equal(await keep.locator('select').inputValue(), 'days90');
  assert.deepEqual(await callsOf(page, 'settings_set'), []);
  await keep.locator('select').selectOption('none');
  await page.click('dialog button:text-is("Stop and clear")');
  await page.waitForFunction(() => window.__stub.callsOf('settings_set').length === 1);
  assert.deepEqual(await lastPatch(page), { historyRetention: 'none' });
  await page.waitForFunction(() => document.body.textContent.includes('Lookups are not recorded.'));

  const clear = rowOf(page, 'Clear history');
  await clear.locator('button').click();
  assert.equal(await text(page, 'dialog p'), 'Every lookup recorded on this computer is removed. Saved words stay in your notebook.');
  await page.click('dialog button:text-is("Cancel")');
  assert.deepEqual(await callsOf(page, 'settings_clear_history'), []);
  await clear.locator('button').click();
  await page.click('dialog button:text-is("Clear history")');
  await page.waitForFunction(() => [...document.querySelectorAll('.srow .d')].some((node) => node.textContent === 'History cleared.'));
  await page.clock.runFor(3999);
  assert.equal(await clear.locator('.d').textContent(), 'History cleared.');
  await page.clock.runFor(1);
  assert.equal(await clear.locator('.d').textContent(), 'Removes every lookup recorded on this computer. Your notebook is not affected.');
  await clear.locator('button').click();
  await page.click('dialog button:text-is("Clear history")');
  await page.waitForFunction(() => document.getElementById('page-toast')?.textContent === 'database error: database is locked');
});

test('excluded apps: the program picks one to add; the list can run empty', async () => {
  const view = structuredClone(VIEW);
  view.settings.excludedApps = [];
  const added = structuredClone(VIEW);
  added.settings.excludedApps = ['Editor.EXE'];
  const page = await settingsPage({ view });
  assert.equal(await text(page, '.apps .none'), 'No excluded apps');
  await page.evaluate((next) => {
    window.__stub.handlers.set('settings_add_excluded_app', () => new Promise((resolve) => {
      window.__pick = () => resolve(next);
    }));
  }, added);
  await page.click('.apps button:text-is("Add app…")');
  assert.equal(await page.locator('.apps .add button').isDisabled(), true, 'one file dialog at a time');
  await page.evaluate(() => window.__pick());
  await page.waitForSelector('.apps .name');
  assert.deepEqual(await texts(page, '.apps .name'), ['Editor.EXE']);
  assert.equal(await page.locator('.apps .add button').isDisabled(), false);
  assert.deepEqual(await callsOf(page, 'settings_add_excluded_app'), [{}]);
  assert.equal(await text(page, '#sec-excluded .note'), 'Quarn never reads text in these apps, and never in password fields anywhere.');
});

test('the navigation scrolls to a section and marks the one being read as the content scrolls', async () => {
  const page = await settingsPage({ reducedMotion: 'reduce' });
  const active = () => text(page, '.nav.on');
  await page.click('.nav:has-text("History")');
  await settle(page);
  assert.equal(await active(), 'History');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'h-history');
  assert.equal(await page.evaluate(() => Math.round(document.getElementById('sec-history').getBoundingClientRect().top - document.querySelector('.content').getBoundingClientRect().top)), 16);
  await settle(page);
  assert.equal(await active(), 'History', 'the section asked for stays marked once the scroll ends');

  const scrollTo = async (top) => {
    await page.locator('.content').evaluate((node, value) => {
      node.scrollTop = typeof value === 'number' ? value : node.scrollHeight;
    }, top);
    await settle(page);
    return active();
  };
  assert.equal(await scrollTo(0), 'Account');
  const languagesTop = await page.evaluate(() => document.getElementById('sec-languages').offsetTop - document.querySelector('.content').offsetTop);
  assert.equal(await scrollTo(languagesTop - 64), 'Languages', 'a section 64 px below the top counts');
  assert.equal(await scrollTo(languagesTop - 66), 'Gestures');
  assert.equal(await scrollTo('end'), 'About');

  // The last sections but one cannot reach the top: the content ends first.
  // Scroll events at that end, however late the engine sends them, keep the
  // section asked for marked (WebKit's came after its scroll had ended).
  await page.click('.nav:has-text("Account")');
  await settle(page);
  for (const section of ['General', 'History']) {
    await page.click(`.nav:has-text("${section}")`);
    await settle(page);
    await page.locator('.content').evaluate((node) => node.dispatchEvent(new Event('scroll')));
    await settle(page);
    assert.equal(await active(), section, `${section} stays marked at the end of the content`);
  }

  // A smooth scroll to a section near the end passes other sections and stops
  // at the end of the content; the section asked for stays marked.
  const smooth = await settingsPage();
  await smooth.click('.nav:has-text("General")');
  await smooth.waitForFunction(() => new Promise((resolve) => {
    const node = document.querySelector('.content');
    const before = node.scrollTop;
    setTimeout(() => resolve(node.scrollTop > 0 && node.scrollTop === before), 150);
  }));
  assert.equal(await text(smooth, '.nav.on'), 'General');
  await smooth.locator('.content').evaluate((node) => node.dispatchEvent(new Event('scroll')));
  await settle(smooth);
  assert.equal(await text(smooth, '.nav.on'), 'General', 'a late scroll event at the end changes nothing');
  await smooth.locator('.content').evaluate((node) => node.dispatchEvent(new WheelEvent('wheel')));
  await smooth.locator('.content').evaluate((node) => {
    node.scrollTop = 0;
  });
  await settle(smooth);
  assert.equal(await text(smooth, '.nav.on'), 'Account', 'the next scroll of the user moves the mark again');
});

test('screenshots of the settings in both themes, the top as the window opens and the whole page', async () => {
  for (const theme of ['light', 'dark']) {
    const view = structuredClone(VIEW);
    view.settings.appearance = theme;
    const page = await settingsPage({ view, clock: true, clockTime: NOW });
    await page.clock.runFor(100);
    await page.waitForSelector('.acct');
    await screenshot(page, `settings-${theme}`, { omitBackground: false });
    const height = await page.locator('.content').evaluate((node) => node.scrollHeight);
    await page.setViewportSize({ width: 760, height });
    await page.clock.runFor(100);
    await screenshot(page, `settings-full-${theme}`, { omitBackground: false });
    await page.context().close();
  }
});
