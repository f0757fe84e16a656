import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, answer, callsOf, clearCalls, emit, settle, screenshot, headRow } from '../support/harness.mjs';
import { installNotebookFake, installSettingsFake } from '../support/native-fakes.mjs';

let setup;
before(async () => {
  setup = await setUp();
});
after(() => setup.tearDown());

const FIXTURE = answer('notebook-page', 'notebook_list').items;
const VIEW = answer('settings-view', 'settings_get');
const NOW = Date.UTC(2025, 2, 3, 10, 30);

// n entries made from the fixture's six, newest first, each a minute older than the one before.
function entries(n) {
  return Array.from({ length: n }, (_, index) => ({
    ...structuredClone(FIXTURE[index % FIXTURE.length]),
    id: `00000000-0000-4000-8000-${String(index).padStart(12, '0')}`,
    createdAt: Date.UTC(2025, 2, 3, 10) - index * 60_000,
  }));
}

async function notebookPage(list, options = {}) {
  const page = await openPage(setup, 'notebook', {
    viewport: { width: 900, height: 640 },
    init: [
      [installNotebookFake, list],
      [installSettingsFake, options.view ?? VIEW],
    ],
    onReady: [['panel:theme', { dark: false, reduceTransparency: false }]],
    ...options,
  });
  await page.waitForSelector(list.length > 0 ? '.row' : '.nb-empty');
  return page;
}

const texts = (page, selector) => page.locator(selector).allTextContents();
const rowIds = (page) => page.locator('.row').evaluateAll((rows) => rows.map((row) => row.dataset.id));
const selectedIds = (page) => page.locator('.row.sel').evaluateAll((rows) => rows.map((row) => row.dataset.id));
const toast = (page) => page.locator('#page-toast').textContent();
const cursorAfter = (list, count) => `${list[count - 1].createdAt}:${list[count - 1].id}`;

test('scrolling pages through 500 entries, asking for each page once with the cursor of the last', async () => {
  const list = entries(500);
  const page = await notebookPage(list);
  assert.equal(await page.locator('.nb-head .count').textContent(), '500 words');
  assert.equal(await page.locator('.row').count(), 50);
  for (let loaded = 50; loaded < 500; loaded += 50) {
    // The next page is asked for before the end of the list is reached, and
    // a scroll to the very end asks for one page, not more.
    await page.locator('.list').evaluate((node, toEnd) => {
      node.scrollTop = toEnd ? node.scrollHeight : node.scrollHeight - node.clientHeight - 200;
    }, loaded % 100 === 0);
    await page.waitForFunction((count) => document.querySelectorAll('.row').length === count, loaded + 50);
  }
  await page.locator('.list').evaluate((node) => {
    node.scrollTop = node.scrollHeight;
  });
  await settle(page);
  const expected = [{ query: '', language: null, cursor: null }];
  for (let count = 50; count < 500; count += 50) expected.push({ query: '', language: null, cursor: cursorAfter(list, count) });
  assert.deepEqual(await callsOf(page, 'notebook_list'), expected);
  assert.deepEqual(await rowIds(page), list.map((entry) => entry.id));
  assert.equal(await page.locator('.sentinel .pulse').count(), 0);
  // Blocks out of sight take the height the script gives them; it must be the
  // height they have once drawn, or the list would jump while scrolling.
  const heights = await page.locator('.list').evaluate(async (node) => {
    node.scrollTop = 0;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return [...node.querySelectorAll('.rows')].slice(0, 3).map((block) => [block.getBoundingClientRect().height, parseFloat(block.style.containIntrinsicSize)]);
  });
  for (const [drawn, given] of heights) assert.equal(drawn, given);
  assert.deepEqual(page.problems, []);
});

