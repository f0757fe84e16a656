import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fitText, startFontSize, blockText, doneNote } from '../../src/screen.js';
import { spanRect, finishRect } from '../../src/overlay.js';

test('a block starts at 78% of its line height, never below 9 px', () => {
  assert.equal(startFontSize(10), 9);
  assert.ok(Math.abs(startFontSize(20) - 15.6) < 1e-9);
});

test('fitting shrinks in half-pixel steps while the text is too big, stopping once at or below 8 px', () => {
  const tried = [];
  const never = fitText(15.6, 20, (size) => {
    tried.push(size);
    return true;
  });
  assert.ok(Math.abs(never.size - 7.6) < 1e-9, `ends at ${never.size}`);
  assert.ok(Math.abs(never.lineHeight - 7.6 * 1.2) < 1e-9);
  assert.equal(tried.length, 17);

  const fitsAtOnce = fitText(12, 15, () => false);
  assert.deepEqual(fitsAtOnce, { size: 12, lineHeight: 15 });

  const fitsAt10 = fitText(12, 15, (size) => size > 10);
  assert.deepEqual(fitsAt10, { size: 10, lineHeight: 12 });

  const atNine = fitText(9, 10, () => true);
  assert.deepEqual(atNine, { size: 8, lineHeight: 8 * 1.2 });
});

test('a single-line block joins its lines with single spaces', () => {
  assert.equal(blockText('one \n  two\nthree', true), 'one two three');
  assert.equal(blockText('one\ntwo', false), 'one\ntwo');
});

test('the end of a run says when nothing was translated or pieces were left over', () => {
  assert.equal(doneNote(0, 3), 'Nothing here needed translating.');
  assert.equal(doneNote(5, 2), 'Translated as much as one go allows — 2 more pieces need a smaller box.');
  assert.equal(doneNote(5, 0), null);
});

test('the dragged rectangle spans start and pointer, clamped to the window, and needs 6 px a side', () => {
  const bounds = { width: 800, height: 600 };
  const cases = [
    [{ x: 100, y: 100 }, { x: 100, y: 100 }, { x: 100, y: 100, width: 0, height: 0 }, 'overlay_cancel'],
    [{ x: 100, y: 100 }, { x: 105, y: 300 }, { x: 100, y: 100, width: 5, height: 200 }, 'overlay_cancel'],
    [{ x: 100, y: 100 }, { x: 106, y: 106 }, { x: 100, y: 100, width: 6, height: 6 }, 'overlay_complete'],
    [{ x: 300, y: 300 }, { x: 120, y: 200 }, { x: 120, y: 200, width: 180, height: 100 }, 'overlay_complete'],
    [{ x: 700, y: 500 }, { x: 950, y: 720 }, { x: 700, y: 500, width: 100, height: 100 }, 'overlay_complete'],
    [{ x: 50, y: 50 }, { x: -40, y: -10 }, { x: 0, y: 0, width: 50, height: 50 }, 'overlay_complete'],
  ];
  for (const [start, point, rect, command] of cases) {
    const spanned = spanRect(start, point, bounds);
    assert.deepEqual(spanned, rect);
    assert.equal(finishRect(spanned).command, command);
  }
  assert.deepEqual(finishRect({ x: 10.4, y: 10.6, width: 6.5, height: 99.49 }), {
    command: 'overlay_complete',
    args: { x: 10, y: 11, width: 7, height: 99 },
  });
  assert.equal(finishRect({ x: 0, y: 0, width: 5.9, height: 100 }).command, 'overlay_cancel');
});
