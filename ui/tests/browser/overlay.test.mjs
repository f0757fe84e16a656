import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, emit, payload, callsOf, clearCalls, allCalls, screenshot, settle } from '../support/harness.mjs';

let setup;
before(async () => {
  setup = await setUp();
});
after(() => setup.tearDown());

const VIEWPORT = { width: 800, height: 600 };

async function overlay(options = {}) {
  const page = await openPage(setup, 'overlay', { viewport: VIEWPORT, ...options });
  await emit(page, 'overlay:show', payload('overlay'));
  return page;
}

async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2);
  await page.mouse.move(to.x, to.y);
  await page.mouse.up();
}

test('a drag reports its rectangle, or cancels when a side is under 6 pixels', async () => {
  const page = await overlay();
  assert.equal(await page.locator('.hint').textContent(), 'Drag over what to translate · Esc to cancel');
  const cases = [
    [{ x: 100, y: 100 }, { x: 100, y: 100 }, null],
    [{ x: 100, y: 100 }, { x: 105, y: 300 }, null],
    [{ x: 100, y: 100 }, { x: 106, y: 106 }, { x: 100, y: 100, width: 6, height: 6 }],
    [{ x: 400, y: 300 }, { x: 150, y: 120 }, { x: 150, y: 120, width: 250, height: 180 }],
    [{ x: 600, y: 400 }, { x: 900, y: 700 }, { x: 600, y: 400, width: 200, height: 200 }],
  ];
  for (const [from, to, rect] of cases) {
    await clearCalls(page);
    await drag(page, from, to);
    if (rect) assert.deepEqual(await callsOf(page, 'overlay_complete'), [rect], JSON.stringify(to));
    else assert.deepEqual(await allCalls(page), ['overlay_cancel'], JSON.stringify(to));
    assert.equal(await page.locator('#app').getAttribute('class'), '', 'the page is ready for the next drag');
  }
});

test('the right button, Escape and a lost pointer cancel a drag', async () => {
  const page = await overlay();
  await clearCalls(page);
  await page.mouse.move(100, 100);
  await page.mouse.down();
  await page.mouse.move(300, 300);
  assert.equal(await page.locator('#app').getAttribute('class'), 'dragging');
  await page.mouse.down({ button: 'right' });
  assert.deepEqual(await allCalls(page), ['overlay_cancel']);
  await page.mouse.up({ button: 'right' });
  await page.mouse.up();
  assert.deepEqual(await allCalls(page), ['overlay_cancel'], 'the release after a cancel reports nothing');

  await clearCalls(page);
  await page.keyboard.press('Escape');
  assert.deepEqual(await allCalls(page), ['overlay_cancel']);

  await clearCalls(page);
  await page.mouse.move(100, 100);
  await page.mouse.down();
  await page.locator('#app').dispatchEvent('pointercancel', { pointerId: 1, isPrimary: true });
  assert.deepEqual(await allCalls(page), ['overlay_cancel']);
  await page.mouse.up();

  assert.equal(await page.evaluate(() => document.dispatchEvent(new MouseEvent('contextmenu', { cancelable: true }))), false);
});

test('a press that arrives as a move, its button held from a drag cut short, starts a drag', async () => {
  // Escape hides the window during a drag; the button goes up after that,
  // unseen, and the engine then reports the next press as a move changing
  // the main button. Plain moves start nothing.
  const cases = [
    { name: 'the main button changing', init: { button: 0, buttons: 1 }, starts: true },
    { name: 'a move with the button held', init: { button: -1, buttons: 1 }, starts: false },
    { name: 'a move with no button', init: { button: -1, buttons: 0 }, starts: false },
  ];
  for (const { name, init, starts } of cases) {
    const page = await overlay();
    await clearCalls(page);
    await page.locator('#app').evaluate((root, init) => {
      const at = (x, y, more) =>
        new PointerEvent('pointermove', { bubbles: true, pointerId: 1, clientX: x, clientY: y, ...more });
      root.dispatchEvent(at(200, 150, init));
      root.dispatchEvent(at(400, 350, { button: -1, buttons: init.buttons }));
      root.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, pointerId: 1, clientX: 400, clientY: 350 }));
    }, init);
    await settle(page);
    if (starts) assert.deepEqual(await callsOf(page, 'overlay_complete'), [{ x: 200, y: 150, width: 200, height: 200 }], name);
    else assert.deepEqual(await allCalls(page), [], name);
    await page.close();
  }
});

test('the size label reads the size and moves inside the rectangle near the right and bottom edges', async () => {
  const page = await overlay();
  const cases = [
    [{ x: 100, y: 100 }, { x: 340, y: 260 }, '240 × 160', ''],
    [{ x: 500, y: 100 }, { x: 750, y: 200 }, '250 × 100', 'inside-x'],
    [{ x: 100, y: 300 }, { x: 200, y: 580 }, '100 × 280', 'inside-y'],
    [{ x: 600, y: 400 }, { x: 790, y: 590 }, '190 × 190', 'inside-x inside-y'],
  ];
  for (const [from, to, label, classes] of cases) {
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y);
    assert.equal(await page.locator('.size').textContent(), label);
    assert.equal(await page.locator('.size').getAttribute('class'), `size${classes ? ` ${classes}` : ''}`.trim());
    await page.mouse.up();
  }
});

test('an empty hint shows no hint box, and each show takes the theme it carries', async () => {
  const page = await overlay();
  await emit(page, 'overlay:show', { dark: true, hint: '' });
  assert.equal(await page.locator('.hint').isVisible(), false);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  await emit(page, 'overlay:show', { dark: false, hint: 'Drag to select text · Esc to cancel' });
  assert.equal(await page.locator('.hint').isVisible(), true);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
});

test('screenshots of the overlay, idle and while dragging', async () => {
  const page = await overlay({ deviceScaleFactor: 1 });
  await page.evaluate(() => {
    // A stand-in for the desktop under the transparent window.
    document.body.style.background = 'linear-gradient(135deg, #d9dee8, #f4efe6)';
  });
  await screenshot(page, 'overlay-idle');
  await page.mouse.move(180, 140);
  await page.mouse.down();
  await page.mouse.move(520, 330);
  await settle(page);
  await screenshot(page, 'overlay-dragging');
  await page.mouse.up();
});
