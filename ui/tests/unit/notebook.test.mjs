import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  contextExcerpt, clickSelection, moveSelection, wordCount, exportHeading, isOtherForm, sourceLine, noMatchText, deleteQuestion,
  deletedText, keptLanguage, selectedIds, selectAll, keepCurrent, keepListed, firstPosition, selectionAfterDeletion,
} from '../../src/notebook-rules.js';

// A sentence of n letters "x" with spaces at the given positions.
function sentence(length, spaces = []) {
  const chars = Array.from({ length }, () => 'x');
  for (const at of spaces) chars[at] = ' ';
  return chars.join('');
}

test('a row shortens a long sentence to start shortly before its headword', () => {
  const cases = [
    ['no mark', sentence(120), [], 0],
    ['mark at 36', sentence(120), [[36, 40]], 0],
    ['mark at 100, no space from 60 to 76', sentence(140, [10, 59]), [[100, 105]], 77],
    ['mark at 100, last space up to 76 at 70', sentence(140, [20, 70, 80]), [[100, 105]], 71],
    ['mark at 100, space at 60 is close enough', sentence(140, [60]), [[100, 105]], 61],
    ['mark at 100, space at 76 itself', sentence(140, [76]), [[100, 105]], 77],
  ];
  for (const [name, text, marks, from] of cases) {
    const excerpt = contextExcerpt(text, marks);
    if (from === 0) {
      assert.deepEqual(excerpt, { text, marks }, name);
      continue;
    }
    assert.equal(excerpt.text, `…${text.slice(from)}`, name);
    // The mark still covers the same characters after the cut.
    const [[start, end]] = excerpt.marks;
    assert.equal(excerpt.text.slice(start, end), text.slice(marks[0][0], marks[0][1]), name);
    assert.equal(start, marks[0][0] - from + 1, name);
  }
});

test('an excerpt counts in UTF-16 units, as the marks do', () => {
  const text = `${'😀'.repeat(30)} and then the word hedging appears`;
  const at = text.indexOf('hedging');
  const excerpt = contextExcerpt(text, [[at, at + 7]]);
  const [[start, end]] = excerpt.marks;
  assert.equal(excerpt.text.slice(start, end), 'hedging');
  assert.ok(excerpt.text.startsWith('…'));
});

const IDS = ['a', 'b', 'c', 'd', 'e'];
const sel = (selected, anchor, current) => ({ selected: new Set(selected), anchor, current });
const plain = (selection) => ({ selected: [...selection.selected], anchor: selection.anchor, current: selection.current });

test('clicks select one row, toggle rows with Ctrl and take ranges from the anchor with Shift', () => {
  const cases = [
    ['plain click', sel(['a', 'b'], 'a', 'b'), 'd', {}, { selected: ['d'], anchor: 'd', current: 'd' }],
    ['Ctrl adds', sel(['b'], 'b', 'b'), 'd', { toggle: true }, { selected: ['b', 'd'], anchor: 'd', current: 'd' }],
    ['Ctrl removes, current falls back to the latest added', sel(['b', 'e', 'c'], 'c', 'c'), 'c', { toggle: true }, { selected: ['b', 'e'], anchor: 'c', current: 'e' }],
    ['Ctrl on the only selected row leaves nothing', sel(['c'], 'c', 'c'), 'c', { toggle: true }, { selected: [], anchor: 'c', current: null }],
    ['Shift from the anchor down', sel(['b'], 'b', 'b'), 'd', { extend: true }, { selected: ['b', 'c', 'd'], anchor: 'b', current: 'd' }],
    ['Shift from the anchor up', sel(['d'], 'd', 'd'), 'b', { extend: true }, { selected: ['b', 'c', 'd'], anchor: 'd', current: 'b' }],
    ['Ctrl+Shift adds the range', sel(['a', 'e'], 'c', 'e'), 'd', { extend: true, toggle: true }, { selected: ['a', 'e', 'c', 'd'], anchor: 'c', current: 'd' }],
    ['Shift without an anchor is a plain click', sel([], null, null), 'c', { extend: true }, { selected: ['c'], anchor: 'c', current: 'c' }],
  ];
  for (const [name, before, id, modifiers, after] of cases) {
    assert.deepEqual(plain(clickSelection(before, IDS, id, modifiers)), after, name);
  }
});

test('the arrow keys, Home and End move one row and stop at the ends; Shift extends from the anchor', () => {
  const cases = [
    ['down', sel(['b'], 'b', 'b'), 'ArrowDown', false, { selected: ['c'], anchor: 'c', current: 'c' }],
    ['down on the last row stays', sel(['e'], 'e', 'e'), 'ArrowDown', false, { selected: ['e'], anchor: 'e', current: 'e' }],
    ['Shift+down on the last row keeps the range', sel(['c', 'd', 'e'], 'c', 'e'), 'ArrowDown', true, { selected: ['c', 'd', 'e'], anchor: 'c', current: 'e' }],
    ['up with no current row goes to the first', sel([], null, null), 'ArrowUp', false, { selected: ['a'], anchor: 'a', current: 'a' }],
    ['up on the first row stays', sel(['a'], 'a', 'a'), 'ArrowUp', false, { selected: ['a'], anchor: 'a', current: 'a' }],
    ['Shift+up shrinks towards the anchor', sel(['b', 'c', 'd'], 'b', 'd'), 'ArrowUp', true, { selected: ['b', 'c'], anchor: 'b', current: 'c' }],
    ['End', sel(['b'], 'b', 'b'), 'End', false, { selected: ['e'], anchor: 'e', current: 'e' }],
    ['Shift+Home', sel(['c'], 'c', 'c'), 'Home', true, { selected: ['a', 'b', 'c'], anchor: 'c', current: 'a' }],
  ];
  for (const [name, before, key, extend, after] of cases) {
    assert.deepEqual(plain(moveSelection(before, IDS, key, { extend })), after, name);
  }
  assert.equal(moveSelection(sel([], null, null), [], 'ArrowDown'), null, 'an empty list moves nothing');
});

