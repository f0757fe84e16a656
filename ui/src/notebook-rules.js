// The notebook page's texts and rules that need no page: the word count, the
// export menu's heading, a row's excerpt of its sentence, whether an entry is
// another form of its lemma, its source line, the texts of deleting, the
// language filter a new page keeps, and how clicks, keys, new pages and
// deletions change the selection of rows.

const grouped = new Intl.NumberFormat('en-GB');

export function wordCount(n) {
  return n === 1 ? '1 word' : `${grouped.format(n)} words`;
}

// A long sentence in a row starts shortly before the headword: "…" and the
// rest from a space at most 40 units before the mark (else 24 units before it).
export function contextExcerpt(sentence, marks) {
  const text = String(sentence ?? '');
  const ranges = marks ?? [];
  const start = ranges[0]?.[0];
  if (start === undefined || start <= 36) return { text, marks: ranges };
  const limit = start - 24;
  const space = text.lastIndexOf(' ', limit);
  const cut = space < 0 || space < start - 40 ? limit : space;
  const shift = cut; // "…" takes the place of the cut character
  return { text: `…${text.slice(cut + 1)}`, marks: ranges.map(([from, to]) => [from - shift, to - shift]) };
}

export function exportHeading(total, filtered) {
  if (filtered) return 'Export all saved words as';
  return total === 1 ? 'Export 1 word as' : `Export ${grouped.format(total)} words as`;
}

// Whether the detail view names the lemma: it differs from the headword other
// than in letter case.
export const isOtherForm = (lemma, headword) => Boolean(lemma) && lemma.toLowerCase() !== String(headword).toLowerCase();

// The detail view's source: the app's name (else its program) and the page title.
export const sourceLine = (entry) => [entry.sourceAppName || entry.sourceApp, entry.sourceTitle].filter(Boolean).join(' · ');

// What the list says when a search or a language matches nothing.
export const noMatchText = (query) => (query !== '' ? `No words match “${query}”` : 'No words in this language');

// The question before deleting: one entry by its headword, else the count.
export function deleteQuestion(single, count) {
  if (single) {
    return {
      title: `Delete “${single.headword}”?`,
      body: 'It is removed from your notebook, and from your other devices the next time they sync.',
      confirm: 'Delete',
      danger: true,
    };
  }
  return {
    title: `Delete ${count} words?`,
    body: 'They are removed from your notebook, and from your other devices the next time they sync.',
    confirm: 'Delete',
    danger: true,
  };
}

export const deletedText = (deleted) => (deleted === 1 ? 'Deleted 1 word' : `Deleted ${deleted} words`);

// A language filter stays while the new page still lists that language.
export const keptLanguage = (language, rows) => (language !== null && rows.some((row) => row.value === language) ? language : null);

// Selection: { selected: Set of ids (in the order they were added), anchor, current }.
function range(ids, from, to) {
  const a = ids.indexOf(from);
  const b = ids.indexOf(to);
  if (a < 0 || b < 0) return [to];
  return a <= b ? ids.slice(a, b + 1) : ids.slice(b, a + 1);
}

export const alone = (id) => ({ selected: new Set([id]), anchor: id, current: id });
const noSelection = () => ({ selected: new Set(), anchor: null, current: null });

// The selected ids in list order.
export const selectedIds = (selection, ids) => ids.filter((id) => selection.selected.has(id));

export const selectAll = (selection, ids) => ({ selected: new Set(ids), anchor: selection.anchor, current: selection.current });

// Clearing a multiple selection keeps the current row.
export const keepCurrent = (selection) => (selection.current ? alone(selection.current) : noSelection());

// After a page arrives: rows no longer listed leave the selection, and a list
// loaded afresh with no current row selects its first row.
export function keepListed(selection, ids, fresh) {
  const listed = new Set(ids);
  const kept = {
    selected: new Set([...selection.selected].filter((id) => listed.has(id))),
    anchor: listed.has(selection.anchor) ? selection.anchor : null,
    current: listed.has(selection.current) ? selection.current : null,
  };
  return fresh && kept.current === null && ids.length > 0 ? alone(ids[0]) : kept;
}

// Where the first of the deleted rows stood (0 when none is listed).
export function firstPosition(ids, targets) {
  const positions = targets.map((id) => ids.indexOf(id)).filter((at) => at >= 0);
  return positions.length > 0 ? Math.min(...positions) : 0;
}

// After a deletion the row now at that position is selected, else the last row.
export function selectionAfterDeletion(ids, position) {
  return ids.length > 0 ? alone(ids[Math.min(position, ids.length - 1)]) : noSelection();
}

// A click on a row; toggle is Ctrl (or Meta), extend is Shift.
export function clickSelection(selection, ids, id, { toggle = false, extend = false } = {}) {
  if (extend && selection.anchor !== null && ids.includes(selection.anchor)) {
    const span = range(ids, selection.anchor, id);
    const selected = toggle ? new Set([...selection.selected, ...span]) : new Set(span);
    return { selected, anchor: selection.anchor, current: id };
  }
  if (toggle) {
    const selected = new Set(selection.selected);
    if (selected.has(id)) selected.delete(id);
    else selected.add(id);
    const current = selected.has(id) ? id : ([...selected].at(-1) ?? null);
    return { selected, anchor: id, current };
  }
  return alone(id);
}

// A movement key in the list; null when the key moves nothing.
export function moveSelection(selection, ids, key, { extend = false } = {}) {
  if (ids.length === 0) return null;
  const at = selection.current === null ? -1 : ids.indexOf(selection.current);
  let target;
  if (key === 'Home') target = 0;
  else if (key === 'End') target = ids.length - 1;
  else if (at < 0) target = 0;
  else if (key === 'ArrowDown') target = Math.min(at + 1, ids.length - 1);
  else if (key === 'ArrowUp') target = Math.max(at - 1, 0);
  else return null;
  const id = ids[target];
  if (extend && selection.anchor !== null && ids.includes(selection.anchor)) {
    return { selected: new Set(range(ids, selection.anchor, id)), anchor: selection.anchor, current: id };
  }
  return alone(id);
}
