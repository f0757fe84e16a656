// Figures for the notebook: rendering a page of 50 entries, appending a page to
// a long list, and the frames of scrolling through 2,000 loaded entries.
// Printed, not asserted: timings on a shared machine vary.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, answer, reportFigure } from '../support/harness.mjs';
import { installNotebookFake } from '../support/native-fakes.mjs';

let setup;
before(async () => {
  setup = await setUp();
});
after(() => setup.tearDown());

const FIXTURE = answer('notebook-page', 'notebook_list').items;

const entries = (n) =>
  Array.from({ length: n }, (_, index) => ({
    ...structuredClone(FIXTURE[index % FIXTURE.length]),
    id: `00000000-0000-4000-8000-${String(index).padStart(12, '0')}`,
    createdAt: Date.UTC(2025, 2, 3, 10) - index * 60_000,
  }));

// A row of plain mark-up with as much text as a notebook row, for comparison.
const PLAIN_ROW =
  '<div style="padding: 8px 10px; font: 13px Inter, sans-serif"><b>hedging ROUND</b><span style="float: right; font-size: 11px">EN → 中文 · Microsoft Edge · 48m</span>' +
  '<div style="white-space: nowrap; overflow: hidden; text-overflow: ellipsis">avoiding a clear answer so as not to commit to anything</div>' +
  '<div style="white-space: nowrap; overflow: hidden; text-overflow: ellipsis">…line, the spokesperson kept <mark>hedging</mark> when asked about the layoffs</div></div>';

