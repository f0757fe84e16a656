import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, emit, payload, clone, callsOf, clearCalls, allCalls, settle, screenshot, headRow, animationsDone } from '../support/harness.mjs';

let setup;
before(async () => {
  setup = await setUp();
});
after(() => setup.tearDown());

const wordModel = () => clone(payload('panel-word').model);
const sentenceModel = () => clone(payload('panel-sentence').model);
const errorModel = () => clone(payload('panel-error').model);
const saveFailedModel = () => clone(payload('panel-save-failed').model);

async function panelWith(model, options = {}) {
  const page = await openPage(setup, 'panel', { viewport: { width: 380, height: 380 }, ...options });
  await emit(page, 'panel:show', { model });
  return page;
}

const text = (page, selector) => page.locator(selector).first().textContent();
const count = (page, selector) => page.locator(selector).count();
const attr = (page, selector, name) => page.locator(selector).first().getAttribute(name);

test('a word card shows every part of the answer and its sentence, with the headword highlighted', async () => {
  const page = await panelWith(wordModel());
  assert.equal(await text(page, '.p-head .hw'), 'verpasst');
  assert.equal(await text(page, '.p-head .ipa'), '/fɛɐ̯ˈpast/');
  assert.equal(await text(page, '.p-meta .chip.pos'), 'verb');
  assert.equal(await text(page, '.p-form'), 'form of verpassen');
  assert.equal(await attr(page, '.p-sense', 'title'), 'Written by the model for this sentence');
  assert.equal(await text(page, '.p-sense .spark'), '✦');
  assert.match(await text(page, '.p-sense'), /she did not catch the first train/);
  assert.match(await text(page, '.p-general'), /^To fail to catch/);
  assert.equal(
    await text(page, '.p-example'),
    "e.g. Beeil dich, sonst verpassen wir den Anfang des Films! — Hurry up, or we'll miss the start of the film!",
  );
  assert.equal(await text(page, '.p-label'), 'In this sentence');
  assert.equal(await text(page, '.p-context mark'), 'verpasst');
  assert.equal(await text(page, '.p-context .tr'), 'She overslept and missed the first train to Berlin.');
  assert.equal(await attr(page, '.panel', 'aria-label'), 'Quarn — verpasst');
  assert.equal(await attr(page, '.chip.flip', 'aria-label'), 'DE → EN. Switch to 中文（简体） — your second answer language');
  assert.equal(await attr(page, '.btn.save', 'title'), 'Save to notebook (Ctrl+Alt+S)');
  assert.equal(await attr(page, '.btn.save .caps', 'class'), 'caps on-accent');
  assert.equal(await attr(page, '[key], .foot .icon-only', 'aria-label'), 'Copy meaning');
  assert.equal(await page.locator('#status').innerText(), 'verpasst: missed — here: she did not catch the first train because she overslept');
  assert.deepEqual(await callsOf(page, 'panel_content_size').then((sizes) => sizes.length), 1);
  assert.deepEqual(page.problems, []);
});

test('every control of the main column sends its command', async () => {
  const model = wordModel();
  const page = await panelWith(model);
  const cases = [
    ['.p-head [aria-label="Speak"]', 'panel_speak', {}],
    ['.p-head [aria-label="Pin"]', 'panel_pin', { pinned: true }],
    ['.p-head [aria-label="Close (Esc)"]', 'panel_close', {}],
    ['.chip.flip', 'panel_flip_language', {}],
    ['.btn.save', 'panel_save', {}],
    ['.foot [aria-label="Copy meaning"]', 'panel_copy', {}],
    ['.foot button:has-text("Deeper")', 'panel_open_drawer', {}],
  ];
  for (const [selector, command, args] of cases) {
    await clearCalls(page);
    await page.click(selector);
    assert.deepEqual(await callsOf(page, command), [args], selector);
  }

  const pinned = { ...model, pinned: true };
  await emit(page, 'panel:update', { model: pinned });
  assert.equal(await count(page, '.grab'), 1);
  assert.equal(await attr(page, '[aria-label="Unpin"]', 'aria-pressed'), 'true');
  await clearCalls(page);
  await page.click('[aria-label="Unpin"]');
  assert.deepEqual(await callsOf(page, 'panel_pin'), [{ pinned: false }]);

  const withButton = clone(model);
  withButton.context.translation = null;
  withButton.context.explainButton = true;
  await emit(page, 'panel:update', { model: withButton });
  assert.equal(await count(page, '.p-context .tr'), 0);
  await clearCalls(page);
  await page.click('text=Explain this sentence');
  assert.deepEqual(await callsOf(page, 'panel_explain_sentence'), [{}]);
});

