import { test } from 'node:test';
import assert from 'node:assert/strict';
import { keyCaps, chordText, readChord, gestureWords, UNUSABLE_KEY, NEEDS_MODIFIER } from '../../src/keys.js';

const press = (code, mods = '', key = '') => ({
  code,
  key,
  ctrlKey: mods.includes('c'),
  altKey: mods.includes('a'),
  shiftKey: mods.includes('s'),
  metaKey: mods.includes('w'),
});

test('a key press reads as a shortcut, a held modifier, a cancel or a reason it cannot be used', () => {
  const cases = [
    [press('KeyA', 's'), { kind: 'chord', chord: 'Shift+A' }],
    [press('KeyA'), { kind: 'invalid', reason: NEEDS_MODIFIER }],
    [press('Escape', 'c', 'Escape'), { kind: 'invalid', reason: UNUSABLE_KEY }],
    [press('Escape', '', 'Escape'), { kind: 'cancel' }],
    [press('ControlLeft', 'c'), { kind: 'modifiers', held: 'Ctrl' }],
    [press('ShiftRight', 'cs'), { kind: 'modifiers', held: 'Ctrl+Shift' }],
    [press('OSLeft', 'w'), { kind: 'modifiers', held: 'Win' }],
    [press('MetaRight', ''), { kind: 'modifiers', held: '' }],
    [press('Numpad5', 'ca'), { kind: 'chord', chord: 'Ctrl+Alt+Num5' }],
    [press('ArrowRight', 'w'), { kind: 'chord', chord: 'Win+Right' }],
    [press('Digit7', 'cas'), { kind: 'chord', chord: 'Ctrl+Alt+Shift+7' }],
    [press('F24', 'a'), { kind: 'chord', chord: 'Alt+F24' }],
    [press('F25', 'a'), { kind: 'invalid', reason: UNUSABLE_KEY }],
    [press('PageDown', 'c'), { kind: 'chord', chord: 'Ctrl+PageDown' }],
    [press('PrintScreen', 'c'), { kind: 'chord', chord: 'Ctrl+PrintScreen' }],
    [press('Space', 'cw'), { kind: 'chord', chord: 'Ctrl+Win+Space' }],
    // Punctuation keys cannot be registered as global shortcuts, so they are refused here.
    [press('Semicolon', 'cs'), { kind: 'invalid', reason: UNUSABLE_KEY }],
    [press('Backquote', 'c'), { kind: 'invalid', reason: UNUSABLE_KEY }],
    [press('Slash', 'c'), { kind: 'invalid', reason: UNUSABLE_KEY }],
    [press('CapsLock', 'c'), { kind: 'invalid', reason: UNUSABLE_KEY }],
  ];
  for (const [event, expected] of cases) assert.deepEqual(readChord(event), expected, JSON.stringify(event));
  assert.equal(UNUSABLE_KEY, 'That key can\u2019t be part of a shortcut');
});

const caps = (description) =>
  description.children.map((child) =>
    typeof child === 'string' ? child : `${child.tag}.${child.props.class}:${child.children.map((c) => (typeof c === 'string' ? c : '')).join('')}`,
  );

test('a chord draws as key caps with optional plus signs and a spoken label', () => {
  const withPlus = keyCaps('Ctrl+Alt+S', { plus: true });
  assert.equal(withPlus.props.role, 'img');
  assert.equal(withPlus.props['aria-label'], 'Ctrl plus Alt plus S');
  assert.deepEqual(caps(withPlus), ['kbd.kbd:Ctrl', 'span.plus:+', 'kbd.kbd:Alt', 'span.plus:+', 'kbd.kbd:S']);
  assert.equal(withPlus.children[1].props['aria-hidden'], 'true');

  // Without plus signs the caps are parted by blanks, so the text reads as words.
  assert.deepEqual(caps(keyCaps(' Ctrl + Alt +S ')), ['kbd.kbd:Ctrl', ' ', 'kbd.kbd:Alt', ' ', 'kbd.kbd:S']);
  assert.deepEqual([chordText(' Ctrl + Alt +S '), chordText('F5'), chordText('')], ['Ctrl+Alt+S', 'F5', 'Not set']);
  assert.equal(keyCaps('Ctrl+K', { size: 'md', onAccent: true }).props.class, 'caps md on-accent');
  assert.equal(keyCaps('Ctrl+K').props.class, 'caps');

  const empty = keyCaps('');
  assert.deepEqual(caps(empty), ['span.none:Not set']);
});

test('the gesture words follow the trigger key and the tap mode', () => {
  assert.deepEqual(gestureWords({ triggerKey: 'rightCtrl', tapMode: 'double' }), {
    key: 'Right Ctrl',
    tap: 'double-tap',
    heading: 'Point at a word. Double-tap Right Ctrl.',
  });
  assert.deepEqual(gestureWords({ triggerKey: 'ctrl', tapMode: 'single' }), { key: 'Ctrl', tap: 'tap', heading: 'Point at a word. Tap Ctrl.' });
  assert.deepEqual(gestureWords(null), { key: 'Ctrl', tap: 'tap', heading: 'Point at a word. Tap Ctrl.' });
});
