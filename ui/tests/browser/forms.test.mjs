import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, moduleUrl, callsOf, answer } from '../support/harness.mjs';

let setup;
before(async () => {
  setup = await setUp();
});
after(() => setup.tearDown());

// The settings page loads every shared module; each test mounts parts into it.
async function formsPage(options) {
  const page = await openPage(setup, 'settings', options);
  const urls = {};
  for (const name of ['render', 'bridge', 'display', 'forms', 'languages']) urls[name] = await moduleUrl(page, name);
  await page.evaluate(async (modules) => {
    window.__m = {};
    for (const [name, url] of Object.entries(modules)) Object.assign(window.__m, await import(url));
    const stage = document.createElement('div');
    stage.id = 'stage';
    document.body.replaceChildren(stage);
  }, urls);
  return page;
}

test('a segmented control moves with the arrow keys, wrapping round, and ignores a click on the current option', async () => {
  const page = await formsPage();
  await page.evaluate(() => {
    const { render, segmented } = window.__m;
    window.__value = 'b';
    window.__picks = [];
    const draw = () =>
      render(document.getElementById('stage'), segmented({
        label: 'Tap mode',
        options: [['a', 'One'], ['b', 'Two'], ['c', 'Three']],
        value: window.__value,
        onpick: (value) => {
          window.__picks.push(value);
          window.__value = value;
          draw();
        },
      }));
    draw();
  });
  const picks = () => page.evaluate(() => window.__picks);
  assert.deepEqual(await page.locator('[role="radio"]').evaluateAll((nodes) => nodes.map((node) => node.tabIndex)), [-1, 0, -1]);
  await page.click('[role="radio"][aria-checked="true"]');
  assert.deepEqual(await picks(), []);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowUp');
  assert.deepEqual(await picks(), ['c', 'a', 'b', 'a', 'c']);
  await page.waitForFunction(() => document.activeElement?.textContent === 'Three');
  await page.click('text=One');
  assert.deepEqual((await picks()).at(-1), 'a');
});

test('a switch asks for the opposite of what it shows; a drop-down reports its choice', async () => {
  const page = await formsPage();
  const outcome = await page.evaluate(() => {
    const { render, toggle, select, group, settingsRow } = window.__m;
    const seen = [];
    render(document.getElementById('stage'), group([
      settingsRow({ key: 'a', id: 'row-a', title: 'Start with Windows', desc: 'Quarn waits in the tray', controls: toggle({ checked: true, labelledby: 'row-a', onchange: (v) => seen.push(v) }) }),
      settingsRow({ key: 'b', id: 'row-b', title: 'Appearance', desc: null, controls: select({ labelledby: 'row-b', value: 'dark', options: [{ value: 'light', label: 'Light' }, { value: 'dark', label: 'Dark' }], onchange: (v) => seen.push(v) }) }),
    ]));
    const switchNode = document.querySelector('.toggle');
    switchNode.click();
    const dropDown = document.querySelector('select');
    const shown = dropDown.value;
    dropDown.value = 'light';
    dropDown.dispatchEvent(new Event('change'));
    return {
      seen,
      shown,
      checked: switchNode.getAttribute('aria-checked'),
      labelled: [switchNode.getAttribute('aria-labelledby'), switchNode.hasAttribute('aria-label'), dropDown.getAttribute('aria-labelledby')],
      descriptions: document.querySelectorAll('.srow .d').length,
    };
  });
  assert.deepEqual(outcome, { seen: [false, 'light'], shown: 'dark', checked: 'true', labelled: ['row-a', false, 'row-b'], descriptions: 1 });
});

test('the confirmation dialog answers false unless its confirm button is pressed', async () => {
  const page = await formsPage();
  for (const [action, answer] of [['Escape', false], ['Cancel', false], ['Delete', true]]) {
    await page.evaluate(() => {
      window.__answer = window.__m.confirmDialog({ title: 'Delete 3 words?', body: 'This cannot be undone.', confirm: 'Delete', danger: true });
    });
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancel', 'the harmless answer has the focus');
    assert.equal(await page.locator('dialog .btn.danger.solid').textContent(), 'Delete');
    if (action === 'Escape') await page.keyboard.press('Escape');
    else await page.click(`dialog button:has-text("${action}")`);
    assert.equal(await page.evaluate(() => window.__answer), answer, action);
    assert.equal(await page.locator('dialog').count(), 0);
  }
});