const summary = (samples) => {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(2)} ms, p95 ${at(0.95).toFixed(2)} ms over ${samples.length}`;
};

// Releases the held list reply and measures its handling with the render it
// causes and the style and layout that follow, then the paint of the next
// frame. The reply reaches the page through a few promise steps, all run
// before the microtask queue drains, so no frame of the browser falls between.
function timeHeldReply(page) {
  return page.evaluate(async () => {
    const firstRow = document.querySelector('.row');
    const rows = document.querySelectorAll('.row').length;
    const start = performance.now();
    window.__notebook.release(0);
    for (let hop = 0; hop < 40; hop += 1) await Promise.resolve();
    document.body.getBoundingClientRect();
    const rendered = performance.now();
    if (document.querySelector('.row') === firstRow && document.querySelectorAll('.row').length === rows) {
      throw new Error('the reply was not rendered within the measured time');
    }
    const painted = await new Promise((resolve) =>
      requestAnimationFrame(() => {
        const atFrame = performance.now();
        setTimeout(() => resolve(performance.now() - atFrame), 0);
      }),
    );
    return { work: rendered - start, frame: rendered - start + painted };
  });
}

// Scrolls a list to its end by one step in every animation frame.
async function scrollFrames(list) {
  list.scrollTop = 0;
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const step = Math.ceil(list.scrollHeight / 500);
  const gaps = [];
  const work = [];
  let last = null;
  await new Promise((resolve) => {
    const tick = (frameStart) => {
      if (last !== null) gaps.push(frameStart - last);
      last = frameStart;
      const start = performance.now();
      list.scrollTop += step;
      list.lastElementChild.getBoundingClientRect();
      work.push(performance.now() - start);
      if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) resolve();
      else requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  return { gaps, work, rows: list.querySelectorAll('.row').length };
}

const heldCalls = (page, count) => page.waitForFunction((n) => window.__notebook.held.length >= n, count);

test('figure: the notebook rendering a page of 50 entries, and appending the 40th page to 1,950 loaded', async () => {
  const page = await openPage(setup, 'notebook', { viewport: { width: 900, height: 640 }, init: [[installNotebookFake, entries(2000)]] });
  await page.waitForSelector('.row');

  // Two language pairs with no entry in common: every reply replaces all 50 rows.
  await page.evaluate(() => {
    window.__notebook.hold = true;
  });
  const fresh = [];
  for (let round = 0; round < 24; round += 1) {
    await page.selectOption('.lang', round % 2 === 0 ? 'de→en' : 'ja→en');
    await heldCalls(page, 1);
    fresh.push(await timeHeldReply(page));
  }
  await page.selectOption('.lang', '');
  await heldCalls(page, 1);
  await page.evaluate(() => {
    window.__notebook.hold = false;
    window.__notebook.release(0);
  });
  await page.waitForFunction(() => document.querySelectorAll('.row').length === 50);

  const scrollToEnd = () => page.locator('.list').evaluate((node) => {
    node.scrollTop = node.scrollHeight;
  });
  for (let loaded = 50; loaded < 1750; loaded += 50) {
    await scrollToEnd();
    await page.waitForFunction((count) => document.querySelectorAll('.row').length === count, loaded + 50);
  }
  // The last five pages are timed as they are appended, the 40th onto 1,950 entries.
  await page.evaluate(() => {
    window.__notebook.hold = true;
  });
  const appended = [];
  for (let loaded = 1750; loaded < 2000; loaded += 50) {
    await scrollToEnd();
    await heldCalls(page, 1);
    appended.push(await timeHeldReply(page));
    await page.waitForFunction((count) => document.querySelectorAll('.row').length === count, loaded + 50);
  }

  // What the machine itself needs for 50 rows of as much text, written as plain mark-up into a blank page.
  const blank = await setup.browser.newPage({ viewport: { width: 900, height: 640 } });
  const plainBuilds = await blank.evaluate((markup) => {
    document.body.innerHTML = '<div id="list" style="width: 330px; height: 560px; overflow-y: auto"></div>';
    const list = document.getElementById('list');
    const times = [];
    for (let round = 0; round < 24; round += 1) {
      const start = performance.now();
      list.innerHTML = markup.replaceAll('ROUND', String(round));
      document.body.getBoundingClientRect();
      times.push(performance.now() - start);
    }
    return times;
  }, PLAIN_ROW.repeat(50));
  await blank.close();

  reportFigure(`notebook: a page of 50 entries replacing the list, reply to rendered and laid out: ${summary(fresh.map((sample) => sample.work))} (50 plain rows of as much text written as mark-up into a blank page on the same machine: ${summary(plainBuilds)})`);
  reportFigure(`notebook: a page of 50 entries replacing the list, reply to painted frame: ${summary(fresh.map((sample) => sample.frame))}`);
  reportFigure(`notebook: the 36th to 40th page appended to 1,750 to 1,950 entries, reply to rendered and laid out: ${summary(appended.map((sample) => sample.work))}`);
  reportFigure(`notebook: the 36th to 40th page appended to 1,750 to 1,950 entries, reply to painted frame: ${summary(appended.map((sample) => sample.frame))}`);

  // Scrolling through the 2,000 loaded entries by one step in every animation
  // frame: the time between frames, and the scroll with its layout in each.
  const frames = await page.locator('.list').evaluate(scrollFrames);
  // The same scroll over 2,000 plain rows with as much text shows what the
  // machine itself allows: most of a frame's time goes to drawing the text.
  const plain = await setup.browser.newPage({ viewport: { width: 900, height: 640 } });
  await plain.setContent(`<div id="list" style="width: 330px; height: 560px; overflow-y: auto">${PLAIN_ROW.repeat(2000)}</div>`);
  const baseline = await plain.locator('#list').evaluate(scrollFrames);
  await plain.close();
  const late = (gaps) => `${gaps.filter((gap) => gap > 17.5).length} of ${gaps.length} frames later than 17.5 ms`;
  reportFigure(`notebook: scrolling through ${frames.rows} loaded entries, time between frames: ${summary(frames.gaps)}; ${late(frames.gaps)} (2,000 plain rows of as much text on the same machine: ${summary(baseline.gaps)}; ${late(baseline.gaps)})`);
  reportFigure(`notebook: scrolling through ${frames.rows} loaded entries, the scroll with its style and layout in each frame: ${summary(frames.work)}`);
  assert.equal(frames.rows, 2000);
  assert.deepEqual(page.problems, []);
});
