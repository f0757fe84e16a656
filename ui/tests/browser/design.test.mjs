import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, moduleUrl } from '../support/harness.mjs';

let setup;
before(async () => {
  setup = await setUp();
});
after(() => setup.tearDown());

const paletteOf = (page) =>
  page.evaluate(() => {
    const style = getComputedStyle(document.documentElement);
    return [style.getPropertyValue('--panel').trim(), style.colorScheme];
  });

test('data-theme forces a palette, and without it the page follows the system', async () => {
  const LIGHT = ['#faf9f6', 'light'];
  const DARK = ['#1d2227', 'dark'];
  for (const [system, theme, expected] of [
    ['dark', 'light', LIGHT],
    ['light', 'dark', DARK],
    ['dark', null, DARK],
    ['light', null, LIGHT],
  ]) {
    const page = await openPage(setup, 'settings', { colorScheme: system });
    const url = await moduleUrl(page, 'display');
    await page.evaluate(async ([displayUrl, wanted]) => (await import(displayUrl)).applyTheme(wanted ?? 'system'), [url, theme]);
    assert.deepEqual(await paletteOf(page), expected, `system ${system}, theme ${theme}`);
    await page.context().close();
  }
});

test('hidden always wins, keyboard focus shows the accent ring and a click does not, disabled buttons stay put', async () => {
  const page = await openPage(setup, 'settings');
  await page.evaluate(() => {
    document.body.insertAdjacentHTML(
      'beforeend',
      '<div class="btn" id="hidden-one" hidden>x</div><button id="before">Before</button><button class="btn" id="plain">Plain</button>' +
        '<button class="btn" id="off" disabled>Off</button>',
    );
  });
  assert.equal(await page.locator('#hidden-one').evaluate((node) => getComputedStyle(node).display), 'none');

  const ring = () => page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
  await page.click('#plain');
  assert.equal(await ring(), 'none');
  await page.click('#before');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'plain');
  assert.equal(await ring(), 'solid');

  const background = () => page.locator('#off').evaluate((node) => getComputedStyle(node).backgroundColor);
  const before = await background();
  await page.hover('#off', { force: true });
  assert.equal(await background(), before);
});

test('with reduced motion the loading marks stand still', async () => {
  const page = await openPage(setup, 'settings', { reducedMotion: 'reduce' });
  const names = await page.evaluate(() => {
    document.body.insertAdjacentHTML('beforeend', '<i class="pulse" data-probe></i><span class="skel" data-probe></span>');
    return [...document.querySelectorAll('[data-probe]')].map((node) => getComputedStyle(node).animationName);
  });
  assert.deepEqual(names, ['none', 'none']);
});

// The faces a text is drawn with, as the browser chose them glyph by glyph.
async function facesOf(page, selector) {
  const session = await page.context().newCDPSession(page);
  await session.send('DOM.enable');
  await session.send('CSS.enable');
  const { root } = await session.send('DOM.getDocument');
  const { nodeId } = await session.send('DOM.querySelector', { nodeId: root.nodeId, selector });
  const { fonts } = await session.send('CSS.getPlatformFontsForNode', { nodeId });
  return fonts.map((font) => font.familyName);
}

test('Thai and emoji are drawn with the faces the pages name, never as empty boxes', async () => {
  const page = await openPage(setup, 'panel');
  await page.evaluate(() => {
    document.body.insertAdjacentHTML(
      'beforeend',
      '<p id="thai">ภาษาไทย</p><p id="emoji">📚👍</p><h2 id="display" style="font-family: var(--font-display)">ไทย📚</h2>',
    );
  });
  assert.deepEqual(await facesOf(page, '#thai'), ['Loma']);
  assert.deepEqual(await facesOf(page, '#emoji'), ['Noto Color Emoji']);
  assert.deepEqual((await facesOf(page, '#display')).sort(), ['Loma', 'Noto Color Emoji']);
});
