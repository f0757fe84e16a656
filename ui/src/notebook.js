// The notebook window: the saved terms, searched, filtered by language pair and
// paged by the program; a detail view of one entry with its note; deleting one
// or many entries; export of the whole notebook. The program sorts, counts and
// filters; the page only shows what each reply holds.

import { el, cx, render, highlightMarks, icon } from './render.js';
import { callCommand, fire, subscribe, uiReady, errorMessage } from './bridge.js';
import { applyTheme, keepFocusInPage } from './display.js';
import { icons, brandGlyph } from './icons.js';
import { keyCaps, gestureWords } from './keys.js';
import { confirmDialog, pageToast, shortTime, fullTime } from './forms.js';
import {
  wordCount, contextExcerpt, exportHeading, isOtherForm, sourceLine, noMatchText, deleteQuestion, deletedText, keptLanguage,
  selectedIds, selectAll, keepCurrent, keepListed, firstPosition, selectionAfterDeletion, clickSelection, moveSelection,
} from './notebook-rules.js';

// ---------------------------------------------------------------------------
// Page state

const state = {
  query: '',
  language: null,
  items: [],
  total: 0,
  nextCursor: null,
  languages: [],
  loading: false,
  loaded: false,
  empty: false,
  selected: new Set(),
  anchor: null,
  current: null,
  exportOpen: false,
  noteSaved: null,
  gestures: null,
};

const theme = { appearance: null, windows: null };
let sequence = 0;
let searchTimer = 0;
let noteSavedTimer = 0;
let root = null;
let watcher = null;
let watchedList = null;

const ids = () => state.items.map((entry) => entry.id);
const entryOf = (id) => state.items.find((entry) => entry.id === id) ?? null;
const listNode = () => root.querySelector('.list');
const filtered = () => state.query.trim() !== '' || state.language !== null;

function setSelection(selection) {
  state.selected = selection.selected;
  state.anchor = selection.anchor;
  state.current = selection.current;
}

// ---------------------------------------------------------------------------
// Loading

async function loadEntries(reset) {
  if (!reset && (state.nextCursor === null || state.loading)) return;
  const mine = ++sequence;
  let arrived = false;
  state.loading = true;
  draw();
  try {
    const page = await callCommand('notebook_list', {
      query: state.query,
      language: state.language,
      cursor: reset ? null : state.nextCursor,
    });
    if (mine !== sequence) return;
    state.items = reset ? page.items : [...state.items, ...page.items];
    state.total = page.total;
    state.nextCursor = page.nextCursor;
    state.languages = page.languages;
    state.empty = page.total === 0 && state.query === '' && state.language === null;
    state.language = keptLanguage(state.language, page.languages);
    setSelection(keepListed(state, ids(), reset));
    state.loaded = true;
    arrived = true;
  } catch (failure) {
    if (mine === sequence) pageToast(errorMessage(failure), 'error');
  } finally {
    if (mine === sequence) {
      state.loading = false;
      draw();
      if (arrived) rewatchSentinel();
    }
  }
}

function searchSoon() {
  clearTimeout(searchTimer);
  searchTimer = setTimeout(() => {
    scrollListToTop();
    loadEntries(true);
  }, 200);
}

function scrollListToTop() {
  const list = listNode();
  if (list) list.scrollTop = 0;
}

// The sentinel after the rows asks for the next page whenever it comes within
// 240 px of the visible part of the list.
function watchList(list) {
  if (watchedList === list) return;
  watcher?.disconnect();
  watchedList = list;
  watcher = new IntersectionObserver(
    (entries) => {
      if (entries.some((entry) => entry.isIntersecting)) loadEntries(false);
    },
    { root: list, rootMargin: '240px 0px' },
  );
  const sentinel = list.querySelector('.sentinel');
  if (sentinel) watcher.observe(sentinel);
}

