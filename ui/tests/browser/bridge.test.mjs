import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, moduleUrl, callsOf, waitForCommand } from '../support/harness.mjs';

let setup;
before(async () => {
  setup = await setUp();
});
after(() => setup.tearDown());

// The bridge is exercised inside a real page: the notebook page loads it.
async function notebookWith(module) {
  const page = await openPage(setup, 'notebook');
  const url = await moduleUrl(page, module);
  return { page, url };
}

test('events travel through the bridge adapter: any target, the payload alone, and unsubscribing', async () => {
  const { page, url } = await notebookWith('bridge');
  const listener = await page.evaluate(() => window.__stub.listeners.find((entry) => entry.event === 'panel:theme'));
  assert.deepEqual(listener.target, { kind: 'any' });
  assert.equal(typeof listener.handler, 'number');

  const outcome = await page.evaluate(async (url) => {
    const { subscribe } = await import(url);
    const received = [];
    const off = await subscribe('test:event', (data) => received.push(data));
    window.__stub.emit('test:event', { n: 1 });
    await off();
    window.__stub.emit('test:event', { n: 2 });
    window.__stub.answer('shell:listen', [{ ok: false, value: 'not granted' }]);
    const refused = await subscribe('other:event', () => {}).then(() => 'subscribed', (reason) => reason);
    return { received, refused, listening: window.__stub.listeners.map((entry) => entry.event) };
  }, url);
  assert.deepEqual(outcome.received, [{ n: 1 }]);
  assert.equal(outcome.refused, 'not granted');
  assert.ok(!outcome.listening.includes('test:event'));
  const [unlisten] = await callsOf(page, 'shell:unlisten');
  assert.equal(unlisten.event, 'test:event');
  assert.equal(typeof unlisten.eventId, 'number');
});

test('commands resolve with their result or reject with their own value; fire only logs a failure', async () => {
  const { page, url } = await notebookWith('bridge');
  const warnings = [];
  page.on('console', (message) => {
    if (message.type() === 'warning') warnings.push(message.text());
  });
  const outcome = await page.evaluate(async (url) => {
    const { callCommand, fire } = await import(url);
    window.__stub.clear();
    window.__stub.answer('settings_get', [{ ok: true, value: { version: '0.1.0' } }, { ok: false, value: 'no settings' }]);
    window.__stub.answer('panel_save', [{ ok: false, value: 'save failed: disk full' }]);
    const first = await callCommand('settings_get');
    const second = await callCommand('settings_get').catch((reason) => ({ rejected: reason }));
    fire('panel_save');
    await new Promise((resolve) => setTimeout(resolve, 0));
    return { first, second, args: window.__stub.callsOf('settings_get') };
  }, url);
  assert.deepEqual(outcome, { first: { version: '0.1.0' }, second: { rejected: 'no settings' }, args: [{}, {}] });
  assert.ok(warnings.some((text) => text.startsWith('panel_save failed')), warnings.join('|'));
});

test('the ready handshake retries on its schedule and gives up quietly after 20 attempts', async () => {
  const failures = Array.from({ length: 30 }, () => ({ ok: false, value: 'not yet' }));
  const page = await openPage(setup, 'notebook', { clock: true, outcomes: { ui_ready: failures } });
  const warnings = [];
  page.on('console', (message) => {
    if (message.type() === 'warning') warnings.push(message.text());
  });
  const attempts = async () => (await callsOf(page, 'ui_ready')).length;
  await waitForCommand(page, 'ui_ready');
  assert.equal(await attempts(), 1);
  await page.clock.runFor(49);
  assert.equal(await attempts(), 1);
  await page.clock.runFor(1);
  assert.equal(await attempts(), 2);
  await page.clock.runFor(7250 - 50 - 1);
  assert.equal(await attempts(), 19);
  await page.clock.runFor(1);
  assert.equal(await attempts(), 20);
  await page.clock.runFor(5000);
  assert.equal(await attempts(), 20);
  assert.ok(warnings.some((text) => text.startsWith('ui_ready failed')));

  const lucky = await openPage(setup, 'notebook', { clock: true, outcomes: { ui_ready: failures.slice(0, 2) } });
  await waitForCommand(lucky, 'ui_ready');
  await lucky.clock.runFor(2000);
  assert.equal((await callsOf(lucky, 'ui_ready')).length, 3);
});

test('without the bridge a page says it cannot work instead of showing anything made up', async () => {
  const page = await openPage(setup, 'panel', { noBridge: true });
  await page.waitForSelector('#no-bridge');
  assert.equal(await page.locator('#no-bridge').getAttribute('role'), 'alert');
  assert.match(await page.locator('#no-bridge').textContent(), /works only inside Quarn/);
  const url = await moduleUrl(page, 'bridge');
  const rejected = await page.evaluate(async (url) => {
    const { callCommand, errorMessage } = await import(url);
    return callCommand('ui_ready').then(() => 'resolved', errorMessage);
  }, url);
  assert.match(rejected, /works only inside Quarn/);
  assert.equal(await page.locator('#win').innerHTML(), '');
});