test('a page toast shows one message at a time and hides 2.6 s after the last one, 4.2 s for an error', async () => {
  const page = await formsPage({ clock: true });
  await page.evaluate(() => window.__m.pageToast('Saved'));
  await page.clock.runFor(1000);
  await page.evaluate(() => window.__m.pageToast('Exported 12 words'));
  assert.equal(await page.locator('#page-toast').textContent(), 'Exported 12 words');
  await page.clock.runFor(2599);
  assert.equal(await page.locator('#page-toast').isVisible(), true);
  await page.clock.runFor(1);
  assert.equal(await page.locator('#page-toast').isVisible(), false);
  await page.evaluate(() => window.__m.pageToast('Couldn’t write the file: disk full', 'error'));
  assert.equal(await page.locator('#page-toast').getAttribute('class'), 'page-toast error');
  await page.clock.runFor(4199);
  assert.equal(await page.locator('#page-toast').isVisible(), true);
  await page.clock.runFor(1);
  assert.equal(await page.locator('#page-toast').isVisible(), false);
  assert.equal(await page.locator('.page-toast').count(), 1);
});

const VIEW = {
  settings: { answerLanguage: 'en', secondAnswerLanguage: 'zh-Hans', readingLanguages: ['de', 'pt-BR', 'pt'] },
  languages: [
    { code: 'zh-Hans', name: '中文（简体）', englishName: 'Simplified Chinese' },
    { code: 'en', name: 'English', englishName: 'English' },
    { code: 'de', name: 'Deutsch', englishName: 'German' },
    { code: 'pt', name: 'Português', englishName: 'Portuguese' },
  ],
  readingResolved: ['de', 'pt'],
  ocrPacks: [
    { language: 'de', name: 'Deutsch', installed: true },
    { language: 'pt', name: 'Português', installed: false },
  ],
  secondLanguageCopy: 'Used when the text you point at is already in English',
  platformWords: answer('settings-view', 'settings_get').platformWords,
};

test('the language rows patch the settings: remove by primary language, add, follow Windows', async () => {
  const page = await formsPage();
  const patches = await page.evaluate((view) => {
    const { render, readingLanguageRows, answerLanguageRows } = window.__m;
    const seen = [];
    const patch = (value) => seen.push(value);
    render(document.getElementById('stage'), [answerLanguageRows(view, patch), readingLanguageRows(view, patch, { editable: true })]);
    document.querySelector('[aria-label="Remove Português"]').click();
    const add = document.querySelector('.add-lang select');
    add.value = 'zh-Hans';
    add.dispatchEvent(new Event('change'));
    document.querySelector('[role="radio"]:not([aria-checked="true"])').click();
    document.querySelector('.chip.warn + .btn').click();
    const second = document.getElementById('second-lang').closest('.srow').querySelector('select');
    return { seen, secondValue: second.value, readyChip: document.querySelector('.chip.ok').textContent };
  }, VIEW);
  assert.deepEqual(patches.seen, [{ readingLanguages: ['de'] }, { readingLanguages: ['de', 'pt-BR', 'pt', 'zh-Hans'] }, { readingLanguages: [] }]);
  assert.equal(patches.secondValue, 'zh-Hans');
  assert.equal(patches.readyChip, 'Text recognition ready');
  assert.deepEqual(await callsOf(page, 'settings_open_ocr_languages'), [{}]);

  const readOnly = await page.evaluate((view) => {
    const { render, readingLanguageRows } = window.__m;
    const single = { ...view, settings: { ...view.settings, readingLanguages: [] }, readingResolved: ['de'] };
    render(document.getElementById('stage'), readingLanguageRows(single, () => {}, { editable: false }));
    return {
      heading: document.querySelector('.sub-label').textContent,
      removable: document.querySelectorAll('[aria-label^="Remove"]').length,
      rows: [...document.querySelectorAll('.lang-name')].map((node) => node.textContent),
    };
  }, VIEW);
  assert.deepEqual(readOnly, { heading: 'Languages you read — from Windows', removable: 0, rows: ['Deutsch'] });
});