test('counts read "1 word" or the grouped number, and the export heading never claims a filtered count', () => {
  assert.deepEqual([0, 1, 2, 2000].map(wordCount), ['0 words', '1 word', '2 words', '2,000 words']);
  assert.equal(exportHeading(1, false), 'Export 1 word as');
  assert.equal(exportHeading(512, false), 'Export 512 words as');
  assert.equal(exportHeading(3, true), 'Export all saved words as');
});

test('a new page keeps the selected rows it still lists, and a fresh list with no current row selects its first', () => {
  const cases = [
    ['unlisted rows leave', sel(['b', 'x', 'd'], 'x', 'd'), IDS, false, { selected: ['b', 'd'], anchor: null, current: 'd' }],
    ['an unlisted current row leaves too', sel(['b', 'x'], 'b', 'x'), IDS, false, { selected: ['b'], anchor: 'b', current: null }],
    ['fresh and nothing current: the first row', sel(['x'], 'x', 'x'), IDS, true, { selected: ['a'], anchor: 'a', current: 'a' }],
    ['fresh with a listed current row keeps it', sel(['c', 'e'], 'c', 'e'), IDS, true, { selected: ['c', 'e'], anchor: 'c', current: 'e' }],
    ['fresh and empty: nothing', sel(['a'], 'a', 'a'), [], true, { selected: [], anchor: null, current: null }],
  ];
  for (const [name, before, ids, fresh, after] of cases) assert.deepEqual(plain(keepListed(before, ids, fresh)), after, name);
});

test('after a deletion the row that takes the first deleted row\'s place is selected, else the new last row', () => {
  const cases = [
    ['one in the middle', ['c'], { selected: ['d'], anchor: 'd', current: 'd' }],
    ['several, the first position counts', ['d', 'b'], { selected: ['c'], anchor: 'c', current: 'c' }],
    ['the last rows', ['d', 'e'], { selected: ['c'], anchor: 'c', current: 'c' }],
    ['rows no longer listed count as the top', ['x'], { selected: ['a'], anchor: 'a', current: 'a' }],
    ['every row', IDS, { selected: [], anchor: null, current: null }],
  ];
  for (const [name, targets, after] of cases) {
    const position = firstPosition(IDS, targets);
    const left = IDS.filter((id) => !targets.includes(id));
    assert.deepEqual(plain(selectionAfterDeletion(left, position)), after, name);
  }
});

test('select all, clearing to the current row, and the selected ids in list order', () => {
  assert.deepEqual(plain(selectAll(sel(['b'], 'b', 'b'), IDS)), { selected: IDS, anchor: 'b', current: 'b' });
  assert.deepEqual(plain(keepCurrent(sel(['b', 'c', 'd'], 'b', 'd'))), { selected: ['d'], anchor: 'd', current: 'd' });
  assert.deepEqual(plain(keepCurrent(sel(['b', 'c'], 'b', null))), { selected: [], anchor: null, current: null });
  assert.deepEqual(selectedIds(sel(['e', 'a', 'c'], 'c', 'c'), IDS), ['a', 'c', 'e'], 'deleted in the order the list shows');
});

test('the texts of the detail view, the empty search and deleting', () => {
  assert.deepEqual(
    [['hedge', 'hedging'], ['Hedging', 'hedging'], ['', 'hedging'], [null, 'hedging']].map(([lemma, headword]) => isOtherForm(lemma, headword)),
    [true, false, false, false],
    'the lemma shows only when it is another word than the headword',
  );
  const source = (sourceAppName, sourceApp, sourceTitle) => sourceLine({ sourceAppName, sourceApp, sourceTitle });
  assert.deepEqual(
    [source('Microsoft Edge', 'msedge.exe', 'Rail news'), source('', 'msedge.exe', 'Rail news'), source(null, null, 'Rail news'), source('Kindle', null, null), source(null, null, null)],
    ['Microsoft Edge · Rail news', 'msedge.exe · Rail news', 'Rail news', 'Kindle', ''],
  );
  assert.deepEqual([noMatchText('hedg'), noMatchText('')], ['No words match “hedg”', 'No words in this language']);
  assert.equal(deleteQuestion({ headword: 'hedging' }, 1).title, 'Delete “hedging”?');
  assert.match(deleteQuestion({ headword: 'hedging' }, 1).body, /^It is removed from your notebook/);
  assert.deepEqual(deleteQuestion(null, 3), {
    title: 'Delete 3 words?',
    body: 'They are removed from your notebook, and from your other devices the next time they sync.',
    confirm: 'Delete',
    danger: true,
  });
  assert.deepEqual([0, 1, 2].map(deletedText), ['Deleted 0 words', 'Deleted 1 word', 'Deleted 2 words']);
});

test('a language filter stays only while the new page still lists that language', () => {
  const rows = [{ value: 'en>zh', label: 'EN → 中文' }, { value: 'de>en', label: 'DE → EN' }];
  assert.deepEqual([keptLanguage('de>en', rows), keptLanguage('fr>en', rows), keptLanguage(null, rows), keptLanguage('de>en', [])], ['de>en', null, null, null]);
});