test('updates of an older lookup are ignored, of the same or a newer one applied, and hide empties the page', async () => {
  const model = wordModel();
  const page = await panelWith(model);
  await emit(page, 'panel:update', { model: { ...model, lookupId: 6, word: { ...model.word, headword: 'older' } } });
  assert.equal(await text(page, '.hw'), 'verpasst');
  await emit(page, 'panel:update', { model: { ...model, word: { ...model.word, headword: 'same id' } } });
  assert.equal(await text(page, '.hw'), 'same id');
  await emit(page, 'panel:update', { model: { ...model, lookupId: 8, word: { ...model.word, headword: 'newer' } } });
  assert.equal(await text(page, '.hw'), 'newer');

  await emit(page, 'panel:hide', {});
  assert.equal(await page.locator('#win').innerHTML(), '');
  assert.equal(await page.locator('#status').innerText(), '');

  // An update while nothing is shown opens the panel, without the entry animation.
  await emit(page, 'panel:update', { model: { ...model, lookupId: 3 } });
  assert.equal(await text(page, '.hw'), 'verpasst');
  assert.equal(await page.locator('.panel').evaluate((node) => node.classList.contains('appear')), false);
});

test('the warm-up after load leaves the page as it found it and sends nothing', async () => {
  const page = await openPage(setup, 'panel');
  await settle(page);
  assert.deepEqual(
    await page.evaluate(() => [...document.body.children].map((node) => node.id)),
    ['win', 'status'],
  );
  assert.equal(await page.locator('#win').innerHTML(), '');
  assert.equal(await page.locator('#status').innerText(), '');
  assert.deepEqual(await allCalls(page), ['ui_ready']);
  assert.deepEqual(page.problems, []);
  // The first panel after it is measured like any other.
  await emit(page, 'panel:show', { model: wordModel() });
  assert.equal((await callsOf(page, 'panel_content_size')).length, 1);
});

test('a panel starts at the top with its entry playing, whether drawn afresh or over another', async () => {
  const page = await openPage(setup, 'panel', { viewport: { width: 380, height: 200 } });
  await page.evaluate(() => {
    window.entries = 0;
    document.addEventListener('animationstart', (event) => {
      if (event.animationName === 'panel-appear') window.entries += 1;
    });
  });
  const entries = () => page.evaluate(() => window.entries);
  const scrolled = () => page.locator('.body').evaluate((node) => node.scrollTop);
  await emit(page, 'panel:show', { model: wordModel() });
  await animationsDone(page);
  assert.equal(await entries(), 1, 'a fresh panel enters');

  // The window is shorter than the card: scroll it down, then show the next lookup over it.
  await page.locator('.body').evaluate((node) => node.scrollTo(0, node.scrollHeight));
  assert.ok((await scrolled()) > 0);
  await emit(page, 'panel:show', { model: { ...wordModel(), lookupId: 2 } });
  assert.equal(await scrolled(), 0);
  await animationsDone(page);
  assert.equal(await entries(), 2, 'the entry plays again');
});