test('search waits for 200 ms of quiet, drops a superseded reply, clears on Escape and hands ArrowDown to the list', async () => {
  const list = entries(120);
  const page = await notebookPage(list, { clock: true, clockTime: NOW });
  await clearCalls(page);
  const search = page.locator('.search input');
  await search.pressSequentially('hedg');
  await page.clock.runFor(199);
  assert.deepEqual(await callsOf(page, 'notebook_list'), []);
  await page.clock.runFor(1);
  assert.deepEqual(await callsOf(page, 'notebook_list'), [{ query: 'hedg', language: null, cursor: null }]);
  await page.waitForFunction(() => document.querySelector('.count').textContent === '20 words');
  assert.deepEqual(new Set(await texts(page, '.row .hw')), new Set(['hedging']));

  // Two searches in flight: the newer reply arrives first, the older one later.
  await page.evaluate(() => {
    window.__notebook.hold = true;
  });
  await search.fill('ser');
  await page.clock.runFor(200);
  await search.fill('flân');
  await page.clock.runFor(200);
  assert.deepEqual((await callsOf(page, 'notebook_list')).slice(1).map((call) => call.query), ['ser', 'flân']);
  await page.evaluate(() => window.__notebook.release(1));
  await page.waitForFunction(() => document.querySelector('.count').textContent === '20 words' && document.querySelector('.row .hw').textContent === 'flâner');
  await page.evaluate(() => window.__notebook.release(0));
  await page.clock.runFor(50);
  assert.deepEqual(new Set(await texts(page, '.row .hw')), new Set(['flâner']), 'the late reply of the older search is ignored');
  await page.evaluate(() => {
    window.__notebook.hold = false;
  });

  await clearCalls(page);
  await search.press('Escape');
  assert.equal(await search.inputValue(), '');
  await page.clock.runFor(200);
  assert.deepEqual(await callsOf(page, 'notebook_list'), [{ query: '', language: null, cursor: null }]);
  await search.fill('   ');
  await page.clock.runFor(200);
  assert.equal((await callsOf(page, 'notebook_list')).at(-1).query, '   ', 'a search of spaces is sent as typed');
  await search.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.className), 'list scroll');
});

test('the search field shows its whole placeholder, from the smallest window up, with a thousand words', async () => {
  const cut = [];
  for (const width of [720, 759, 760, 900]) {
    const page = await notebookPage(entries(60), { viewport: { width, height: 640 } });
    await page.evaluate(() => {
      document.querySelector('.nb-head .count').textContent = '1,000 words';
    });
    const fit = await page.locator('.nb-head .search input').evaluate((input) => {
      const style = getComputedStyle(input);
      const context = document.createElement('canvas').getContext('2d');
      context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      return { placeholder: input.placeholder, needed: Math.ceil(context.measureText(input.placeholder).width), room };
    });
    assert.equal(fit.placeholder, 'Search words, meanings, sentences…');
    if (fit.needed > fit.room) cut.push(`${width} px: ${fit.needed} px of text in ${fit.room} px`);
    await page.context().close();
  }
  assert.deepEqual(cut, []);
});

test('the language drop-down filters at once; no match offers every word again; a vanished pair resets to all languages', async () => {
  const page = await notebookPage(structuredClone(FIXTURE));
  assert.deepEqual(await page.locator('.lang option').allTextContents(), ['All languages', 'EN → 中文', 'DE → EN', 'FR → EN', '日本語 → EN']);
  await clearCalls(page);
  await page.selectOption('.lang', 'fr→en');
  await page.waitForFunction(() => document.querySelectorAll('.row').length === 1);
  assert.deepEqual(await callsOf(page, 'notebook_list'), [{ query: '', language: 'fr→en', cursor: null }]);

  // Deleting the only French entry removes the pair: the filter falls back without another load.
  await clearCalls(page);
  await page.locator('.list').focus();
  await page.keyboard.press('Delete');
  await page.click('dialog .btn.danger');
  await page.waitForSelector('.nomatch');
  await settle(page);
  assert.equal(await page.locator('.nomatch b').textContent(), 'No words in this language');
  assert.equal(await page.locator('.lang').inputValue(), '');
  assert.deepEqual((await callsOf(page, 'notebook_list')).map((call) => call.language), ['fr→en']);

  await page.fill('.search input', 'quixotic');
  await page.waitForSelector('.nomatch b:has-text("No words match “quixotic”")');
  await clearCalls(page);
  await page.click('.nomatch button');
  await page.waitForFunction(() => document.querySelectorAll('.row').length === 5);
  assert.deepEqual(await callsOf(page, 'notebook_list'), [{ query: '', language: null, cursor: null }]);
  assert.equal(await page.locator('.search input').inputValue(), '');
});

