// The element builder and its keyed renderer: a page describes its whole tree
// on every change and render() patches the live document to match it. Also
// the descriptions several pages share: highlighted text and icons.

// ---------------------------------------------------------------------------
// Element descriptions

const DESCRIPTION = Symbol('quarn.description');

// Bookkeeping the renderer keeps on live elements.
const KEY = Symbol('quarn.key');
const PROPS = Symbol('quarn.props');
const HTML = Symbol('quarn.html');
const ENTERING = Symbol('quarn.entering');
const APPLIED = Symbol('quarn.applied');

const BOOLEAN_PROPS = new Set(['disabled', 'checked', 'hidden', 'selected', 'readOnly', 'multiple', 'open']);
const SPECIAL_PROPS = new Set(['key', 'html', 'enter', 'ref', 'value']);

export function isDescription(value) {
  return value !== null && typeof value === 'object' && value[DESCRIPTION] === true;
}

// The truthy values joined with single spaces.
export function cx(...values) {
  return values.filter(Boolean).join(' ');
}

function flattenInto(out, value) {
  if (Array.isArray(value)) {
    for (const item of value) flattenInto(out, item);
  } else if (value === null || value === undefined || value === false) {
    // nothing
  } else if (isDescription(value)) {
    out.push(value);
  } else {
    out.push(String(value));
  }
  return out;
}

const selectors = new Map();

function parseSelector(selector) {
  let parsed = selectors.get(selector);
  if (!parsed) {
    const [tag, ...classes] = String(selector ?? '').split('.');
    parsed = { tag: (tag || 'div').toLowerCase(), classes: classes.filter((piece) => piece !== '') };
    selectors.set(selector, parsed);
  }
  return parsed;
}

// el("button.btn.sm", { onclick }, "Save"): a plain description of an element.
export function el(selector, props, ...children) {
  const { tag, classes } = parseSelector(selector);
  let ownProps = props ?? {};
  if (classes.length > 0) {
    ownProps = { ...ownProps };
    const extra = ownProps.class ? String(ownProps.class).split(' ').filter((piece) => piece !== '') : [];
    ownProps.class = extra.length > 0 ? [...classes, ...extra].join(' ') : classes.join(' ');
  }
  return { [DESCRIPTION]: true, tag, props: ownProps, children: flattenInto([], children) };
}

// ---------------------------------------------------------------------------
// The keyed renderer

// Makes the container's children match the tree (a description, a text, a list of them, or nothing).
export function render(container, tree) {
  reconcileChildren(container, flattenInto([], [tree]));
}

const REUSED = Symbol('quarn.reused');
let pass = 0;

function reconcileChildren(parent, wanted) {
  const first = parent.firstChild;
  if (wanted.length === 0 && first === null) return;
  // The most common leaf: one text that stays one text.
  if (wanted.length === 1 && typeof wanted[0] === 'string' && first !== null && first === parent.lastChild && first.nodeType === 3 && first[KEY] === undefined) {
    if (first.data !== wanted[0]) first.data = wanted[0];
    return;
  }

  const mark = ++pass;
  const old = Array.from(parent.childNodes);
  let byKey = null;
  const keyed = (key) => {
    if (byKey === null) {
      byKey = new Map();
      for (const node of old) if (node[KEY] !== undefined) byKey.set(node[KEY], node);
    }
    return byKey.get(key);
  };
  let cursor = 0;
  const nextUnkeyed = () => {
    for (let i = cursor; i < old.length; i += 1) {
      const node = old[i];
      if (node[KEY] === undefined && node[REUSED] !== mark) return i;
    }
    return -1;
  };

  const doc = parent.ownerDocument;
  const nodes = new Array(wanted.length);
  for (let index = 0; index < wanted.length; index += 1) {
    const item = wanted[index];
    if (typeof item === 'string') {
      const at = nextUnkeyed();
      let text;
      if (at >= 0 && old[at].nodeType === 3) {
        text = old[at];
        cursor = at + 1;
        if (text.data !== item) text.data = item;
      } else {
        text = doc.createTextNode(item);
      }
      text[REUSED] = mark;
      nodes[index] = text;
      continue;
    }
    let node = null;
    const key = item.props.key;
    if (key !== undefined && key !== null) {
      const candidate = keyed(key);
      if (candidate && candidate[REUSED] !== mark && candidate.localName === item.tag) node = candidate;
    } else {
      const at = nextUnkeyed();
      if (at >= 0 && old[at].nodeType === 1 && old[at].localName === item.tag) {
        node = old[at];
        cursor = at + 1;
      }
    }
    if (!node) node = createElement(doc, item);
    node[REUSED] = mark;
    // A page may hand back the very description it rendered last time (content
    // that cannot have changed); its subtree is then left as it is.
    if (node[APPLIED] !== item) {
      applyDescription(node, item);
      node[APPLIED] = item;
    }
    nodes[index] = node;
  }

  for (const node of old) {
    if (node[REUSED] !== mark) node.remove();
  }
  let current = parent.firstChild;
  for (const node of nodes) {
    if (current === node) current = current.nextSibling;
    else parent.insertBefore(node, current);
  }
}