// A watcher reports only crossings; after a page arrives the sentinel may still
// be in reach, so it is watched afresh and reports where it stands.
function rewatchSentinel() {
  const sentinel = watchedList?.isConnected ? watchedList.querySelector('.sentinel') : null;
  if (!sentinel || state.nextCursor === null) return;
  watcher.unobserve(sentinel);
  watcher.observe(sentinel);
}

// ---------------------------------------------------------------------------
// Actions

async function deleteEntries(targets) {
  if (targets.length === 0) return;
  const single = targets.length === 1 ? entryOf(targets[0]) : null;
  const confirmed = await confirmDialog(deleteQuestion(single, targets.length));
  if (!confirmed) return;
  const position = firstPosition(ids(), targets);
  try {
    const reply = await callCommand('notebook_delete', { ids: targets });
    const gone = new Set(targets);
    state.items = state.items.filter((entry) => !gone.has(entry.id));
    setSelection(selectionAfterDeletion(ids(), position));
    pageToast(deletedText(reply?.deleted ?? 0));
    draw();
    loadEntries(true);
  } catch (failure) {
    pageToast(errorMessage(failure), 'error');
  }
  listNode()?.focus({ preventScroll: true });
}

async function saveNote(id, text) {
  const entry = entryOf(id);
  if (!entry || text === (entry.note ?? '')) return;
  try {
    const updated = await callCommand('notebook_update_note', { id, note: text });
    state.items = state.items.map((item) => (item.id === id ? updated : item));
    state.noteSaved = id;
    clearTimeout(noteSavedTimer);
    noteSavedTimer = setTimeout(() => {
      state.noteSaved = null;
      draw();
    }, 1800);
    draw();
  } catch (failure) {
    pageToast(errorMessage(failure), 'error');
  }
}

async function exportAs(format) {
  state.exportOpen = false;
  draw();
  root.querySelector('.export-btn')?.focus();
  try {
    const result = await callCommand('notebook_export', { format });
    if (result?.path) pageToast(`Exported to ${result.path}`);
  } catch (failure) {
    pageToast(errorMessage(failure), 'error');
  }
}

function showAll() {
  clearTimeout(searchTimer);
  state.query = '';
  state.language = null;
  scrollListToTop();
  loadEntries(true);
}

function focusRow() {
  const row = state.current && document.getElementById(`row-${state.current}`);
  row?.scrollIntoView({ block: 'nearest' });
}

// ---------------------------------------------------------------------------
// Handlers

const rowId = (event) => event.target.closest?.('.row')?.dataset.id ?? null;

const on = {
  searchInput(event) {
    state.query = event.target.value;
    searchSoon();
  },
  searchKey(event) {
    if (event.key === 'Escape' && state.query !== '') {
      event.preventDefault();
      event.target.value = '';
      state.query = '';
      searchSoon();
    } else if (event.key === 'ArrowDown') {
      event.preventDefault();
      listNode()?.focus();
    }
  },
  language(event) {
    clearTimeout(searchTimer);
    state.language = event.target.value === '' ? null : event.target.value;
    scrollListToTop();
    loadEntries(true);
  },
  toggleExport() {
    state.exportOpen = !state.exportOpen;
    draw();
    if (state.exportOpen) requestAnimationFrame(() => root.querySelector('.export-menu [role="menuitem"]')?.focus());
  },
  menuKey(event) {
    const items = [...root.querySelectorAll('.export-menu [role="menuitem"]')];
    const at = items.indexOf(document.activeElement);
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      items[(at + step + items.length) % items.length]?.focus();
    } else if (event.key === 'Escape' || event.key === 'Tab') {
      event.preventDefault();
      state.exportOpen = false;
      draw();
      root.querySelector('.export-btn')?.focus();
    }
  },
  listPress(event) {
    // A Shift press extends the selection instead of selecting text.
    if (event.shiftKey && rowId(event)) event.preventDefault();
  },
  listClick(event) {
    const id = rowId(event);
    if (!id || event.button !== 0) return;
    setSelection(clickSelection(state, ids(), id, { toggle: event.ctrlKey || event.metaKey, extend: event.shiftKey }));
    draw();
  },
  listKey(event) {
    if (event.target !== event.currentTarget) return;
    const key = event.key;
    if (key === 'ArrowDown' || key === 'ArrowUp' || key === 'Home' || key === 'End') {
      event.preventDefault();
      const moved = moveSelection(state, ids(), key, { extend: event.shiftKey });
      if (moved) {
        setSelection(moved);
        draw();
        focusRow();
      }
    } else if ((event.ctrlKey || event.metaKey) && (key === 'a' || key === 'A')) {
      event.preventDefault();
      setSelection(selectAll(state, ids()));
      draw();
    } else if (key === 'Delete' || key === 'Backspace') {
      event.preventDefault();
      deleteEntries(selectedIds(state, ids()));
    }
  },
  clearSelection() {
    setSelection(keepCurrent(state));
    draw();
    listNode()?.focus({ preventScroll: true });
  },
  deleteSelected: () => deleteEntries(selectedIds(state, ids())),
  noteKey(event) {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      event.target.blur();
    }
  },
  noteBlur: (event) => saveNote(event.target.dataset.id, event.target.value),
};