test('a field that arrives while the panel enters comes in with it; one drawn with the panel or arriving later fades in', async () => {
  const streaming = wordModel();
  Object.assign(streaming.word, { sense: null, general: null, example: null, exampleTranslation: null, showSkeletons: true });
  Object.assign(streaming.footer, { streaming: true, canSave: false, deeper: false });
  const page = await openPage(setup, 'panel', { viewport: { width: 380, height: 380 } });
  // Long animations, so that none ends between the steps on a busy machine.
  await page.addStyleTag({ content: '.panel.appear, .enter { animation-duration: 60s !important; }' });
  await emit(page, 'panel:show', { model: streaming });
  const withSense = clone(streaming);
  Object.assign(withSense.word, { sense: 'missed', showSkeletons: false });
  await emit(page, 'panel:update', { model: withSense });
  assert.equal(await attr(page, '.panel', 'class'), 'panel is-word appear');
  assert.equal(await attr(page, '.p-context .tr', 'class'), 'tr enter', 'a field drawn with the panel fades in');
  assert.equal(await attr(page, '.p-sense', 'class'), 'p-sense sel');

  // The entry ends; the update after it comes once the page has heard so.
  await page.evaluate(
    () =>
      new Promise((resolve) => {
        const panel = document.querySelector('.panel');
        panel.addEventListener('animationend', (event) => event.target === panel && setTimeout(resolve, 0));
        for (const animation of document.getAnimations()) {
          if (Number.isFinite(animation.effect?.getComputedTiming().endTime)) animation.finish();
        }
      }),
  );
  const withGeneral = clone(withSense);
  withGeneral.word.general = 'To fail to catch';
  await emit(page, 'panel:update', { model: withGeneral });
  assert.equal(await attr(page, '.panel', 'class'), 'panel is-word');
  assert.equal(await attr(page, '.p-general', 'class'), 'p-general sel enter');
  assert.equal(await attr(page, '.p-sense', 'class'), 'p-sense sel');
});

test('the content height is reported once per change, and again after every show', async () => {
  const model = wordModel();
  const page = await panelWith(model);
  const heights = () => callsOf(page, 'panel_content_size').then((calls) => calls.map((call) => call.height));
  const [first] = await heights();
  assert.ok(Number.isInteger(first) && first > 200, `height ${first}`);

  await emit(page, 'panel:update', { model: clone(model) });
  assert.deepEqual(await heights(), [first], 'an unchanged height sends nothing');

  await emit(page, 'panel:show', { model: { ...clone(model), lookupId: 20 } });
  assert.deepEqual(await heights(), [first, first], 'a new panel reports even an equal height');

  const shorter = clone(model);
  shorter.lookupId = 20;
  shorter.word.example = null;
  shorter.word.general = null;
  await emit(page, 'panel:update', { model: shorter });
  const all = await heights();
  assert.equal(all.length, 3);
  assert.ok(all[2] < first);

  // The report matches what the content really needs: with the window at that
  // height nothing is left to scroll.
  await page.setViewportSize({ width: 380, height: all[2] });
  await settle(page);
  const overflow = await page.locator('.body').evaluate((node) => node.scrollHeight - node.clientHeight);
  assert.ok(overflow <= 1, `overflow ${overflow}`);
  assert.equal(await page.locator('.body').getAttribute('class'), 'body scroll');

  // In a window shorter than the content the body scrolls and fades out while more lies below.
  await page.setViewportSize({ width: 380, height: 160 });
  await settle(page);
  await emit(page, 'panel:update', { model: clone(shorter) });
  assert.equal(await page.locator('.body').getAttribute('class'), 'body scroll fade-bottom');
  await page.locator('.body').evaluate((node) => node.scrollTo(0, node.scrollHeight));
  await settle(page);
  assert.equal(await page.locator('.body').getAttribute('class'), 'body scroll');
});

