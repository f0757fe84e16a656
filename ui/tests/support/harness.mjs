// Shared set-up of the browser tests: chromium's headless shell, the page
// server, the bridge stub, the payload fixtures and the artefact folder.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startPageServer } from './page-server.mjs';
import { installBridgeStub } from './bridge-stub.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const UI_DIR = path.resolve(HERE, '../..');
export const REPO_DIR = path.resolve(UI_DIR, '..');
export const ARTIFACTS_DIR = path.join(REPO_DIR, 'build', 'ui-artifacts');

// The headless shell renders with the same engine as the full browser and
// runs the page tests in about a third of its time: it starts none of the
// full browser's own windows and services.
export const CHROMIUM = process.env.QUARN_CHROMIUM ?? '/usr/lib/chromium/chromium-headless-shell';

export function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
      '--disable-sync',
      '--font-render-hinting=none',
    ],
  });
}

// Starts a browser and the page server for one test file.
export async function setUp() {
  const [browser, server] = await Promise.all([launchBrowser(), startPageServer()]);
  return {
    browser,
    server,
    tearDown: async () => {
      await browser.close();
      await server.close();
    },
  };
}

function fixtureEntries(name) {
  return JSON.parse(fs.readFileSync(path.join(REPO_DIR, 'testdata', 'ipc', `${name}.json`), 'utf8'));
}

// The events of a fixture in testdata/ipc, as [event, payload] pairs.
export function fixture(name) {
  return fixtureEntries(name)
    .filter((entry) => 'event' in entry)
    .map((entry) => [entry.event, entry.payload]);
}

// The answer a fixture records for a command.
export function answer(name, command) {
  const found = fixtureEntries(name).find((entry) => entry.command === command);
  if (!found) throw new Error(`${name}.json has no answer of ${command}`);
  return found.answer;
}

export function payload(name, index = 0) {
  return fixture(name)[index][1];
}

export const clone = (value) => structuredClone(value);

// Opens a page with the bridge stub. Options: viewport, onReady (events sent
// in answer to ui_ready), outcomes (scripted command answers), clock (install
// the page clock), reducedMotion, colorScheme, noBridge, init (more init
// scripts as [function, argument] pairs, run after the stub is in place).
export async function openPage(setup, name, options = {}) {
  const context = await setup.browser.newContext({
    viewport: options.viewport ?? { width: 380, height: 380 },
    deviceScaleFactor: options.deviceScaleFactor ?? 1,
    reducedMotion: options.reducedMotion ?? 'no-preference',
    colorScheme: options.colorScheme ?? 'light',
    timezoneId: 'UTC',
  });
  const page = await context.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(String(error)));
  page.problems = problems;
  if (options.clock) {
    // The page clock stands still until the test moves it. It is installed a
    // minute early and runs until the pause, so the pause lies ahead however
    // slow a loaded machine is in between (nothing runs in the page yet).
    const start = options.clockTime ?? Date.UTC(2025, 2, 3, 10);
    await page.clock.install({ time: start - 60_000 });
    await page.clock.pauseAt(start + 1000);
  }
  if (!options.noBridge) {
    await page.addInitScript(installBridgeStub, { onReady: options.onReady ?? [], outcomes: options.outcomes ?? {} });
    for (const [script, argument] of options.init ?? []) await page.addInitScript(script, argument);
  }
  await page.goto(`${setup.server.baseUrl}/${name}.html`);
  if (!options.noBridge && !options.clock) await waitForCommand(page, 'ui_ready');
  return page;
}

// Waits until the page has sent a command `count` times, on the stub's own
// promise: one plain evaluation. A polled wait (waitForFunction) first builds
// Playwright's helper script in the page, which a loaded machine takes
// seconds on every fresh page to do, long after the page sent its command.
export async function waitForCommand(page, command, count = 1, timeout = 30_000) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${command} was not sent ${count} times within ${timeout} ms`)), timeout);
  });
  try {
    await Promise.race([page.evaluate(([name, wanted]) => window.__stub.whenCalled(name, wanted), [command, count]), limit]);
  } finally {
    clearTimeout(timer);
  }
}

export const callsOf = (page, command) => page.evaluate((name) => window.__stub.callsOf(name), command);
export const allCalls = (page) => page.evaluate(() => window.__stub.calls.map((call) => call.command));
export const clearCalls = (page) => page.evaluate(() => window.__stub.clear());

// Plays one event and waits two frames, so rendering and measuring are done.
export async function emit(page, event, data) {
  await page.evaluate(([name, value]) => window.__stub.emit(name, value), [event, data]);
  await settle(page);
}

// Waits until every animation that ends has ended (an entry fade, a rise),
// so that what is measured or audited is the page at rest.
export function animationsDone(page) {
  return page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => Number.isFinite(animation.effect?.getComputedTiming().endTime))
        .map((animation) => animation.finished.catch(() => {})),
    ),
  );
}

export function settle(page) {
  return page.evaluate(
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0)))),
  );
}

// How the head row of an entry lays out in its card: whether the headword
// stands on one line, whether each button keeps inside the card's padding,
// and whether the pronunciation is cut, with its tooltip.
export function headRow(page, { card, head, padding }) {
  return page.evaluate(
    ([cardSelector, headSelector, inset]) => {
      const bounds = document.querySelector(cardSelector).getBoundingClientRect();
      const pronunciation = document.querySelector(`${headSelector} .ipa`);
      return {
        oneLine: document.querySelector(`${headSelector} .hw`).getBoundingClientRect().height < 30,
        buttons: [...document.querySelectorAll(`${headSelector} .iconbtn`)].map((node) => {
          const box = node.getBoundingClientRect();
          return box.left >= bounds.left && box.right <= bounds.right - inset;
        }),
        cut: pronunciation.scrollWidth > pronunciation.clientWidth,
        title: pronunciation.title,
      };
    },
    [card, head, padding],
  );
}

// The URL of a module as the page references it (plain or with a content hash).
export function moduleUrl(page, name) {
  return page.evaluate((module) => {
    const links = [...document.querySelectorAll('script[src], link[rel="modulepreload"]')];
    const pattern = new RegExp(`/assets/${module}(-[A-Za-z0-9_-]{8})?\\.js$`);
    const found = links.map((node) => node.src || node.href).find((url) => pattern.test(new URL(url).pathname));
    return found ?? `/assets/${module}.js`;
  }, name);
}

export async function screenshot(page, name, options = {}) {
  fs.mkdirSync(ARTIFACTS_DIR, { recursive: true });
  const file = path.join(ARTIFACTS_DIR, `${name}.png`);
  await page.screenshot({ path: file, omitBackground: true, ...options });
  return file;
}

// Figures the browser tests measure, printed and kept beside the screenshots.
export function reportFigure(line) {
  const load = os.loadavg()[0].toFixed(1);
  line = `${line} [load ${load} on ${os.availableParallelism()} cores]`;
  console.log(`figure: ${line}`);
  fs.mkdirSync(ARTIFACTS_DIR, { recursive: true });
  fs.appendFileSync(path.join(ARTIFACTS_DIR, 'figures.txt'), `${line}\n`);
}