function onDocumentPress(event) {
  if (state.exportOpen && !event.target.closest?.('.export')) {
    state.exportOpen = false;
    draw();
  }
}

function onDocumentKey(event) {
  if ((event.ctrlKey || event.metaKey) && !event.altKey && (event.key === 'f' || event.key === 'F')) {
    const search = root.querySelector('.search input');
    if (!search) return;
    event.preventDefault();
    search.focus();
    search.select();
  }
}

// A note being typed when the window closes is still sent.
function onPageHide() {
  const box = document.activeElement;
  if (box?.matches?.('.note-box')) {
    const entry = entryOf(box.dataset.id);
    if (entry && box.value !== (entry.note ?? '')) fire('notebook_update_note', { id: entry.id, note: box.value });
  }
}

// ---------------------------------------------------------------------------
// The tree

function header() {
  const showCount = state.loaded && !state.empty;
  const parts = [
    el('h1', null, 'Notebook'),
    el('span.count', { 'aria-live': 'polite' }, showCount ? wordCount(state.total) : ''),
  ];
  if (!state.empty) {
    parts.push(
      el(
        'label.field.search',
        { title: 'Search words, meanings, sentences and notes' },
        icon(icons.search),
        el('input', {
          type: 'search',
          placeholder: 'Search words, meanings, sentences…',
          'aria-label': 'Search the notebook',
          spellcheck: 'false',
          autocomplete: 'off',
          value: state.query,
          oninput: on.searchInput,
          onkeydown: on.searchKey,
        }),
      ),
      el(
        'select.select.lang',
        { 'aria-label': 'Language', value: state.language ?? '', onchange: on.language },
        el('option', { value: '' }, 'All languages'),
        state.languages.map((row) => el('option', { value: row.value }, row.label)),
      ),
      el(
        'div.export',
        null,
        el(
          'button.btn.export-btn',
          { type: 'button', 'aria-haspopup': 'menu', 'aria-expanded': state.exportOpen ? 'true' : 'false', onclick: on.toggleExport },
          icon(icons.share),
          'Export',
          icon(icons.chevDown, 'chev'),
        ),
        state.exportOpen ? exportMenu() : null,
      ),
    );
  }
  return el('header.nb-head', { key: 'head' }, parts);
}

const FORMATS = [
  ['csv', 'CSV', '.csv', icons.doc],
  ['markdown', 'Markdown', '.md', icons.doc],
  ['anki', 'Anki deck', '.txt', icons.cards],
];

function exportMenu() {
  return el(
    'div.menu.export-menu',
    { role: 'menu', 'aria-label': 'Export the notebook', onkeydown: on.menuKey },
    el('div.mh', { 'aria-hidden': 'true' }, exportHeading(state.total, filtered())),
    FORMATS.map(([format, label, extension, svg]) =>
      el(
        'button',
        { type: 'button', role: 'menuitem', tabindex: '-1', onclick: () => exportAs(format) },
        icon(svg),
        label,
        el('span.sub', null, extension),
      ),
    ),
  );
}

