import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { setUp, openPage, fixture, payload, answer, reportFigure, UI_DIR } from '../support/harness.mjs';

let setup;
before(async () => {
  setup = await setUp();
});
after(() => setup.tearDown());

const PAGES = [
  { name: 'panel', title: 'Quarn panel', root: ['win', 'status'], scripts: ['panel', 'render', 'bridge', 'display', 'icons', 'keys'], styles: ['base', 'panel'], scheme: false },
  { name: 'toast', title: 'Quarn', root: ['app'], scripts: ['toast', 'render', 'bridge', 'display'], styles: ['base', 'toast'], scheme: false },
  { name: 'overlay', title: 'Quarn area', root: ['app'], scripts: ['overlay', 'bridge', 'display'], styles: ['base', 'overlay'], scheme: false },
  { name: 'notebook', title: 'Notebook — Quarn', root: ['app'], scripts: ['notebook', 'render', 'bridge', 'display', 'icons', 'keys', 'forms', 'notebook-rules'], styles: ['base', 'forms', 'notebook'], scheme: true },
  { name: 'settings', title: 'Settings — Quarn', root: ['app'], scripts: ['settings', 'render', 'bridge', 'display', 'icons', 'keys', 'forms', 'languages', 'settings-view', 'settings-rules'], styles: ['base', 'forms', 'settings'], scheme: true },
  { name: 'onboarding', title: 'Welcome to Quarn', root: ['app'], scripts: ['onboarding', 'render', 'bridge', 'display', 'icons', 'keys', 'forms', 'languages', 'settings-view'], styles: ['base', 'forms', 'onboarding'], scheme: true },
  { name: 'screen', title: 'Quarn translated', root: ['app'], scripts: ['screen', 'bridge', 'display', 'icons'], styles: ['base', 'screen'], scheme: false },
];

// The module a packed name belongs to: "/assets/settings-view-Ab3dE_9z.js" is settings-view.
const moduleName = (url) => /\/assets\/([a-z][a-z-]*?)(?:-[A-Za-z0-9_-]{8})?\.(?:js|css)$/.exec(new URL(url).pathname)?.[1];

// What the program sends each page in answer to ui_ready, so it has something to paint.
const READY_EVENTS = {
  panel: () => [['panel:theme', { dark: false, reduceTransparency: false }], ...fixture('panel-word')],
  toast: () => [['panel:theme', { dark: false, reduceTransparency: false }], ...fixture('toast')],
  overlay: () => fixture('overlay'),
  screen: () => fixture('screen-translation'),
  notebook: () => [['panel:theme', { dark: false, reduceTransparency: false }]],
  settings: () => fixture('settings-view'),
  onboarding: () => fixture('settings-view'),
};

// What the program answers the commands each page sends when it starts.
const ANSWERS = {
  notebook: () => ({
    notebook_list: [{ ok: true, value: answer('notebook-page', 'notebook_list') }],
    settings_get: [{ ok: true, value: answer('settings-view', 'settings_get') }],
  }),
  settings: () => ({ settings_get: [{ ok: true, value: answer('settings-view', 'settings_get') }] }),
  onboarding: () => ({ onboarding_state: [{ ok: true, value: answer('settings-view', 'settings_get') }] }),
};
const opening = (name) => ({ onReady: READY_EVENTS[name](), outcomes: ANSWERS[name]?.() ?? {} });

