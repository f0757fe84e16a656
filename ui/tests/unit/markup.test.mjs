import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseMarkup, splitParagraphs } from '../../src/panel.js';

// Pieces written compactly: **x** for bold, *x* for italic, the rest plain.
const write = (pieces) =>
  pieces
    .map((piece) => {
      if (typeof piece === 'string') return `[${piece}]`;
      if ('italic' in piece) return `<i:${piece.italic}>`;
      return `<b:${write(piece.bold)}>`;
    })
    .join('');

test('the drawer mark-up knows bold and italic runs and nothing else', () => {
  const cases = [
    ['plain text', '[plain text]'],
    ['**word** and more', '<b:[word]>[ and more]'],
    ['a * b', '[a * b]'],
    ['**bold with *inner* word**', '<b:[bold with ]<i:inner>[ word]>'],
    ['*word without end', '[*word without end]'],
    ['** not bold**', '[** not bold**]'],
    ['**not closed **', '[**not closed **]'],
    ['****', '[****]'],
    ['a *b* c *d*', '[a ]<i:b>[ c ]<i:d>'],
    ['*b *', '[*b *]'],
    ['**two\nlines**', '<b:[two\nlines]>'],
    ['**a** **b**', '<b:[a]>[ ]<b:[b]>'],
    ['**a **b**', '<b:[a **b]>'],
    ['2 * 3 = 6, 4*5', '[2 * 3 = 6, 4*5]'],
    ['**x*', '[**x*]'],
    ['<b>tags</b> stay &amp; text', '[<b>tags</b> stay &amp; text]'],
    ['', ''],
  ];
  for (const [text, expected] of cases) assert.equal(write(parseMarkup(text)), expected, JSON.stringify(text));
});

test('a translation splits into paragraphs at blank lines, keeping single line breaks', () => {
  const cases = [
    ['One.\n \t\nTwo.\n\n\nThree.', ['One.', 'Two.', 'Three.']],
    ['Line one\nline two', ['Line one\nline two']],
    ['\n\n  \n\n', []],
    ['', []],
    ['B\n\n\nC', ['B', 'C']],
    ['  indented\n\nnext  ', ['  indented', 'next  ']],
  ];
  for (const [text, expected] of cases) assert.deepEqual(splitParagraphs(text), expected, JSON.stringify(text));
});