// Row descriptions are kept while their entry and selection stay the same and
// the minute has not turned; the renderer then leaves those rows alone.
const rowCache = new Map();

function rowTree(entry, selected, isCurrent, now) {
  const minute = Math.floor(now / 60_000);
  const cached = rowCache.get(entry.id);
  if (cached && cached.entry === entry && cached.selected === selected && cached.isCurrent === isCurrent && cached.minute === minute) {
    return cached.tree;
  }
  const age = cached && cached.entry === entry && cached.minute === minute ? cached.age : shortTime(entry.createdAt, now);
  const fullAge = cached && cached.entry === entry ? cached.fullAge : fullTime(entry.createdAt);
  const excerpt = entry.contextSentence ? contextExcerpt(entry.contextSentence, entry.marks) : null;
  const tree = el(
    'div',
    {
      key: entry.id,
      id: `row-${entry.id}`,
      class: cx('row', !excerpt && 'short', selected && 'sel', isCurrent && 'current'),
      role: 'option',
      'aria-selected': selected ? 'true' : 'false',
      'data-id': entry.id,
    },
    el('span.hw', null, entry.headword),
    el(
      'span.meta',
      { title: fullAge },
      el('span.lang', null, entry.languageLabel),
      entry.sourceAppName ? el('span.app', null, entry.sourceAppName) : null,
      el('span.when', null, age),
    ),
    el('span.mean', null, entry.meaning),
    excerpt ? el('span.ex', null, highlightMarks(excerpt.text, excerpt.marks)) : null,
  );
  rowCache.set(entry.id, { entry, selected, isCurrent, minute, age, fullAge, tree });
  return tree;
}

// Rows come in blocks of ten. A block whose rows are all unchanged is handed
// back as it was, so a render walks the blocks, not every row, and the style
// sheet lets blocks out of sight skip layout.
const BLOCK = 10;
const blockCache = new Map();

// Rows have fixed heights (see the style sheet), so a block's height is known
// before it is laid out.
const ROW_HEIGHT = 71;
const SHORT_ROW_HEIGHT = 52;
const blockHeight = (entries) =>
  entries.reduce((sum, entry) => sum + (entry.contextSentence ? ROW_HEIGHT : SHORT_ROW_HEIGHT), 0) + entries.length - 1;

function rowBlocks() {
  const now = Date.now();
  const blocks = [];
  for (let start = 0; start < state.items.length; start += BLOCK) {
    const rows = state.items
      .slice(start, start + BLOCK)
      .map((entry) => rowTree(entry, state.selected.has(entry.id), entry.id === state.current, now));
    const key = `block-${start / BLOCK}`;
    const cached = blockCache.get(key);
    if (cached && cached.rows.length === rows.length && cached.rows.every((row, index) => row === rows[index])) {
      blocks.push(cached.tree);
      continue;
    }
    const height = blockHeight(state.items.slice(start, start + BLOCK));
    const tree = el('div.rows', { key, role: 'none', style: `contain-intrinsic-size: ${height}px` }, rows);
    blockCache.set(key, { rows, tree });
    blocks.push(tree);
  }
  for (let index = blocks.length; blockCache.has(`block-${index}`); index += 1) blockCache.delete(`block-${index}`);
  if (rowCache.size > state.items.length * 2 + 100) {
    const live = new Set(ids());
    for (const id of rowCache.keys()) if (!live.has(id)) rowCache.delete(id);
  }
  return blocks;
}

