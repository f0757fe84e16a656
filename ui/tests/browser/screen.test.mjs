import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, emit, fixture, clone, callsOf, clearCalls, screenshot } from '../support/harness.mjs';

let setup;
before(async () => {
  setup = await setUp();
});
after(() => setup.tearDown());

const run = () => fixture('screen-translation');
const show = () => clone(run()[0][1]);

async function screenPage(options = {}) {
  return openPage(setup, 'screen', { viewport: { width: 480, height: 200 }, ...options });
}

async function playAll(page) {
  for (const [event, data] of run()) await emit(page, event, data);
}

const fontSizes = (page) =>
  page.locator('.text').evaluateAll((nodes) => nodes.map((node) => parseFloat(node.style.fontSize)));

test('translated blocks cover their lines and set the translation in the block, shrunk to fit', async () => {
  const page = await screenPage();
  await playAll(page);
  assert.equal(await page.locator('img.shot').getAttribute('src').then((src) => src.startsWith('data:image/png;base64,')), true);
  assert.equal(await page.locator('.block').count(), 3);
  assert.equal(await page.locator('.cover').count(), 5);
  assert.equal(await page.locator('.cover.plate').count(), 1);
  const texts = await page.locator('.text').allTextContents();
  assert.deepEqual(texts, run().slice(1, 4).map(([, data]) => data.text));

  const blocks = show().read.blocks;
  const layout = await page.locator('.text').evaluateAll((nodes) =>
    nodes.map((node) => ({
      height: node.getBoundingClientRect().height,
      width: node.scrollWidth,
      color: node.style.color,
      align: node.style.textAlign,
      lineHeight: parseFloat(node.style.lineHeight),
    })),
  );
  layout.forEach((box, index) => {
    const block = blocks[index];
    assert.ok(box.height <= Math.max(block.rect.height, block.lineHeight) + 1, `block ${index} fits its height`);
    if (block.singleLine) assert.ok(box.width <= block.rect.width + 1, `block ${index} fits its width`);
  });
  assert.equal(layout[2].color, 'rgb(255, 255, 255)', 'a block takes the ink of its first line');
  assert.equal(layout[2].align, 'center');
  const sizes = await fontSizes(page);
  sizes.forEach((size, index) => {
    const start = Math.max(9, blocks[index].lineHeight * 0.78);
    const steps = (start - size) / 0.5;
    assert.ok(size <= start && Math.abs(steps - Math.round(steps)) < 1e-6, `block ${index}: ${size} from ${start}`);
  });

  // A translation much longer than its box shrinks until it fits.
  const long = 'More and more cities are planning whole neighbourhoods in which school, work, the doctor and the weekly shop are all within a fifteen-minute walk of home.';
  await emit(page, 'screen:block', { index: 1, text: long });
  const shrunk = (await fontSizes(page))[1];
  assert.ok(shrunk < 22 * 0.78, `shrunk to ${shrunk}`);
  const box = await page.locator('.text').nth(1).evaluate((node) => ({ height: node.getBoundingClientRect().height, line: parseFloat(node.style.lineHeight) }));
  assert.ok(box.height <= 67, `height ${box.height}`);
  assert.ok(Math.abs(box.line - shrunk * 1.2) < 0.01);
  assert.deepEqual(page.problems, []);
});

test('the original can be shown and hidden again with the same fitted sizes; a late block is fitted when shown', async () => {
  const page = await screenPage();
  const [[, shown], [, first], [, second]] = run();
  await emit(page, 'screen:show', shown);
  await emit(page, 'screen:block', first);
  const before = await fontSizes(page);

  await page.keyboard.press('Space');
  assert.equal(await page.locator('.layer').isHidden(), true);
  assert.equal(await page.locator('.b.original').textContent(), 'Show translation');
  await emit(page, 'screen:block', second); // arrives while the original is shown
  await page.keyboard.press('Space');
  assert.equal(await page.locator('.layer').isVisible(), true);
  assert.equal(await page.locator('.b.original').textContent(), 'Show original');
  const after = await fontSizes(page);
  assert.equal(after[0], before[0], 'the same size as before the toggle');
  const block = shown.read.blocks[1];
  const height = await page.locator('.text').nth(1).evaluate((node) => node.getBoundingClientRect().height);
  assert.ok(height <= Math.max(block.rect.height, block.lineHeight) + 1, 'the late block was fitted');

  await page.click('.b.original');
  assert.equal(await page.locator('.layer').isHidden(), true);
});

test('single-line blocks stay on one line, right-to-left blocks run right to left, unknown blocks draw nothing', async () => {
  const page = await screenPage();
  const data = show();
  data.read.blocks[0].rightToLeft = true;
  data.read.blocks[0].alignment = 'trailing';
  await emit(page, 'screen:show', data);
  await emit(page, 'screen:block', { index: 0, text: 'مدينة\n  المسافات القصيرة' });
  await emit(page, 'screen:block', { index: 7, text: 'nowhere' });
  assert.equal(await page.locator('.block').count(), 1);
  const first = page.locator('.text').first();
  assert.equal(await first.textContent(), 'مدينة المسافات القصيرة');
  assert.equal(await first.getAttribute('class'), 'text one-line');
  assert.equal(await first.evaluate((node) => getComputedStyle(node).direction), 'rtl');
  assert.equal(await first.evaluate((node) => node.style.textAlign), 'right');
});

test('the end of the run and a failure leave a note that the next block or toggle removes', async () => {
  const page = await screenPage();
  const [[, shown], [, first]] = run();
  await emit(page, 'screen:show', shown);
  const cases = [
    ['screen:done', { translated: 0, leftOver: 3 }, 'Nothing here needed translating.'],
    ['screen:done', { translated: 5, leftOver: 2 }, 'Translated as much as one go allows — 2 more pieces need a smaller box.'],
    ['screen:done', { translated: 5, leftOver: 0 }, null],
    ['screen:failed', { error: { message: 'Couldn’t reach Quarn.', retryable: true, action: null, upgradeUrl: null } }, 'Couldn’t reach Quarn.'],
  ];
  for (const [event, data, note] of cases) {
    await page.evaluate(() => document.querySelector('.note')?.remove());
    await emit(page, event, data);
    if (note) assert.equal(await page.locator('.note').textContent(), note);
    else assert.equal(await page.locator('.note').count(), 0);
  }
  assert.equal(await page.locator('.note').count(), 1);
  await emit(page, 'screen:block', first);
  assert.equal(await page.locator('.note').count(), 0);
});

test('the bar copies and closes; Escape closes', async () => {
  const page = await screenPage();
  await playAll(page);
  await page.click('.b.copy');
  await page.click('.b.close');
  await page.keyboard.press('Escape');
  assert.deepEqual(await callsOf(page, 'screen_copy'), [{}]);
  assert.deepEqual(await callsOf(page, 'screen_close'), [{}, {}]);
  assert.equal(await page.locator('.b.close').getAttribute('aria-label'), 'Close (Esc)');
});

test('screenshots of a screen translation, the original and the translation', async () => {
  for (const dark of [false, true]) {
    const page = await screenPage({ deviceScaleFactor: 2 });
    const events = run();
    events[0][1].dark = dark;
    for (const [event, data] of events) await emit(page, event, data);
    await screenshot(page, `screen-translated-${dark ? 'dark' : 'light'}`);
    if (!dark) {
      await page.keyboard.press('Space');
      await screenshot(page, 'screen-original');
    }
    await page.context().close();
  }
});