test('while the answer streams, the pronunciation and sense stand as placeholders and nothing is announced', async () => {
  const streaming = wordModel();
  Object.assign(streaming.word, { ipa: null, ipaPending: true, sense: null, senseIsModel: false, general: null, showSkeletons: true, example: null, exampleTranslation: null });
  Object.assign(streaming.footer, { streaming: true, canSave: false, deeper: false });
  const page = await panelWith(streaming);
  assert.equal(await count(page, '.ipa-skel'), 1);
  assert.equal(await page.locator('.skelset .skel').count(), 2);
  assert.equal(await attr(page, '.body-inner', 'aria-busy'), 'true');
  assert.equal(await attr(page, '.stream', 'aria-label'), 'Answering');
  assert.equal(await page.locator('#status').innerText(), '');

  const noIpa = clone(streaming);
  noIpa.word.ipaPending = false;
  await emit(page, 'panel:update', { model: noIpa });
  assert.equal(await count(page, '.ipa-skel, .ipa'), 0);

  // The sense arrives: its node appears once and keeps its identity while the rest streams in.
  const withSense = clone(noIpa);
  Object.assign(withSense.word, { sense: 'missed', senseIsModel: true, showSkeletons: false });
  await emit(page, 'panel:update', { model: withSense });
  await page.locator('.p-sense').evaluate((node) => {
    window.__senseNode = node;
  });
  const finished = wordModel();
  finished.word.sense = 'missed';
  await emit(page, 'panel:update', { model: finished });
  assert.ok(await page.locator('.p-sense').evaluate((node) => node === window.__senseNode));
  assert.equal(await page.locator('#status').innerText(), 'verpasst: missed');

  // Re-rendering the same finished answer announces nothing new; a flip does.
  await page.locator('#status').evaluate((node) => {
    node.textContent = 'marker';
  });
  await emit(page, 'panel:update', { model: clone(finished) });
  assert.equal(await page.locator('#status').innerText(), 'marker');
  await emit(page, 'panel:update', { model: { ...clone(finished), lookupId: 8, directionLabel: 'DE → 中文', word: { ...finished.word, sense: '错过' } } });
  assert.equal(await page.locator('#status').innerText(), 'verpasst: 错过');
});

test('the sentence view splits the translation into paragraphs and lists key terms that can be saved', async () => {
  const model = sentenceModel();
  model.sentence.translation = '第一段。\n第一段第二行。\n \t\n第二段。\n\n\n第三段。';
  model.sentence.caret = true;
  model.footer.streaming = true;
  const page = await panelWith(model);
  assert.equal(await text(page, '.p-top .chip.pos'), 'sentence');
  assert.equal(await count(page, '.p-trans p'), 3);
  assert.equal(await page.locator('.p-trans p').first().innerText(), '第一段。\n第一段第二行。', 'a single line break stays');
  assert.equal(await count(page, '.p-trans p:last-child .caret'), 1);
  assert.equal(await count(page, '.caret'), 1);
  assert.equal(await attr(page, '.panel', 'aria-label'), 'Quarn — sentence');
  assert.equal(await text(page, '.p-src'), model.sentence.original);

  const saved = page.locator('.term').nth(0).locator('button');
  assert.equal(await saved.isDisabled(), true);
  assert.equal(await saved.getAttribute('title'), 'Saved to notebook');
  assert.equal(await saved.getAttribute('aria-label'), 'urban green spaces saved to notebook');
  assert.equal(await saved.getAttribute('class'), 'iconbtn sm on');
  const ink = (locator) => locator.locator('svg').evaluate((node) => getComputedStyle(node).stroke);
  const accent = await page.evaluate(() => {
    const probe = document.body.appendChild(document.createElement('i'));
    probe.style.color = 'var(--accent)';
    const color = getComputedStyle(probe).color;
    probe.remove();
    return color;
  });
  assert.equal(await ink(saved), accent, 'a saved term shows its check in the accent colour');
  const unsaved = page.locator('.term').nth(1).locator('button');
  assert.equal(await unsaved.getAttribute('aria-label'), 'Save surface temperature to notebook');
  await unsaved.click();
  assert.deepEqual(await callsOf(page, 'panel_save_term'), [{ term: 'surface temperature' }]);

  assert.equal(await text(page, '.foot .btn.ghost'), 'Copy translation');
  assert.equal(await count(page, '.btn.save, .btn.saved'), 0);

  const blank = sentenceModel();
  blank.sentence.translation = '\n\n   \n';
  await emit(page, 'panel:update', { model: blank });
  assert.equal(await count(page, '.p-trans'), 0);
});

