// Dates must come out the same whatever the machine's time zone.
process.env.TZ = 'Asia/Tokyo';

import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  syncLine, usageText, usagePercent, usageMeter, shortcutProblem, recorderLabel, initial, activeSection,
} from '../../src/settings-rules.js';
import { forwardButton, clampStep } from '../../src/onboarding.js';
import { serviceHost } from '../../src/forms.js';

const NOW = Date.UTC(2025, 2, 3, 10);

test('the sync line names a failure first, then waiting changes, then the last sync', () => {
  const cases = [
    [{ lastSyncedAt: NOW - 60_000, pending: 1, lastError: 'The service refused the token' }, 'failed', 'Sync failed: The service refused the token · 1 change waiting'],
    [{ lastSyncedAt: null, pending: 0, lastError: 'No network' }, 'failed', 'Sync failed: No network'],
    [{ lastSyncedAt: NOW - 60_000, pending: 3, lastError: null }, 'pending', '3 changes waiting to sync'],
    [{ lastSyncedAt: null, pending: 1, lastError: null }, 'pending', '1 change waiting to sync'],
    [{ lastSyncedAt: NOW - 5 * 60_000, pending: 0, lastError: null }, 'synced', 'Notebook synced 5 minutes ago'],
    [{ lastSyncedAt: null, pending: 0, lastError: null }, 'idle', 'Not synced yet'],
  ];
  for (const [sync, tone, text] of cases) assert.deepEqual(syncLine(sync, NOW), { tone, text });
});

test('usage reads against the monthly limit when there is one, with the reset day in UTC', () => {
  const cases = [
    [{ used: 12, limit: 0, resetsAt: null }, '12 of 0 lookups used this month'],
    [{ used: 12, limit: null, resetsAt: null }, '12 lookups this month'],
    [{ used: 1500, limit: 2000, resetsAt: '2025-03-31T23:30:00Z' }, '1,500 of 2,000 lookups used this month · resets 31 March'],
    [{ used: 3, limit: 100, resetsAt: 'next month' }, '3 of 100 lookups used this month · resets next month'],
  ];
  for (const [account, text] of cases) assert.equal(usageText(account), text);
  assert.deepEqual([usagePercent(1, 8), usagePercent(1, 3), usagePercent(412, 2000), usagePercent(2500, 2000)], [13, 33, 21, 100]);
  const meter = (used, limit) => usageMeter({ used, limit });
  assert.deepEqual([meter(12, null), meter(12, 0), meter(412, 2000), meter(2500, 2000)], [null, null, 21, 100], 'no meter without a limit to fill');
});

test('a shortcut shows the recorder\'s message first, then why the program could not register it', () => {
  const registered = { chord: 'Ctrl+Alt+G', registered: true, error: null };
  const refused = { chord: 'Ctrl+Alt+G', registered: false, error: null };
  const explained = { chord: 'Ctrl+Alt+G', registered: false, error: 'Ctrl+Alt+G is taken by another program' };
  const cases = [
    [registered, undefined, null],
    [registered, 'Hold Ctrl, Alt, Shift or Win with the key', 'Hold Ctrl, Alt, Shift or Win with the key'],
    [refused, undefined, 'Ctrl+Alt+G could not be registered — click the shortcut to record another.'],
    [explained, undefined, 'Ctrl+Alt+G is taken by another program — click the shortcut to record another.'],
    [explained, 'That key can’t be part of a shortcut', 'That key can’t be part of a shortcut'],
  ];
  for (const [status, message, problem] of cases) assert.equal(shortcutProblem(status, message), problem);
});

test('a recorder at rest is named by its caps with plus signs and its action; recording, by what to do', () => {
  assert.deepEqual(
    [
      recorderLabel('Look up a selection', 'Ctrl+Alt+G', false),
      recorderLabel('Look up a selection', '', false),
      recorderLabel('Read an area', 'Ctrl+Alt+A', true),
    ],
    [
      'Look up a selection: Ctrl+Alt+G. Change',
      'Look up a selection: Not set. Change',
      'Recording a shortcut for Read an area. Press the keys, or Esc to cancel.',
    ],
  );
});

test('a tile shows the capital first letter, a whole character even outside the basic plane, or "?"', () => {
  assert.deepEqual(['mara@example.com', 'écrit', '𝒳 viewer', '', null, undefined].map(initial), ['M', 'É', '𝒳', '?', '?', '?']);
});

test('the active section is the last one within 64 px of the top, and the last one at the end', () => {
  const tops = [['account', -400], ['gestures', -20], ['languages', 64], ['excluded', 65], ['about', null]];
  assert.equal(activeSection(tops, false), 'languages');
  assert.equal(activeSection(tops, true), 'about');
  assert.equal(activeSection([['account', 120], ['gestures', 500]], false), 'account', 'above the first section, the first');
});

test('the service host comes from the service address, else the default service', () => {
  const host = (serviceUrl) => serviceHost({ settings: { serviceUrl } });
  assert.deepEqual([host('https://staging.quarn.app/api'), host('not an address'), host(undefined)], ['staging.quarn.app', 'quarn.app', 'quarn.app']);
});

test('onboarding: the forward button by step, build and account, and steps kept within 1 to 4', () => {
  const view = (state, internalBuild = false) => ({ internalBuild, account: { state } });
  const cases = [
    [4, view('signedOut'), false, 'finish', 'Start using Quarn', false],
    [4, view('signedOut'), true, 'finish', 'Starting…', true],
    [4, null, false, 'finish', 'Start using Quarn', true],
    [2, view('signedOut', true), false, 'local', 'Continue on this computer only', false],
    [2, view('internal'), false, 'local', 'Continue on this computer only', false],
    [2, view('signedOut'), false, 'skip', 'Skip for now', false],
    [2, view('signingIn'), false, 'skip', 'Skip for now', false],
    [2, view('signedIn'), false, 'continue', 'Continue', false],
    [1, null, false, 'continue', 'Continue', true],
    [3, view('signedOut'), false, 'continue', 'Continue', false],
  ];
  for (const [step, shown, finishing, key, label, disabled] of cases) {
    const button = forwardButton(step, shown, finishing);
    assert.deepEqual([button.key, button.label, button.disabled], [key, label, disabled], `step ${step} ${label}`);
  }
  assert.equal(forwardButton(2, view('signedOut'), false).style, '', 'skipping is the plain button');
  assert.deepEqual([0, 1, 4, 5, -3, 2.7, NaN].map(clampStep), [1, 1, 4, 4, 1, 2, 1]);
});
