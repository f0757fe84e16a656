import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, moduleUrl, callsOf } from '../support/harness.mjs';

let setup;
before(async () => {
  setup = await setUp();
});
after(() => setup.tearDown());

// The toolkit is exercised inside a real page: the notebook page loads it.
async function toolkitPage(module, options) {
  const page = await openPage(setup, 'notebook', options);
  const url = await moduleUrl(page, module);
  return { page, url };
}

test('the renderer keeps nodes by key and by position, and replaces them when the tag changes', async () => {
  const { page, url } = await toolkitPage('render');
  const outcome = await page.evaluate(async (url) => {
    const { el, render } = await import(url);
    const box = document.createElement('div');
    document.body.append(box);
    const results = {};

    // Reordering keyed children moves the same live elements; focus survives.
    render(box, ['a', 'b', 'c'].map((key) => el('input', { key, 'data-name': key })));
    const [a, b, c] = box.children;
    b.focus();
    render(box, ['c', 'a', 'b'].map((key) => el('input', { key, 'data-name': key })));
    results.reordered = [...box.children].map((node) => [a, b, c].indexOf(node));
    results.focusKept = document.activeElement === b;

    // An unkeyed element of another tag inserted before unkeyed siblings is the only new node.
    render(box, [el('p', null, 'one'), el('p', null, 'two')]);
    const [p1, p2] = box.children;
    render(box, [el('h2', null, 'title'), el('p', null, 'one'), el('p', null, 'two')]);
    results.siblingsKept = box.children[1] === p1 && box.children[2] === p2 && box.children[0].localName === 'h2';

    // Keyed and unkeyed nodes never take each other's place.
    render(box, [el('span', { key: 'k' }, 'keyed'), el('span', null, 'plain')]);
    const [keyed, plain] = box.children;
    render(box, [el('span', null, 'plain'), el('span', { key: 'k' }, 'keyed')]);
    results.mixedKept = box.children[0] === plain && box.children[1] === keyed;

    // A changed tag under the same key is a new element; a key cannot be changed later.
    render(box, el('div', { key: 'x' }));
    const before = box.firstChild;
    render(box, el('section', { key: 'x' }));
    results.tagReplaced = box.firstChild !== before && box.firstChild.localName === 'section';
    const section = box.firstChild;
    render(box, el('section', { key: 'y' }));
    results.rekeyReplaced = box.firstChild !== section;

    // Text nodes are reused and only rewritten when their characters change.
    render(box, ['hello', el('b', null, 'x')]);
    const text = box.firstChild;
    render(box, ['hello again', el('b', null, 'x')]);
    results.textReused = box.firstChild === text && text.data === 'hello again';

    // Raw markup and children take turns cleanly.
    render(box, el('div', { key: 'h', html: '<i>raw</i>' }, 'ignored'));
    const holder = box.firstChild;
    results.html = holder.innerHTML;
    render(box, el('div', { key: 'h' }, 'children'));
    results.children = holder.innerHTML;
    render(box, el('div', { key: 'h', html: '<i>raw</i>' }));
    results.htmlAgain = holder.innerHTML;
    results.sameHolder = box.firstChild === holder;
    box.remove();
    return results;
  }, url);
  assert.deepEqual(outcome, {
    reordered: [2, 0, 1],
    focusKept: true,
    siblingsKept: true,
    mixedKept: true,
    tagReplaced: true,
    rekeyReplaced: true,
    textReused: true,
    html: '<i>raw</i>',
    children: 'children',
    htmlAgain: '<i>raw</i>',
    sameHolder: true,
  });
});

test('props follow the description: attributes, booleans, handlers, styles, values and the entry class', async () => {
  const { page, url } = await toolkitPage('render');
  const outcome = await page.evaluate(async (url) => {
    const { el, render } = await import(url);
    const box = document.createElement('div');
    document.body.append(box);
    const results = {};
    let clicks = 0;
    const click = () => {
      clicks += 1;
    };

    render(box, el('button.btn', { key: 'b', title: 'Hi', disabled: true, 'aria-pressed': 'true', onclick: click, style: 'color: red', hidden: false }));
    const button = box.firstChild;
    results.first = [button.className, button.title, button.disabled, button.hasAttribute('disabled'), button.style.color, button.hasAttribute('hidden')];
    render(box, el('button', { key: 'b', onclick: click, readOnly: true }));
    button.click();
    results.second = [button.getAttribute('class'), button.hasAttribute('title'), button.disabled, button.hasAttribute('aria-pressed'), button.style.cssText, button.hasAttribute('readonly')];
    render(box, el('button', { key: 'b' }));
    button.click();
    results.clicks = clicks;

    // A value is not forced into the input the user is typing in.
    render(box, el('input', { key: 'i', value: 'from model' }));
    const input = box.firstChild;
    input.focus();
    input.value = 'typed';
    render(box, el('input', { key: 'i', value: 'from model' }));
    results.whileFocused = input.value;
    input.blur();
    render(box, el('input', { key: 'i', value: 'from model' }));
    results.afterBlur = input.value;
    render(box, el('input', { key: 'i', value: null }));
    results.nullValue = input.value;

    // A drop-down's value finds its options because it is set after the content.
    render(box, el('select', { key: 's', value: 'b' }, el('option', { value: 'a' }, 'A'), el('option', { value: 'b' }, 'B')));
    results.selectValue = box.firstChild.value;

    // An entering element keeps the class "enter" until its own animation ends.
    render(box, el('div.card', { key: 'e', enter: true }));
    const card = box.firstChild;
    render(box, el('div.card.more', { key: 'e', enter: true }));
    results.entering = card.className;
    card.firstChild?.dispatchEvent(new AnimationEvent('animationend', { bubbles: true }));
    card.dispatchEvent(new AnimationEvent('animationend'));
    results.entered = card.className;
    render(box, el('div.card', { key: 'e' }));
    results.later = card.className;

    let refs = 0;
    render(box, el('div', { key: 'r', ref: () => (refs += 1) }));
    render(box, el('div', { key: 'r', ref: () => (refs += 1) }));
    results.refs = refs;
    box.remove();
    return results;
  }, url);
  assert.deepEqual(outcome, {
    first: ['btn', 'Hi', true, true, 'red', false],
    second: [null, false, false, false, '', true],
    clicks: 1,
    whileFocused: 'typed',
    afterBlur: 'from model',
    nullValue: '',
    selectValue: 'b',
    entering: 'card more enter',
    entered: 'card more',
    later: 'card',
    refs: 2,
  });
});