test('rows are selected by click, Ctrl-click, Shift-click and the keyboard, and deleted together after a confirmation', async () => {
  const list = entries(12);
  const page = await notebookPage(list);
  const row = (index) => page.locator(`#row-${list[index].id}`);
  assert.deepEqual(await selectedIds(page), [list[0].id], 'the first row is selected after the first load');

  await row(1).click();
  await row(4).click({ modifiers: ['Shift'] });
  assert.deepEqual(await selectedIds(page), [1, 2, 3, 4].map((index) => list[index].id));
  assert.equal(await page.locator('.actbar .n').textContent(), '4 selected');
  await row(2).click({ modifiers: ['Control'] });
  assert.deepEqual(await selectedIds(page), [1, 3, 4].map((index) => list[index].id));
  assert.equal(await page.locator('.d-empty b').textContent(), '3 words selected');
  assert.equal(await page.locator('.d-empty .btn').textContent(), 'Delete 3 words');

  await page.keyboard.press('Delete');
  assert.equal(await page.locator('dialog h2').textContent(), 'Delete 3 words?');
  assert.equal(await page.locator('dialog p').textContent(), 'They are removed from your notebook, and from your other devices the next time they sync.');
  await page.keyboard.press('Escape');
  assert.deepEqual(await callsOf(page, 'notebook_delete'), [], 'cancelling sends nothing');
  await clearCalls(page);
  await page.keyboard.press('Delete');
  await page.click('dialog .btn.danger');
  await page.waitForFunction(() => document.getElementById('page-toast')?.textContent === 'Deleted 3 words');
  assert.deepEqual(await callsOf(page, 'notebook_delete'), [{ ids: [1, 3, 4].map((index) => list[index].id) }]);
  assert.deepEqual(await callsOf(page, 'notebook_list'), [{ query: '', language: null, cursor: null }], 'a reset load follows');
  await page.waitForFunction(() => document.querySelectorAll('.row').length === 9);
  assert.deepEqual(await selectedIds(page), [list[2].id], 'the row now at the first deleted position');
  assert.equal(await page.evaluate(() => document.activeElement.className), 'list scroll');

  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Shift+ArrowDown');
  await page.keyboard.press('Shift+ArrowDown');
  assert.deepEqual(await selectedIds(page), [5, 6, 7].map((index) => list[index].id));
  assert.equal(await page.locator('.list').getAttribute('aria-activedescendant'), `row-${list[7].id}`);
  await page.keyboard.press('Control+a');
  assert.equal(await page.locator('.row.sel').count(), 9);
  await page.click('.actbar button:has-text("Clear")');
  assert.deepEqual(await selectedIds(page), [list[7].id]);

  // The last row deleted from its detail view: the new last row takes its place.
  await page.keyboard.press('End');
  await page.click('.detail [aria-label^="Delete "]');
  assert.equal(await page.locator('dialog h2').textContent(), `Delete “${list[11].headword}”?`);
  await page.click('dialog .btn.danger');
  await page.waitForFunction(() => document.getElementById('page-toast')?.textContent === 'Deleted 1 word');
  await page.waitForFunction(() => document.querySelectorAll('.row').length === 8);
  assert.deepEqual(await selectedIds(page), [list[10].id]);
});

test('a failed delete keeps the rows and says why', async () => {
  const page = await notebookPage(entries(3), { outcomes: { notebook_delete: [{ ok: false, value: 'database error: disk I/O error' }] } });
  await page.locator('.list').focus();
  await page.keyboard.press('Delete');
  await page.click('dialog .btn.danger');
  await page.waitForFunction(() => document.getElementById('page-toast')?.textContent === 'database error: disk I/O error');
  assert.equal(await page.locator('#page-toast').getAttribute('class'), 'page-toast error');
  assert.equal(await page.locator('.row').count(), 3);
  assert.equal(await page.evaluate(() => document.activeElement.className), 'list scroll');
});