test('a paragraph can fold its original away, naming how many paragraphs it has', async () => {
  const model = sentenceModel();
  Object.assign(model.sentence, { collapsible: true, showOriginal: false, paragraphCount: 1 });
  model.kind = 'paragraph';
  const page = await panelWith(model);
  const cases = [
    [{ showOriginal: false, paragraphCount: 1 }, 'Show original (1 paragraph)', 'false', 0],
    [{ showOriginal: false, paragraphCount: 0 }, 'Show original (0 paragraphs)', 'false', 0],
    [{ showOriginal: false, paragraphCount: 3 }, 'Show original (3 paragraphs)', 'false', 0],
    [{ showOriginal: true, paragraphCount: 3 }, 'Original', 'true', 1],
  ];
  for (const [part, label, expanded, originals] of cases) {
    const next = clone(model);
    Object.assign(next.sentence, part);
    await emit(page, 'panel:update', { model: next });
    assert.equal(await text(page, '.p-disc'), label);
    assert.equal(await attr(page, '.p-disc', 'aria-expanded'), expanded);
    assert.equal(await count(page, '.p-src'), originals);
  }
  await clearCalls(page);
  await page.click('.p-disc');
  assert.deepEqual(await callsOf(page, 'panel_toggle_original'), [{}]);
});

test('errors show their message with the retry and the sign-in or upgrade action they allow', async () => {
  const page = await panelWith(errorModel());
  assert.equal(await text(page, '.p-err .msg'), "You've used this month's lookups. More on 1 July.");
  assert.equal(await attr(page, '.p-err', 'role'), 'alert');
  assert.equal(await count(page, '.p-err button:has-text("Retry")'), 0);
  assert.equal(await attr(page, '.p-err .btn.primary', 'title'), 'https://quarn.example/upgrade');
  assert.equal(await text(page, '.p-err .btn.primary'), 'Upgrade');
  assert.equal(await page.locator('#status').innerText(), "You've used this month's lookups. More on 1 July.");
  await page.click('.p-err .btn.primary');
  assert.deepEqual(await callsOf(page, 'panel_error_action'), [{}]);

  const cases = [
    [{ message: 'Couldn’t reach Quarn.', retryable: true, action: null, upgradeUrl: null }, ['Retry'], 'Offline'],
    [{ message: 'Sign in again to keep looking things up.', retryable: false, action: 'signIn', upgradeUrl: null }, ['Sign in'], null],
    [{ message: 'Too long to look up.', retryable: false, action: null, upgradeUrl: null }, [], null],
  ];
  for (const [error, buttons, statusText] of cases) {
    const model = errorModel();
    model.error = error;
    model.footer.offline = statusText === 'Offline';
    await emit(page, 'panel:update', { model });
    assert.deepEqual(await page.locator('.p-err button').allInnerTexts(), buttons, error.message);
    assert.equal(await page.locator('#status').innerText(), error.message);
    assert.equal(await count(page, '.stream:has-text("Offline")'), statusText ? 1 : 0);
  }
  await clearCalls(page);
  const retryable = errorModel();
  retryable.error = cases[0][0];
  await emit(page, 'panel:update', { model: retryable });
  await page.click('.p-err button:has-text("Retry")');
  assert.deepEqual(await callsOf(page, 'panel_retry'), [{}]);
});

