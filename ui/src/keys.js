// Shortcuts on the page: drawing a chord as key caps, reading a key press as
// a chord while the user records a shortcut, and the gesture's key and tap as
// words.

import { el, cx } from './render.js';

const chordPieces = (chord) =>
  String(chord ?? '')
    .split('+')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');

// A chord as the key caps with plus signs show it: "Ctrl+Alt+S", or "Not set".
export function chordText(chord) {
  const pieces = chordPieces(chord);
  return pieces.length === 0 ? 'Not set' : pieces.join('+');
}

// A chord text ("Ctrl+Alt+S") as a row of key caps. Caps without plus signs
// are parted by blanks, which take no room between them but keep the
// document's text in words ("Ctrl Alt S").
export function keyCaps(chord, options = {}) {
  const pieces = chordPieces(chord);
  const className = cx('caps', options.size === 'md' && 'md', options.onAccent && 'on-accent');
  if (pieces.length === 0) {
    return el('span', { class: className, role: 'img', 'aria-label': 'Not set' }, el('span.none', null, 'Not set'));
  }
  const children = [];
  pieces.forEach((piece, index) => {
    if (index > 0) children.push(options.plus ? el('span.plus', { 'aria-hidden': 'true' }, '+') : ' ');
    children.push(el('kbd.kbd', null, piece));
  });
  return el('span', { class: className, role: 'img', 'aria-label': pieces.join(' plus ') }, children);
}

// The words of the gesture settings: the key, the tap in lower case, and the
// heading the pages show ("Point at a word. Double-tap Right Ctrl.").
export function gestureWords(gestures) {
  const key = gestures?.triggerKey === 'rightCtrl' ? 'Right Ctrl' : 'Ctrl';
  const tap = gestures?.tapMode === 'double' ? 'double-tap' : 'tap';
  return { key, tap, heading: `Point at a word. ${tap.charAt(0).toUpperCase()}${tap.slice(1)} ${key}.` };
}

const MODIFIER_CODES = new Set([
  'ControlLeft', 'ControlRight', 'AltLeft', 'AltRight', 'ShiftLeft', 'ShiftRight',
  'MetaLeft', 'MetaRight', 'OSLeft', 'OSRight',
]);

// Named keys that the program can register as the key of a global shortcut.
// Punctuation keys are left out on purpose: the shortcut registration has no
// name for them, so a chord such as Ctrl+Shift+; could be recorded but never
// work.
const NAMED_KEYS = new Map([
  ['Space', 'Space'], ['Enter', 'Enter'], ['Tab', 'Tab'],
  ['Insert', 'Insert'], ['Delete', 'Delete'], ['Home', 'Home'], ['End', 'End'],
  ['PageUp', 'PageUp'], ['PageDown', 'PageDown'],
  ['ArrowUp', 'Up'], ['ArrowDown', 'Down'], ['ArrowLeft', 'Left'], ['ArrowRight', 'Right'],
  ['Pause', 'Pause'], ['PrintScreen', 'PrintScreen'],
]);

export const UNUSABLE_KEY = 'That key can’t be part of a shortcut';
export const NEEDS_MODIFIER = 'Hold Ctrl, Alt, Shift or Win with the key';

// The name of a physical key, or null.
export function keyName(code) {
  const value = String(code ?? '');
  let match;
  if ((match = /^Key([A-Z])$/.exec(value))) return match[1];
  if ((match = /^Digit([0-9])$/.exec(value))) return match[1];
  if ((match = /^Numpad([0-9])$/.exec(value))) return `Num${match[1]}`;
  if ((match = /^F([1-9]|1[0-9]|2[0-4])$/.exec(value))) return `F${match[1]}`;
  return NAMED_KEYS.get(value) ?? null;
}

const heldList = (event) =>
  [event.ctrlKey && 'Ctrl', event.altKey && 'Alt', event.shiftKey && 'Shift', event.metaKey && 'Win'].filter(Boolean);

// The modifiers a key event holds, in chord order: "Ctrl+Shift", or "".
export const heldModifiers = (event) => heldList(event).join('+');

// A key press read as a shortcut: cancel, modifiers (still choosing), invalid or chord.
export function readChord(event) {
  const held = heldList(event);
  const isEscape = event.code === 'Escape' || event.key === 'Escape';
  if (isEscape && held.length === 0) return { kind: 'cancel' };
  if (MODIFIER_CODES.has(event.code)) return { kind: 'modifiers', held: held.join('+') };
  const name = isEscape ? null : keyName(event.code);
  if (name === null) return { kind: 'invalid', reason: UNUSABLE_KEY };
  if (held.length === 0) return { kind: 'invalid', reason: NEEDS_MODIFIER };
  return { kind: 'chord', chord: [...held, name].join('+') };
}
