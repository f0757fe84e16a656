import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, moduleUrl } from '../support/harness.mjs';

let setup;
before(async () => {
  setup = await setUp();
});
after(() => setup.tearDown());

// The renderer is exercised inside a real page: the notebook page loads it.
async function notebookWith(module) {
  const page = await openPage(setup, 'notebook');
  const url = await moduleUrl(page, module);
  return { page, url };
}

test('the renderer keeps nodes by key and by position, and replaces them when the tag changes', async () => {
  const { page, url } = await notebookWith('render');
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
  const { page, url } = await notebookWith('render');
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