test('a failed save says why above a save button that can be pressed again', async () => {
  const page = await panelWith(wordModel());
  const heights = () => callsOf(page, 'panel_content_size').then((calls) => calls.map((call) => call.height));
  const [before] = await heights();
  await emit(page, 'panel:update', { model: saveFailedModel() });
  const after = await heights();
  assert.equal(after.length, 2);
  assert.ok(after[1] > before, 'the panel grows to hold the reason');
  assert.equal(await text(page, '.foot .save-err .msg'), "Couldn't save: the disk is full");
  assert.equal(await attr(page, '.foot .save-err', 'role'), 'alert');
  assert.equal(await count(page, '.foot > .save-err + .foot-row'), 1);
  assert.equal(await count(page, '.btn.saved'), 0);
  assert.equal(await page.locator('.btn.save').isEnabled(), true);
  await clearCalls(page);
  await page.click('.btn.save');
  assert.deepEqual(await callsOf(page, 'panel_save'), [{}]);

  const saved = wordModel();
  saved.footer = { ...saved.footer, saved: true, canSave: false };
  await emit(page, 'panel:update', { model: saved });
  assert.equal(await count(page, '.save-err'), 0);
  assert.equal(await text(page, '.btn.saved'), 'Saved');
  assert.deepEqual(page.problems, []);
});

test('text from the service is shown as text, never read as markup', async () => {
  const model = wordModel();
  model.word.headword = '<img src=x onerror="window.__hacked=1">';
  model.word.sense = '<b>bold?</b> &amp;';
  model.context.sentence = '<script>window.__hacked=2</script> plain';
  model.context.marks = [[0, 8]];
  model.error = { message: '<a href="https://evil.example">click</a>', retryable: false, action: null, upgradeUrl: null };
  const page = await panelWith(model);
  assert.equal(await count(page, '#win img, #win script, #win a, .p-sense b'), 0);
  assert.equal(await text(page, '.hw'), model.word.headword);
  assert.match(await text(page, '.p-sense'), /<b>bold\?<\/b> &amp;/);
  assert.equal(await text(page, '.p-context mark'), '<script>');
  assert.equal(await page.evaluate(() => window.__hacked), undefined);
});

test('a very long pronunciation is cut; the headword keeps its width and the head buttons stay on the card', async () => {
  for (const ipa of [`/${'fɛɐ̯ˈpast '.repeat(40)}/`, `/${'ʁ'.repeat(1000)}/`]) {
    const model = wordModel();
    model.word.ipa = ipa;
    const page = await panelWith(model);
    const head = await headRow(page, { card: '.panel', head: '.p-head', padding: 14 });
    assert.deepEqual(head, { oneLine: true, buttons: [true, true, true], cut: true, title: ipa });
    await page.context().close();
  }
});

test('a press starts a window drag only on the panel itself, and Escape is sent once per press', async () => {
  const page = await panelWith(wordModel());
  const box = async (selector) => page.locator(selector).first().boundingBox();
  const pressAt = async (x, y) => {
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.up();
  };
  const meta = await box('.p-meta');
  const chips = await box('.p-form');
  const cases = [
    [await box('.p-sense'), 0, 'selectable text'],
    [await box('.chip.flip'), 0, 'a button'],
    [{ x: chips.x + chips.width + 40, y: meta.y + meta.height / 2, width: 0, height: 0 }, 1, 'the free space of the chip row'],
  ];
  for (const [area, expected, what] of cases) {
    await clearCalls(page);
    await pressAt(area.x + area.width / 2, area.y + area.height / 2);
    assert.equal((await callsOf(page, 'panel_drag_start')).length, expected, what);
  }

  await clearCalls(page);
  await page.keyboard.down('Escape');
  await page.keyboard.down('Escape'); // held: the second one repeats
  await page.keyboard.up('Escape');
  assert.deepEqual(await callsOf(page, 'panel_escape'), [{}]);
});