function createElement(doc, description) {
  const node = doc.createElement(description.tag);
  const key = description.props.key;
  if (key !== undefined && key !== null) node[KEY] = key;
  if (description.props.enter) {
    node[ENTERING] = true;
    const finish = (event) => {
      if (event.target !== node) return;
      node.removeEventListener('animationend', finish);
      node[ENTERING] = false;
      node.classList.remove('enter');
    };
    node.addEventListener('animationend', finish);
  }
  return node;
}

function applyDescription(node, description) {
  const props = description.props;
  const previous = node[PROPS];
  if (previous !== undefined) {
    for (const name in previous) {
      if (!(name in props)) setProp(node, name, undefined);
    }
  }
  for (const name in props) {
    const value = props[name];
    if (SPECIAL_PROPS.has(name)) continue;
    if (name === 'class') {
      const wantedClass = cx(value, node[ENTERING] && 'enter');
      if (node.className !== wantedClass) node.className = wantedClass;
    } else if (previous === undefined || previous[name] !== value || !(name in previous)) {
      setProp(node, name, value);
    }
  }
  if (!('class' in props) && node[ENTERING] && !node.classList.contains('enter')) node.classList.add('enter');
  node[PROPS] = props;

  if ('html' in props && props.html !== undefined && props.html !== null) {
    const markup = String(props.html);
    if (node[HTML] !== markup) {
      node.innerHTML = markup;
      node[HTML] = markup;
    }
  } else {
    if (node[HTML] !== undefined) {
      node.textContent = '';
      node[HTML] = undefined;
    }
    reconcileChildren(node, description.children);
  }

  if ('value' in props && node !== node.ownerDocument.activeElement) {
    const wantedValue = props.value === null || props.value === undefined ? '' : String(props.value);
    if (node.value !== wantedValue) node.value = wantedValue;
  }
  if (typeof props.ref === 'function') props.ref(node);
}

function setProp(node, name, value) {
  if (SPECIAL_PROPS.has(name)) return;
  if (name === 'class') {
    node.removeAttribute('class');
  } else if (name === 'style') {
    if (typeof value === 'string') node.style.cssText = value;
    else node.removeAttribute('style');
  } else if (name.startsWith('on')) {
    node[name.toLowerCase()] = typeof value === 'function' ? value : null;
  } else if (BOOLEAN_PROPS.has(name)) {
    node[name] = Boolean(value);
    if (value) node.setAttribute(name.toLowerCase(), '');
    else node.removeAttribute(name.toLowerCase());
  } else if (value === null || value === undefined || value === false) {
    node.removeAttribute(name);
  } else {
    node.setAttribute(name, value === true ? '' : String(value));
  }
}

// ---------------------------------------------------------------------------
// Descriptions several pages share

// Splits text at [start, end) ranges (UTF-16 units) into texts and mark elements.
export function highlightMarks(text, ranges) {
  const sorted = [...(ranges ?? [])].sort((a, b) => a[0] - b[0]);
  const out = [];
  let cursor = 0;
  for (const [start, end] of sorted) {
    if (start < cursor || end <= start || end > text.length) continue;
    if (start > cursor) out.push(text.slice(cursor, start));
    out.push(el('mark', null, text.slice(start, end)));
    cursor = end;
  }
  if (cursor < text.length) out.push(text.slice(cursor));
  return out;
}

// An icon from the icon set; the wrapper takes no box of its own.
export function icon(svg, extraClass) {
  return el('span', { class: cx('i', extraClass), html: svg, 'aria-hidden': 'true' });
}