function listCard() {
  const blocks = rowBlocks();
  const hasRows = state.items.length > 0;
  const noMatch =
    state.loaded && !hasRows
      ? el(
          'div.nomatch',
          { key: 'nomatch' },
          el('b', null, noMatchText(state.query)),
          el('button.btn.sm', { type: 'button', onclick: showAll }, 'Show all words'),
        )
      : null;
  const count = state.selected.size;
  return el(
    'div.list-card',
    { key: 'list-card' },
    el(
      'div.list.scroll',
      {
        role: 'listbox',
        tabindex: '0',
        'aria-label': 'Saved words',
        'aria-multiselectable': 'true',
        'aria-activedescendant': state.current ? `row-${state.current}` : null,
        onmousedown: on.listPress,
        onclick: on.listClick,
        onkeydown: on.listKey,
        ref: watchList,
      },
      blocks,
      noMatch,
      el('div.sentinel', { key: 'sentinel' }, state.loading && hasRows ? el('span.pulse') : null),
    ),
    count > 1
      ? el(
          'div.actbar',
          { key: 'actbar' },
          el('span.n', null, `${count} selected`),
          el('button.btn.ghost.sm', { type: 'button', onclick: on.clearSelection }, 'Clear'),
          el('button.btn.danger.sm', { type: 'button', onclick: on.deleteSelected }, icon(icons.trash), 'Delete'),
        )
      : null,
  );
}

function keyRow(key, label, ...value) {
  return el('div.krow', { key }, el('span.k', { id: `k-${key}` }, label), el('div.kv', null, value));
}

function detailTree(entry) {
  const sourceName = sourceLine(entry);
  const tags = entry.tags ?? [];
  return el(
    'section.detail',
    { key: `detail:${entry.id}`, role: 'region', 'aria-label': `Details for ${entry.headword}` },
    el(
      'div.d-body.scroll',
      null,
      el(
        'div.e-head',
        null,
        el('span.hw', null, entry.headword),
        entry.ipa ? el('span.ipa', { title: entry.ipa }, entry.ipa) : null,
        el(
          'button.iconbtn',
          { type: 'button', title: 'Speak', 'aria-label': `Speak ${entry.headword}`, onclick: () => fire('notebook_speak', { id: entry.id }) },
          icon(icons.speaker),
        ),
        el('span.sp'),
        el(
          'button.iconbtn',
          { type: 'button', title: 'Delete', 'aria-label': `Delete ${entry.headword}`, onclick: () => deleteEntries([entry.id]) },
          icon(icons.trash),
        ),
      ),
      el(
        'div.e-meta',
        null,
        entry.pos ? el('span.chip.pos', null, entry.pos) : null,
        el('span.chip.mono', null, entry.languageLabel),
        isOtherForm(entry.lemma, entry.headword) ? el('span.e-form', null, 'form of ', el('b', null, entry.lemma)) : null,
      ),
      el('div.e-sense', null, entry.meaning),
      entry.generalMeaning ? el('div.e-general', null, entry.generalMeaning) : null,
      entry.contextSentence
        ? el(
            'div.e-context',
            null,
            highlightMarks(entry.contextSentence, entry.marks),
            entry.contextTranslation ? el('span.tr', null, entry.contextTranslation) : null,
          )
        : null,
      entry.example
        ? el('div.e-example', null, el('b', null, 'e.g.'), ' ', entry.example, entry.exampleTranslation ? ` — ${entry.exampleTranslation}` : null)
        : null,
      keyRow(
        'note',
        'Note',
        el('textarea.textarea.note-box', {
          rows: '2',
          placeholder: 'Add a note…',
          'aria-labelledby': 'k-note',
          'data-id': entry.id,
          value: entry.note ?? '',
          onblur: on.noteBlur,
          onkeydown: on.noteKey,
        }),
        el('div.saved', { 'aria-live': 'polite' }, state.noteSaved === entry.id ? 'Note saved' : ''),
      ),
      tags.length > 0 ? keyRow('tags', 'Tags', el('div.tags', null, tags.map((tag) => el('span.chip.tag', null, `#${tag}`)))) : null,
      sourceName || entry.sourceUrl
        ? keyRow(
            'source',
            'Source',
            sourceName ? el('span.src', { title: entry.sourceApp ?? null }, sourceName) : null,
            entry.sourceUrl
              ? el(
                  'button.linkish.url',
                  { type: 'button', title: entry.sourceUrl, onclick: () => fire('open_url', { url: entry.sourceUrl }) },
                  icon(icons.link),
                  el('span', null, entry.sourceUrl),
                )
              : null,
          )
        : null,
      keyRow('saved', 'Saved', fullTime(entry.createdAt)),
    ),
    el(
      'div.d-foot',
      null,
      el('button.btn.ghost.danger', { type: 'button', onclick: () => deleteEntries([entry.id]) }, icon(icons.trash), 'Delete'),
      el('span.sp'),
      entry.sourceUrl
        ? el('button.btn', { type: 'button', onclick: () => fire('open_url', { url: entry.sourceUrl }) }, icon(icons.external), 'Open source')
        : null,
    ),
  );
}