test('the theme event switches the palette and marks reduced transparency', async () => {
  const page = await panelWith(wordModel());
  const look = () =>
    page.evaluate(() => ({
      theme: document.documentElement.getAttribute('data-theme'),
      reduced: document.documentElement.hasAttribute('data-reduce-transparency'),
      background: getComputedStyle(document.querySelector('.panel')).backgroundColor,
      mark: getComputedStyle(document.querySelector('mark')).backgroundColor,
    }));
  await emit(page, 'panel:theme', { dark: true, reduceTransparency: true });
  assert.deepEqual(await look(), { theme: 'dark', reduced: true, background: 'rgb(29, 34, 39)', mark: 'rgba(228, 178, 60, 0.3)' });
  await emit(page, 'panel:theme', { dark: false, reduceTransparency: false });
  assert.deepEqual(await look(), { theme: 'light', reduced: false, background: 'rgb(250, 249, 246)', mark: 'rgb(228, 178, 60)' });
});

// ---------------------------------------------------------------------------
// The drawer

function drawerModel(drawer) {
  const model = wordModel();
  model.pinned = true;
  model.maxHeight = 520.0;
  model.footer.deeper = false;
  Object.assign(model.drawer, { open: true, copyEnabled: true, canAsk: true, canRegenerate: true }, drawer);
  return model;
}

const EXPLANATION = [
  '**verpassen** means to *miss* something you meant to catch: a train, a call, a chance.',
  'Compare *vermissen*, which is to miss someone you long for.',
];

test('the drawer shows finished turns, the asked question and the streaming answer with its caret', async () => {
  const model = drawerModel({
    turns: [{ question: null, paragraphs: EXPLANATION }],
    question: 'Is it always about being late?',
    paragraphs: ['Mostly, yes — but you can also **verpassen** a detail you did not notice.'],
    caret: true,
    canAsk: false,
    canRegenerate: false,
    copyEnabled: true,
  });
  const page = await openPage(setup, 'panel', { viewport: { width: 741, height: 520 } });
  await emit(page, 'panel:show', { model });
  assert.equal(await attr(page, '.drawer', 'aria-label'), 'Deeper: verpasst');
  assert.equal(await attr(page, '.drawer', 'style'), 'width: 360px;');
  assert.equal(await count(page, '.d-turn'), 1);
  assert.equal(await count(page, '.d-turn .d-q'), 0, 'the first explanation has no question bubble');
  assert.equal(await text(page, '.d-inner > .d-q'), 'Is it always about being late?');
  assert.deepEqual(await page.locator('.d-turn p:first-child strong, .d-turn p:first-child em').allInnerTexts(), ['verpassen', 'miss']);
  assert.equal(await count(page, '.caret'), 1);
  assert.equal(await count(page, '.d-inner > p.sel:last-of-type .caret'), 1);
  assert.equal(await attr(page, '.d-inner', 'aria-busy'), 'true');
  assert.equal(await page.locator('[aria-label="Explain again — uses one lookup"]').isDisabled(), true);
  assert.equal(await page.locator('[aria-label="Copy explanation"]').isDisabled(), false);
  assert.equal(await page.locator('[aria-label="Close Deeper (Esc)"]').isDisabled(), false);
  assert.equal(await page.locator('.d-send').isDisabled(), true);

  const skeleton = drawerModel({ showSkeletons: true, paragraphs: [], copyEnabled: false, canRegenerate: false, canAsk: false });
  await emit(page, 'panel:update', { model: skeleton });
  assert.equal(await page.locator('.d-inner .skel').count(), 3);
  assert.equal(await attr(page, '.d-inner', 'aria-busy'), 'true');
  assert.equal(await page.locator('[aria-label="Copy explanation"]').isDisabled(), true);

  const failed = drawerModel({ paragraphs: [], canAsk: false, error: { message: 'Couldn’t reach Quarn.', retryable: true, action: 'signIn', upgradeUrl: null } });
  await emit(page, 'panel:update', { model: failed });
  await clearCalls(page);
  await page.click('.drawer .p-err button:has-text("Retry")');
  await page.click('.drawer .p-err button:has-text("Sign in")');
  for (const [label, command] of [['Explain again — uses one lookup', 'panel_regenerate_explanation'], ['Copy explanation', 'panel_copy_explanation'], ['Close Deeper (Esc)', 'panel_close_drawer']]) {
    await page.click(`[aria-label="${label}"]`);
    assert.deepEqual(await callsOf(page, command), [{}], command);
  }
  assert.deepEqual(await callsOf(page, 'panel_retry_explain'), [{}]);
  assert.deepEqual(await callsOf(page, 'panel_error_action'), [{ drawer: true }]);
});

