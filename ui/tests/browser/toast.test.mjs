import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, emit, payload, callsOf, screenshot, animationsDone } from '../support/harness.mjs';

let setup;
before(async () => {
  setup = await setUp();
});
after(() => setup.tearDown());

const sizes = (page) => callsOf(page, 'toast_content_size');

test('a toast shows its text and reports its size only when the size changes', async () => {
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
  await emit(page, 'toast:show', payload('toast'));
  assert.equal((await sizes(page)).length, 1, 'a bubble of the same size sends nothing');
  assert.ok(await page.locator('.toast').evaluate((node) => node === window.__bubble), 'the bubble is kept');

  await emit(page, 'toast:show', { text: 'No readable text here — try a larger area' });
  const all = await sizes(page);
  assert.equal(all.length, 2);
  assert.ok(all[1].width > first.width);

  await emit(page, 'toast:show', { text: 'A message long enough to need more than one line in a bubble that is never wider than it should be' });
  const wrapped = (await sizes(page)).at(-1);
  assert.ok(wrapped.width <= 360, `width ${wrapped.width}`);
  assert.ok(wrapped.height > first.height, 'the wrapped text is taller');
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
