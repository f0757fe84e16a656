import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, emit, payload, callsOf, screenshot, animationsDone } from '../support/harness.mjs';

let setup;
before(async () => {
  setup = await setUp();
});
after(() => setup.tearDown());

const sizes = (page) => callsOf(page, 'toast_content_size');

test('a toast shows its text and answers every message with its size, a change seen alone once', async () => {
  const page = await openPage(setup, 'toast', { viewport: { width: 400, height: 200 } });
  await emit(page, 'toast:show', payload('toast'));
  assert.equal(await page.locator('.toast').textContent(), 'Select some text first');
  assert.equal(await page.locator('.toast').getAttribute('role'), 'status');
  const [first] = await sizes(page);
  const bubble = await page.locator('.toast').boundingBox();
  assert.deepEqual(first, { width: Math.ceil(bubble.width + 20), height: Math.ceil(bubble.height + 20) });

  await page.locator('.toast').evaluate((node) => {
    window.__bubble = node;
  });
  // The program shows a message's window on its report: one of the same size is answered too.
  await emit(page, 'toast:show', payload('toast'));
  await page.waitForFunction(() => window.__stub.callsOf('toast_content_size').length === 2);
  assert.deepEqual((await sizes(page))[1], first);
  assert.ok(await page.locator('.toast').evaluate((node) => node === window.__bubble), 'the bubble is kept');

  // A size that changes with no message is reported once.
  await page.locator('.toast').evaluate((node) => {
    node.style.paddingRight = '30px';
  });
  await page.waitForFunction(() => window.__stub.callsOf('toast_content_size').length === 3);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 120)));
  const afterChange = await sizes(page);
  assert.equal(afterChange.length, 3, 'one report for the change');
  assert.equal(afterChange[2].width, first.width + 20);

  await emit(page, 'toast:show', { text: 'No readable text here — try a larger area' });
  const all = await sizes(page);
  assert.equal(all.length, 4);
  assert.ok(all[3].width > first.width);

  await emit(page, 'toast:show', { text: 'A message long enough to need more than one line in a bubble that is never wider than it should be' });
  const wrapped = (await sizes(page)).at(-1);
  assert.ok(wrapped.width <= 380, `width ${wrapped.width}`);
  assert.ok(wrapped.height > first.height, 'the wrapped text is taller');
  assert.deepEqual(page.problems, []);
});

test('a message is said to be drawn once its window shows it, the newest message only', async () => {
  const page = await openPage(setup, 'toast', { viewport: { width: 400, height: 200 } });
  const drawn = async () => (await callsOf(page, 'toast_shown')).length;
  // The window is hidden until the program has the size.
  await page.evaluate(() => {
    window.__visibility = 'hidden';
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => window.__visibility });
  });
  await emit(page, 'toast:show', payload('toast'));
  await emit(page, 'toast:show', { text: 'No readable text here' });
  assert.equal((await sizes(page)).length, 2);
  assert.equal(await drawn(), 0, 'nothing is drawn while the window is hidden');
  await page.evaluate(() => {
    window.__visibility = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await page.waitForFunction(() => window.__stub.callsOf('toast_shown').length > 0);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 120)));
  assert.equal(await drawn(), 1, 'the newest message only');
  const order = await page.evaluate(() => window.__stub.calls.map((call) => call.command));
  assert.equal(order.at(-1), 'toast_shown', 'after its size');

  // A message replacing one on the screen is drawn at once.
  await emit(page, 'toast:show', { text: 'Select some text first' });
  await page.waitForFunction(() => window.__stub.callsOf('toast_shown').length === 2);
  assert.deepEqual(page.problems, []);
});

test('the toast rises into place unless reduced motion is asked for', async () => {
  for (const [reducedMotion, animation] of [['no-preference', 'toast-rise'], ['reduce', 'none']]) {
    const page = await openPage(setup, 'toast', { reducedMotion });
    await emit(page, 'toast:show', payload('toast'));
    assert.equal(await page.locator('.toast').evaluate((node) => getComputedStyle(node).animationName), animation, reducedMotion);
    await page.context().close();
  }
});

test('screenshots of the toast in both themes', async () => {
  for (const dark of [false, true]) {
    const page = await openPage(setup, 'toast', { viewport: { width: 400, height: 120 }, deviceScaleFactor: 2 });
    await emit(page, 'panel:theme', { dark, reduceTransparency: false });
    await emit(page, 'toast:show', payload('toast'));
    const [size] = await sizes(page);
    await page.setViewportSize(size);
    await animationsDone(page);
    await screenshot(page, `toast-${dark ? 'dark' : 'light'}`);
    await page.context().close();
  }
});
