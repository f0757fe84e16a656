import { test } from 'node:test';
import assert from 'node:assert/strict';
import { errorMessage, uiReadyDelay, UI_READY_ATTEMPTS } from '../../src/bridge.js';

test('errorMessage turns any rejection into a text for the user', () => {
  const cases = [
    ['Only https links open from Quarn.', 'Only https links open from Quarn.'],
    [new Error('boom'), 'boom'],
    [{ message: 'from an object' }, 'from an object'],
    [{ message: 42 }, 'Something went wrong'],
    [null, 'Something went wrong'],
    [undefined, 'Something went wrong'],
    [7, 'Something went wrong'],
  ];
  for (const [value, expected] of cases) assert.equal(errorMessage(value), expected);
});

test('the ready handshake waits 50 ms more after each failure, at most 500 ms, 7,250 ms over 20 attempts', () => {
  const waits = Array.from({ length: UI_READY_ATTEMPTS - 1 }, (_, index) => uiReadyDelay(index + 1));
  assert.deepEqual(waits.slice(0, 10), [50, 100, 150, 200, 250, 300, 350, 400, 450, 500]);
  assert.ok(waits.slice(9).every((wait) => wait === 500));
  assert.equal(waits.reduce((sum, wait) => sum + wait, 0), 7250);
});