function detailPane() {
  const count = state.selected.size;
  const current = entryOf(state.current);
  if (count <= 1 && current) return detailTree(current);
  if (count > 1) {
    return el(
      'section.detail.placeholder',
      { key: 'detail:many' },
      el(
        'div.d-empty',
        null,
        el('b', null, `${count} words selected`),
        el('p', null, 'Press Delete to remove them, or Ctrl-click to change the selection.'),
        el('button.btn.danger', { type: 'button', onclick: on.deleteSelected }, icon(icons.trash), `Delete ${count} words`),
      ),
    );
  }
  return el(
    'section.detail.placeholder',
    { key: 'detail:none' },
    state.items.length > 0 ? el('div.d-empty', null, el('p', null, 'Select a word to see everything it was saved with.')) : null,
  );
}

function emptyState() {
  const gestures = state.gestures;
  const { key, tap } = gestureWords(gestures);
  const save = gestures?.saveHotkey ?? 'Ctrl+Alt+S';
  const selection = gestures?.selectionHotkey ?? 'Ctrl+Alt+G';
  return el(
    'div.nb-empty',
    { key: 'empty' },
    el(
      'div.card',
      null,
      el('div.mark', null, icon(brandGlyph(28))),
      el('h2', null, 'No words yet'),
      el('p', null, `Point at a word in any app and ${tap} `, keyCaps(key), '.'),
      el('p', null, 'When the panel opens, press ', keyCaps(save), ' to keep the word here — with the sentence you found it in.'),
      el('p.small', null, 'Can’t point at it? Select the text and press ', keyCaps(selection, { plus: true }), '.'),
    ),
  );
}

function body() {
  if (!state.loaded) return el('div.nb-loading', { key: 'loading' }, el('span.pulse'));
  if (state.empty) return emptyState();
  return el('div.split', { key: 'split' }, listCard(), detailPane());
}

function draw() {
  render(root, el('main.nb', null, header(), body()));
}

// ---------------------------------------------------------------------------
// Theme and start

function applyNotebookTheme() {
  const chosen = theme.appearance;
  applyTheme(chosen === 'light' || chosen === 'dark' ? chosen : theme.windows);
}

function onTheme(payload) {
  theme.windows = payload?.dark ? 'dark' : 'light';
  applyNotebookTheme();
}

async function start() {
  root = document.getElementById('app');
  keepFocusInPage();
  draw();
  document.addEventListener('pointerdown', onDocumentPress);
  document.addEventListener('keydown', onDocumentKey);
  addEventListener('pagehide', onPageHide);
  try {
    await Promise.all([subscribe('notebook:changed', () => loadEntries(true)), subscribe('panel:theme', onTheme)]);
  } catch (failure) {
    console.warn('notebook events unavailable', failure);
    return;
  }
  callCommand('settings_get').then(
    (view) => {
      theme.appearance = view?.settings?.appearance ?? null;
      state.gestures = view?.settings?.gestures ?? null;
      applyNotebookTheme();
      draw();
    },
    () => {},
  );
  uiReady();
  loadEntries(true);
}

if (globalThis.document?.getElementById('app')) start();
