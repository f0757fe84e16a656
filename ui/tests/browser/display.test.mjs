import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, moduleUrl } from '../support/harness.mjs';

let setup;
before(async () => {
  setup = await setUp();
});
after(() => setup.tearDown());

test('coalesce runs once per frame, and within 50 ms when frames are paused', async () => {
  const page = await openPage(setup, 'notebook', { clock: true });
  const url = await moduleUrl(page, 'display');
  await page.evaluate(async (url) => {
    const { coalesce } = await import(url);
    window.__runs = 0;
    const schedule = coalesce(() => {
      window.__runs += 1;
    });
    window.__schedule = schedule;
    window.__realFrame = window.requestAnimationFrame;
  }, url);
  const runs = () => page.evaluate(() => window.__runs);
  await page.evaluate(() => {
    for (let i = 0; i < 5; i += 1) window.__schedule();
  });
  await page.clock.runFor(20);
  assert.equal(await runs(), 1);
  await page.clock.runFor(100);
  assert.equal(await runs(), 1, 'the other trigger finds nothing pending');

  await page.evaluate(() => {
    window.requestAnimationFrame = () => 0; // a hidden window draws no frames
    window.__schedule();
    window.__schedule();
  });
  await page.clock.runFor(49);
  assert.equal(await runs(), 1);
  await page.clock.runFor(1);
  assert.equal(await runs(), 2);
});