test('every page has its skeleton, loads only its own assets and runs under the content security policy', async () => {
  for (const spec of PAGES) {
    const requests = [];
    const page = await openPage(setup, spec.name, opening(spec.name));
    page.on('request', (request) => requests.push(request.url()));
    await page.reload();
    await page.waitForFunction(() => window.__stub.calls.some((call) => call.command === 'ui_ready'));
    const skeleton = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      charset: document.characterSet,
      viewport: document.querySelector('meta[name="viewport"]')?.content,
      icon: document.querySelector('link[rel="icon"]')?.getAttribute('href'),
      title: document.title,
      entry: [...document.querySelectorAll('script')].map((node) => [node.type, node.src, node.hasAttribute('crossorigin')]),
      preloads: [...document.querySelectorAll('link[rel="modulepreload"]')].map((node) => node.href),
      styles: [...document.querySelectorAll('link[rel="stylesheet"]')].map((node) => [node.href, node.hasAttribute('crossorigin')]),
      scheme: document.querySelector('meta[name="color-scheme"]')?.content ?? null,
      body: [...document.body.children].filter((node) => !node.id.startsWith('page-')).map((node) => node.id),
    }));
    assert.equal(skeleton.lang, 'en', spec.name);
    assert.equal(skeleton.charset, 'UTF-8');
    assert.equal(skeleton.viewport, 'width=device-width, initial-scale=1');
    assert.equal(skeleton.icon, 'data:,');
    assert.equal(skeleton.title, spec.title);
    assert.equal(skeleton.entry.length, 1);
    assert.deepEqual([skeleton.entry[0][0], moduleName(skeleton.entry[0][1]), skeleton.entry[0][2]], ['module', spec.name, true]);
    assert.deepEqual([moduleName(skeleton.entry[0][1]), ...skeleton.preloads.map(moduleName)], spec.scripts);
    assert.deepEqual(skeleton.styles.map(([url, cors]) => [moduleName(url), cors]), spec.styles.map((style) => [style, true]));
    assert.equal(skeleton.scheme, spec.scheme ? 'light dark' : null);
    assert.deepEqual(skeleton.body, spec.root);
    assert.deepEqual(page.problems, [], `${spec.name}: no script errors and no refusals by the policy`);
    const foreign = requests.filter((url) => !url.startsWith(setup.server.baseUrl) && !url.startsWith('data:'));
    assert.deepEqual(foreign, []);
    assert.ok(requests.every((url) => !/\/dev\/|mock/.test(url)), 'no development-only file is ever requested');
    await page.context().close();
  }
});

test('the policy refuses inline and foreign scripts and foreign connections but allows inline styles', async () => {
  const page = await openPage(setup, 'notebook');
  const outcome = await page.evaluate(async () => {
    const inline = document.createElement('script');
    inline.textContent = 'window.__inlineRan = true';
    document.head.append(inline);
    const styled = document.createElement('div');
    styled.setAttribute('style', 'width: 12px');
    document.body.append(styled);
    const fetched = await fetch('https://quarn.example/api').then(() => 'fetched', () => 'refused');
    return { inline: window.__inlineRan ?? false, styled: styled.getBoundingClientRect().width, fetched };
  });
  assert.deepEqual(outcome, { inline: false, styled: 12, fetched: 'refused' });
});

test('figures: first paint of each page and the size of the page sources', async () => {
  // What headless chromium needs for an empty page on its own, for comparison.
  const empty = await openPage(setup, 'toast', { noBridge: true });
  await empty.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0);
  const emptyPaint = await empty.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0].startTime);
  await empty.context().close();

  for (const spec of PAGES) {
    const viewport = spec.name === 'screen' ? { width: 480, height: 200 } : { width: 420, height: 380 };
    const page = await openPage(setup, spec.name, { ...opening(spec.name), viewport });
    await page.reload();
    await page.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0 && window.__stub.readyDrawnAt);
    const [drawn, paint] = await page.evaluate(() => [window.__stub.readyDrawnAt, performance.getEntriesByName('first-contentful-paint')[0].startTime]);
    reportFigure(`first paint ${spec.name}: content drawn and laid out ${drawn.toFixed(1)} ms after navigation start, first contentful paint ${paint.toFixed(1)} ms (a page showing only a line of text: ${emptyPaint.toFixed(1)} ms here)`);
    assert.ok(drawn > 0 && paint > 0);
    await page.context().close();
  }

  let raw = 0;
  let compressed = 0;
  let largestScript = ['', 0];
  for (const folder of ['pages', 'src', 'styles']) {
    for (const file of fs.readdirSync(path.join(UI_DIR, folder))) {
      const bytes = fs.readFileSync(path.join(UI_DIR, folder, file));
      raw += bytes.length;
      compressed += zlib.brotliCompressSync(bytes, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
      if (file.endsWith('.js') && bytes.length > largestScript[1]) largestScript = [file, bytes.length];
    }
  }
  reportFigure(`page sources: ${raw} bytes, ${compressed} bytes Brotli-compressed file by file; largest script ${largestScript[0]} ${largestScript[1]} bytes`);
  assert.ok(payload('toast').text);
});
