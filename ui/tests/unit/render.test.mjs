import { test } from 'node:test';
import assert from 'node:assert/strict';
import { el, cx, highlightMarks, isDescription } from '../../src/render.js';

const shape = (node) =>
  typeof node === 'string' ? node : { tag: node.tag, props: node.props, children: node.children.map(shape) };

test('el reads the tag and classes of a selector and merges the class prop after them', () => {
  assert.deepEqual(shape(el('')), { tag: 'div', props: {}, children: [] });
  assert.deepEqual(shape(el('.card')), { tag: 'div', props: { class: 'card' }, children: [] });
  assert.equal(el('button.btn.sm', { class: 'primary' }).props.class, 'btn sm primary');
  assert.equal(el('button.btn', { class: '' }).props.class, 'btn');
  assert.deepEqual(el('span', { class: 'plain' }).props, { class: 'plain' });
});

test('el flattens children at any depth, drops null, undefined and false, and writes other values as text', () => {
  const child = el('b', null, 'x');
  const node = el('p', null, null, [false, ['a', [undefined, 0]]], true, '', child, 12.5);
  assert.deepEqual(node.children.map(shape), ['a', '0', 'true', '', shape(child), '12.5']);
  assert.ok(isDescription(node.children[4]));
  assert.ok(!isDescription({ tag: 'div', props: {}, children: [] }), 'a look-alike object is not a description');
});

test('cx joins the truthy values', () => {
  assert.equal(cx('a', false, null, undefined, 0, '', 'b', 'c d'), 'a b c d');
  assert.equal(cx(), '');
});

test('highlightMarks takes ranges in order of start and skips overlapping, empty and out-of-range ones', () => {
  const cases = [
    ['abcdef', [[3, 4], [1, 2], [1, 3], [5, 9]], ['a', '<b>', 'c', '<d>', 'ef']],
    ['abc', [], ['abc']],
    ['abc', [[0, 3]], ['<abc>']],
    ['abc', [[-1, 2], [2, 2], [3, 2]], ['abc']],
    ['', [[0, 0]], []],
    // UTF-16 code units: the emoji takes two.
    ['a😀b', [[1, 3]], ['a', '<😀>', 'b']],
  ];
  for (const [text, ranges, expected] of cases) {
    const out = highlightMarks(text, ranges).map((piece) =>
      typeof piece === 'string' ? piece : `<${piece.children.join('')}>`,
    );
    assert.deepEqual(out, expected, `${text} ${JSON.stringify(ranges)}`);
  }
  const mark = highlightMarks('abc', [[1, 2]])[1];
  assert.equal(mark.tag, 'mark');
  assert.equal(mark.props.key, undefined, 'marks render positionally');
});