test('events travel through the bridge adapter: any target, the payload alone, and unsubscribing', async () => {
  const { page, url } = await toolkitPage('bridge');
  const listener = await page.evaluate(() => window.__stub.listeners.find((entry) => entry.event === 'panel:theme'));
  assert.deepEqual(listener.target, { kind: 'any' });
  assert.equal(typeof listener.handler, 'number');

  const outcome = await page.evaluate(async (url) => {
    const { subscribe } = await import(url);
    const received = [];
    const off = await subscribe('test:event', (data) => received.push(data));
    window.__stub.emit('test:event', { n: 1 });
    await off();
    window.__stub.emit('test:event', { n: 2 });
    window.__stub.answer('shell:listen', [{ ok: false, value: 'not granted' }]);
    const refused = await subscribe('other:event', () => {}).then(() => 'subscribed', (reason) => reason);
    return { received, refused, listening: window.__stub.listeners.map((entry) => entry.event) };
  }, url);
  assert.deepEqual(outcome.received, [{ n: 1 }]);
  assert.equal(outcome.refused, 'not granted');
  assert.ok(!outcome.listening.includes('test:event'));
  const [unlisten] = await callsOf(page, 'shell:unlisten');
  assert.equal(unlisten.event, 'test:event');
  assert.equal(typeof unlisten.eventId, 'number');
});

test('commands resolve with their result or reject with their own value; fire only logs a failure', async () => {
  const { page, url } = await toolkitPage('bridge');
  const warnings = [];
  page.on('console', (message) => {
    if (message.type() === 'warning') warnings.push(message.text());
  });
  const outcome = await page.evaluate(async (url) => {
    const { callCommand, fire } = await import(url);
    window.__stub.clear();
    window.__stub.answer('settings_get', [{ ok: true, value: { version: '0.1.0' } }, { ok: false, value: 'no settings' }]);
    window.__stub.answer('panel_save', [{ ok: false, value: 'save failed: disk full' }]);
    const first = await callCommand('settings_get');
    const second = await callCommand('settings_get').catch((reason) => ({ rejected: reason }));
    fire('panel_save');
    await new Promise((resolve) => setTimeout(resolve, 0));
    return { first, second, args: window.__stub.callsOf('settings_get') };
  }, url);
  assert.deepEqual(outcome, { first: { version: '0.1.0' }, second: { rejected: 'no settings' }, args: [{}, {}] });
  assert.ok(warnings.some((text) => text.startsWith('panel_save failed')), warnings.join('|'));
});

test('the ready handshake retries on its schedule and gives up quietly after 20 attempts', async () => {
  const failures = Array.from({ length: 30 }, () => ({ ok: false, value: 'not yet' }));
  const page = await openPage(setup, 'notebook', { clock: true, outcomes: { ui_ready: failures } });
  const warnings = [];
  page.on('console', (message) => {
    if (message.type() === 'warning') warnings.push(message.text());
  });
  const attempts = async () => (await callsOf(page, 'ui_ready')).length;
  await page.waitForFunction(() => window.__stub.calls.length > 0);
  assert.equal(await attempts(), 1);
  await page.clock.runFor(49);
  assert.equal(await attempts(), 1);
  await page.clock.runFor(1);
  assert.equal(await attempts(), 2);
  await page.clock.runFor(7250 - 50 - 1);
  assert.equal(await attempts(), 19);
  await page.clock.runFor(1);
  assert.equal(await attempts(), 20);
  await page.clock.runFor(5000);
  assert.equal(await attempts(), 20);
  assert.ok(warnings.some((text) => text.startsWith('ui_ready failed')));

  const lucky = await openPage(setup, 'notebook', { clock: true, outcomes: { ui_ready: failures.slice(0, 2) } });
  await lucky.waitForFunction(() => window.__stub.calls.length > 0);
  await lucky.clock.runFor(2000);
  assert.equal((await callsOf(lucky, 'ui_ready')).length, 3);
});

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

test('without the bridge a page says it cannot work instead of showing anything made up', async () => {
  const page = await openPage(setup, 'panel', { noBridge: true });
  await page.waitForSelector('#no-bridge');
  assert.equal(await page.locator('#no-bridge').getAttribute('role'), 'alert');
  assert.match(await page.locator('#no-bridge').textContent(), /works only inside Quarn/);
  const url = await moduleUrl(page, 'bridge');
  const rejected = await page.evaluate(async (url) => {
    const { callCommand, errorMessage } = await import(url);
    return callCommand('ui_ready').then(() => 'resolved', errorMessage);
  }, url);
  assert.match(rejected, /works only inside Quarn/);
  assert.equal(await page.locator('#win').innerHTML(), '');
});
