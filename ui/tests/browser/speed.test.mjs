// Figures for the panel: how long an update takes to reach a painted frame, and
// how long reconciling one more follow-up turn takes. Printed, not asserted:
// timings on a shared machine vary.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, emit, payload, clone, reportFigure } from '../support/harness.mjs';

let setup;
before(async () => {
  setup = await setUp();
});
after(() => setup.tearDown());

const summary = (samples) => {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(2)} ms, p95 ${at(0.95).toFixed(2)} ms over ${samples.length}`;
};

// Plays each model in turn and measures, per update: the handler with its
// render plus the style and layout it causes, then the paint of the next frame.
async function timeUpdates(page, models, rounds) {
  return page.evaluate(
    async ([list, count]) => {
      const work = [];
      const frames = [];
      for (let round = 0; round < count; round += 1) {
        for (const model of list) {
          await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
          const start = performance.now();
          window.__stub.emit('panel:update', { model });
          document.body.getBoundingClientRect();
          const rendered = performance.now();
          const painted = await new Promise((resolve) =>
            requestAnimationFrame((frameStart) => {
              const atFrame = performance.now();
              setTimeout(() => resolve(performance.now() - atFrame), 0);
            }),
          );
          work.push(rendered - start);
          frames.push(rendered - start + painted);
        }
      }
      return { work, frames };
    },
    [models, rounds],
  );
}

test('figure: a panel update to its painted frame, for a full word card', async () => {
  const page = await openPage(setup, 'panel', { viewport: { width: 380, height: 380 } });
  const full = payload('panel-word').model;
  const streaming = clone(full);
  Object.assign(streaming.word, { ipa: null, ipaPending: true, sense: null, senseIsModel: false, general: null, showSkeletons: true, example: null, exampleTranslation: null });
  streaming.context.translation = null;
  Object.assign(streaming.footer, { streaming: true, canSave: false, deeper: false });
  await emit(page, 'panel:show', { model: streaming });

  // From the placeholders to the whole card (the largest change an update makes), and back.
  const swap = await timeUpdates(page, [full, streaming], 30);
  // A finished card re-sent with one field changed (the common streaming step).
  const nudged = clone(full);
  nudged.word.general += ' Also used for chances.';
  const step = await timeUpdates(page, [full, nudged], 30);
  const toFull = swap.frames.filter((_, index) => index % 2 === 0);
  reportFigure(`panel update to painted frame, placeholders to full word card: ${summary(toFull)}`);
  reportFigure(`panel update, render with style and layout only, placeholders to full word card: ${summary(swap.work.filter((_, index) => index % 2 === 0))}`);
  reportFigure(`panel update to painted frame, one field of a full word card changed: ${summary(step.frames)}`);
  assert.equal(await page.locator('.p-sense').count(), 1);
});

function drawerWithTurns(turnCount) {
  const model = clone(payload('panel-word').model);
  model.pinned = true;
  model.footer.deeper = false;
  const answer = (n) => [
    `**Turn ${n}**: *verpassen* is used for trains, buses and chances that slip away.`,
    'A second paragraph with a little more detail about the word and how it is used in everyday speech.',
    'Compare *vermissen*, which is to miss someone you long for.',
  ];
  Object.assign(model.drawer, {
    open: true,
    copyEnabled: true,
    canAsk: true,
    turns: Array.from({ length: turnCount }, (_, n) => ({ question: n === 0 ? null : `Question number ${n}?`, paragraphs: answer(n) })),
    question: `Question number ${turnCount}?`,
    paragraphs: answer(turnCount),
  });
  return model;
}

test('figure: reconciling a follow-up turn appended to a 20-turn drawer', async () => {
  const page = await openPage(setup, 'panel', { viewport: { width: 741, height: 520 } });
  const twenty = drawerWithTurns(20);
  const appended = drawerWithTurns(21);
  await emit(page, 'panel:show', { model: twenty });
  const samples = await page.evaluate(
    async ([before, after, rounds]) => {
      const times = [];
      for (let round = 0; round < rounds; round += 1) {
        window.__stub.emit('panel:update', { model: before });
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        const start = performance.now();
        window.__stub.emit('panel:update', { model: after });
        times.push(performance.now() - start);
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      }
      return times;
    },
    [twenty, appended, 40],
  );
  reportFigure(`drawer: reconciling a follow-up turn appended to 20 turns: ${summary(samples)}`);
  assert.equal(await page.locator('.d-turn').count(), 21);
});