test('a row and the detail view show everything the entry was saved with', async () => {
  const page = await notebookPage(structuredClone(FIXTURE), { clock: true, clockTime: NOW });
  const [hedging, verpasst, serendipity] = FIXTURE;
  const first = page.locator(`#row-${hedging.id}`);
  assert.equal(await first.getAttribute('role'), 'option');
  assert.deepEqual(await first.locator('.meta > *').allTextContents(), ['EN → 中文', 'Microsoft Edge', '48m']);
  assert.equal(await first.locator('.meta').getAttribute('title'), '3 March 2025 at 09:41');
  assert.equal(await first.locator('.ex').textContent(), '…line, the spokesperson kept hedging when asked about the layoffs, and the room grew restless.');
  assert.equal(await first.locator('.ex mark').textContent(), 'hedging');
  assert.equal(await page.locator(`#row-${serendipity.id} .ex mark`).textContent(), 'serendipity', 'a mark after an emoji counts it as two units');
  assert.equal(await page.locator(`#row-${verpasst.id} .ex`).textContent(), '…ersten Zug nach Berlin verpasst.');
  assert.equal(await page.locator(`#row-${FIXTURE[5].id} .ex`).textContent(), FIXTURE[5].contextSentence, 'a mark early in the sentence keeps it whole');
  assert.equal(await page.locator(`#row-${FIXTURE[4].id} .ex`).count(), 0, 'no sentence, no excerpt');

  const detail = page.locator('.detail');
  assert.equal(await detail.getAttribute('aria-label'), 'Details for hedging');
  assert.deepEqual(await texts(page, '.detail .e-head .hw, .detail .e-head .ipa'), ['hedging', '/ˈhɛdʒɪŋ/']);
  assert.deepEqual(await texts(page, '.detail .e-meta > *'), ['verb', 'EN → 中文', 'form of hedge']);
  assert.equal(await detail.locator('.e-sense').textContent(), hedging.meaning);
  assert.equal(await detail.locator('.e-general').textContent(), hedging.generalMeaning);
  assert.equal(await detail.locator('.e-context').textContent(), hedging.contextSentence + hedging.contextTranslation);
  assert.equal(await detail.locator('.e-context mark').textContent(), 'hedging');
  assert.equal(await detail.locator('.e-example').textContent(), `e.g. ${hedging.example} — ${hedging.exampleTranslation}`);
  assert.equal(await detail.locator('.note-box').inputValue(), hedging.note);
  assert.deepEqual(await texts(page, '.detail .krow .k'), ['Note', 'Tags', 'Source', 'Saved']);
  assert.deepEqual(await texts(page, '.detail .tags .chip'), ['#news', '#c1']);
  assert.equal(await detail.locator('.src').textContent(), 'Microsoft Edge · Rail operator defends delays — The Morning Post');
  assert.equal(await detail.locator('.src').getAttribute('title'), 'msedge.exe');
  assert.equal(await detail.locator('.url').getAttribute('title'), hedging.sourceUrl);
  assert.equal(await detail.locator('.krow').last().locator('.kv').textContent(), '3 March 2025 at 09:41');

  await detail.locator('[aria-label="Speak hedging"]').click();
  await detail.locator('.url').click();
  await detail.locator('.d-foot button:has-text("Open source")').click();
  assert.deepEqual(await callsOf(page, 'notebook_speak'), [{ id: hedging.id }]);
  assert.deepEqual(await callsOf(page, 'open_url'), [{ url: hedging.sourceUrl }, { url: hedging.sourceUrl }]);

  // An entry without source, tags or sentence shows only what it has.
  await page.locator(`#row-${FIXTURE[4].id}`).click();
  assert.deepEqual(await texts(page, '.detail .krow .k'), ['Note', 'Saved']);
  assert.equal(await page.locator('.detail .e-context, .detail .d-foot button:has-text("Open source")').count(), 0);
  await page.locator(`#row-${FIXTURE[4].id}`).click({ modifiers: ['Control'] });
  assert.equal(await page.locator('.d-empty').textContent(), 'Select a word to see everything it was saved with.');
});

test('entry texts, which may come from other devices, are shown as text', async () => {
  const hostile = { ...structuredClone(FIXTURE[0]), headword: '<img src=x onerror="window.__ran = 1">', meaning: '<b>bold</b>', sourceTitle: '<i>title</i>', tags: ['<u>x</u>'], marks: [] };
  const page = await notebookPage([hostile]);
  assert.equal(await page.locator('.row .hw').textContent(), hostile.headword);
  assert.equal(await page.locator('.detail .e-head .hw').textContent(), hostile.headword);
  assert.equal(await page.locator('.detail .e-sense').textContent(), '<b>bold</b>');
  assert.match(await page.locator('.detail .src').textContent(), /<i>title<\/i>$/);
  assert.equal(await page.locator('.detail .tags .chip').textContent(), '#<u>x</u>');
  assert.equal(await page.locator('#app img, #app u, .e-sense *, .row .mean *').count(), 0);
  assert.equal(await page.evaluate(() => window.__ran ?? null), null);
});

test('a very long pronunciation is cut; the headword keeps its width and the head buttons stay on the card', async () => {
  for (const ipa of [`/${'ˈhɛdʒɪŋ '.repeat(60)}/`, `/${'ʒ'.repeat(1000)}/`]) {
    const page = await notebookPage([{ ...structuredClone(FIXTURE[0]), ipa }]);
    const head = await headRow(page, { card: '.detail', head: '.e-head', padding: 16 });
    assert.deepEqual(head, { oneLine: true, buttons: [true, true], cut: true, title: ipa });
    await page.context().close();
  }
});