test('the ask box sends a trimmed question only when asking is allowed, and keeps its text across renders', async () => {
  const model = drawerModel({ paragraphs: EXPLANATION, canAsk: false });
  const page = await openPage(setup, 'panel', { viewport: { width: 741, height: 520 } });
  await emit(page, 'panel:show', { model });
  const box = page.locator('.d-ask');
  assert.equal(await box.getAttribute('placeholder'), 'Ask about verpasst');
  assert.equal(await box.getAttribute('aria-label'), 'Ask a follow-up about verpasst');
  assert.equal(await box.getAttribute('maxlength'), '500');

  await box.fill('  And in the past tense?  ');
  await box.press('Enter');
  assert.deepEqual(await callsOf(page, 'panel_ask'), [], 'not while asking is not allowed');
  assert.equal(await box.inputValue(), '  And in the past tense?  ');

  await emit(page, 'panel:update', { model: drawerModel({ paragraphs: EXPLANATION, canAsk: true }) });
  assert.equal(await box.inputValue(), '  And in the past tense?  ', 'a render keeps what was typed');
  await box.press('Enter');
  assert.deepEqual(await callsOf(page, 'panel_ask'), [{ question: 'And in the past tense?' }]);
  assert.equal(await box.inputValue(), '');

  await clearCalls(page);
  await box.fill('   ');
  await box.press('Enter');
  await page.click('.d-send');
  assert.deepEqual(await callsOf(page, 'panel_ask'), []);
  assert.equal(await box.inputValue(), '   ');

  const longest = 'ä'.repeat(499) + '😀'; // 501 UTF-16 units
  await box.fill('');
  await box.focus();
  await page.keyboard.insertText('a'.repeat(500));
  await page.keyboard.insertText('b');
  assert.equal((await box.inputValue()).length, 500, 'the box refuses a 501st unit');
  await page.click('.d-send');
  assert.deepEqual(await callsOf(page, 'panel_ask'), [{ question: 'a'.repeat(500) }]);
  assert.ok(longest.length === 501);
});

// ---------------------------------------------------------------------------
// How it looks

async function shoot(name, model, theme, width) {
  const page = await openPage(setup, 'panel', { viewport: { width, height: model.maxHeight }, deviceScaleFactor: 2 });
  await emit(page, 'panel:theme', { dark: theme === 'dark', reduceTransparency: false });
  await emit(page, 'panel:show', { model });
  const [size] = await callsOf(page, 'panel_content_size');
  await page.setViewportSize({ width, height: Math.min(size.height, model.maxHeight) });
  await animationsDone(page); // the entry animation
  await screenshot(page, `${name}-${theme}`);
  assert.deepEqual(page.problems, []);
  await page.context().close();
}

test('screenshots of the panel in both themes', async () => {
  const drawer = drawerModel({
    turns: [{ question: null, paragraphs: EXPLANATION }],
    question: 'Is it always about being late?',
    paragraphs: ['Mostly, yes — but you can also **verpassen** a detail you simply did not notice, like a sign by the road.'],
  });
  for (const theme of ['light', 'dark']) {
    await shoot('panel-word', wordModel(), theme, 380);
    await shoot('panel-sentence', sentenceModel(), theme, 400);
    await shoot('panel-error', errorModel(), theme, 380);
    await shoot('panel-save-failed', saveFailedModel(), theme, 380);
    await shoot('panel-drawer', drawer, theme, 741);
  }
});