test('a note is saved when its box loses the focus or on Ctrl+Enter, and only when it changed', async () => {
  const list = structuredClone(FIXTURE);
  const page = await notebookPage(list, { clock: true, clockTime: NOW });
  const box = page.locator('.note-box');
  await box.focus();
  await box.blur();
  assert.deepEqual(await callsOf(page, 'notebook_update_note'), [], 'an unchanged note sends nothing');

  await box.fill('Also a verb in gardening.');
  await box.blur();
  await page.waitForSelector('.saved:has-text("Note saved")');
  assert.deepEqual(await callsOf(page, 'notebook_update_note'), [{ id: list[0].id, note: 'Also a verb in gardening.' }]);
  await page.clock.runFor(1000);
  await box.fill('');
  await box.press('Control+Enter');
  await page.clock.runFor(1);
  assert.notEqual(await page.evaluate(() => document.activeElement.className), 'textarea note-box');
  assert.deepEqual((await callsOf(page, 'notebook_update_note')).at(-1), { id: list[0].id, note: '' }, 'clearing sends an empty text');
  await page.clock.runFor(1798);
  assert.equal(await page.locator('.saved').textContent(), 'Note saved', 'shown 1800 ms after the last save');
  await page.clock.runFor(1);
  assert.equal(await page.locator('.saved').textContent(), '');

  // Moving to another row saves the note of the one left behind.
  await box.fill('Left behind');
  await page.locator(`#row-${list[1].id}`).click();
  assert.deepEqual((await callsOf(page, 'notebook_update_note')).at(-1), { id: list[0].id, note: 'Left behind' });
  assert.equal(await page.locator('.detail').getAttribute('aria-label'), 'Details for verpasst');
  await page.locator(`#row-${list[0].id}`).click();
  assert.equal(await box.inputValue(), 'Left behind', 'the stored note comes back with the entry');

  await page.evaluate(() => window.__stub.answer('notebook_update_note', [{ ok: false, value: 'That entry no longer exists.' }]));
  await box.fill('Too late');
  await box.blur();
  await page.waitForFunction(() => document.getElementById('page-toast')?.textContent === 'That entry no longer exists.');
});

test('the export menu works with the keyboard and reports where the file went', async () => {
  const page = await notebookPage(structuredClone(FIXTURE), {
    outcomes: {
      notebook_export: [
        { ok: true, value: { path: 'C:\\Users\\mara\\Documents\\quarn-notebook.md' } },
        { ok: true, value: null },
        { ok: false, value: 'Couldn’t write the file: There is not enough space on the disk.' },
      ],
    },
  });
  const button = page.locator('.export-btn');
  await button.click();
  assert.equal(await button.getAttribute('aria-expanded'), 'true');
  assert.equal(await page.locator('.export-menu').getAttribute('aria-label'), 'Export the notebook');
  assert.equal(await page.locator('.export-menu .mh').textContent(), 'Export 6 words as');
  assert.deepEqual(await texts(page, '.export-menu [role="menuitem"]'), ['CSV.csv', 'Markdown.md', 'Anki deck.txt']);
  await page.waitForFunction(() => document.activeElement.textContent === 'CSV.csv');
  await page.keyboard.press('ArrowUp');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Anki deck.txt');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Markdown.md');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.export-menu').count(), 0);
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('export-btn')), true);

  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement.textContent === 'CSV.csv');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('page-toast')?.textContent === 'Exported to C:\\Users\\mara\\Documents\\quarn-notebook.md');
  assert.equal(await page.locator('.export-menu').count(), 0);

  await button.click();
  await page.click('.export-menu [role="menuitem"]:has-text("Anki deck")');
  await settle(page);
  assert.equal(await toast(page), 'Exported to C:\\Users\\mara\\Documents\\quarn-notebook.md', 'a cancelled dialog adds nothing');
  await button.click();
  await page.click('.export-menu [role="menuitem"]:has-text("CSV")');
  await page.waitForFunction(() => document.querySelector('#page-toast.error')?.textContent.startsWith('Couldn’t write the file'));
  assert.deepEqual(await callsOf(page, 'notebook_export'), [{ format: 'markdown' }, { format: 'anki' }, { format: 'csv' }]);

  // A click elsewhere closes the menu; under a search the heading does not pretend to count the export.
  await page.fill('.search input', 'hedg');
  await page.waitForFunction(() => document.querySelector('.count').textContent === '1 word');
  await button.click();
  assert.equal(await page.locator('.export-menu .mh').textContent(), 'Export all saved words as');
  await page.mouse.click(600, 400);
  assert.equal(await page.locator('.export-menu').count(), 0);
  assert.equal(await button.getAttribute('aria-expanded'), 'false');
});

test('an empty notebook shows the gestures instead of search, filter, export and count', async () => {
  const custom = structuredClone(VIEW);
  Object.assign(custom.settings.gestures, { tapMode: 'double', triggerKey: 'rightCtrl', saveHotkey: 'Ctrl+Shift+S', selectionHotkey: 'Win+Alt+L' });
  const cases = [
    [custom, null, ['Point at a word in any app and double-tap Right Ctrl.', 'When the panel opens, press Ctrl Shift S to keep the word here — with the sentence you found it in.', 'Can’t point at it? Select the text and press Win+Alt+L.']],
    [VIEW, [{ ok: false, value: 'not ready' }], ['Point at a word in any app and tap Ctrl.', 'When the panel opens, press Ctrl Alt S to keep the word here — with the sentence you found it in.', 'Can’t point at it? Select the text and press Ctrl+Alt+G.']],
  ];
  for (const [view, settingsAnswer, lines] of cases) {
    const page = await notebookPage([], { view, outcomes: settingsAnswer ? { settings_get: settingsAnswer } : {} });
    await settle(page);
    assert.equal(await page.locator('.nb-empty h2').textContent(), 'No words yet');
    assert.deepEqual(await texts(page, '.nb-empty p'), lines);
    assert.equal(await page.locator('.search, .lang, .export, .split').count(), 0);
    assert.equal(await page.locator('.count').textContent(), '');
    await page.context().close();
  }
});

test('until a load succeeds the page shows its loading dot; a later change loads again', async () => {
  const page = await openPage(setup, 'notebook', {
    viewport: { width: 900, height: 640 },
    init: [[installNotebookFake, structuredClone(FIXTURE)]],
    outcomes: { notebook_list: [{ ok: false, value: 'database error: unable to open database file' }] },
  });
  await page.waitForFunction(() => document.getElementById('page-toast')?.textContent === 'database error: unable to open database file');
  assert.equal(await page.locator('.nb-loading .pulse').count(), 1);
  await emit(page, 'notebook:changed', {});
  await page.waitForSelector('.row');
  assert.equal(await page.locator('.count').textContent(), '6 words');
});

test('the theme follows the appearance setting when it is light or dark, else the program\'s theme events', async () => {
  const theme = (page) => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
  const dark = structuredClone(VIEW);
  dark.settings.appearance = 'dark';
  const forced = await notebookPage(structuredClone(FIXTURE), { view: dark });
  await settle(forced);
  await emit(forced, 'panel:theme', { dark: false, reduceTransparency: false });
  assert.equal(await theme(forced), 'dark');
  const following = await notebookPage(structuredClone(FIXTURE));
  await emit(following, 'panel:theme', { dark: true, reduceTransparency: false });
  assert.equal(await theme(following), 'dark');
  await emit(following, 'panel:theme', { dark: false, reduceTransparency: true });
  assert.equal(await theme(following), 'light');
});

test('screenshots of the notebook in both themes: an entry, a selection of several, the empty notebook', async () => {
  for (const theme of ['light', 'dark']) {
    const page = await notebookPage(structuredClone(FIXTURE), {
      clock: true,
      clockTime: NOW,
      colorScheme: theme,
      onReady: [['panel:theme', { dark: theme === 'dark', reduceTransparency: false }]],
    });
    await page.clock.runFor(100);
    await screenshot(page, `notebook-${theme}`, { omitBackground: false });
    await page.locator(`#row-${FIXTURE[2].id}`).click();
    await page.locator(`#row-${FIXTURE[4].id}`).click({ modifiers: ['Shift'] });
    await page.click('.export-btn');
    await page.clock.runFor(100);
    await screenshot(page, `notebook-selection-${theme}`, { omitBackground: false });
    await page.context().close();
    const empty = await notebookPage([], { colorScheme: theme, onReady: [['panel:theme', { dark: theme === 'dark', reduceTransparency: false }]] });
    await settle(empty);
    await screenshot(empty, `notebook-empty-${theme}`, { omitBackground: false });
    await empty.context().close();
  }
});
