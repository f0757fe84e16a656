// The floating answer panel: draws the panel view the program sends, reports
// the height its content needs, and turns clicks and keys into panel commands.
// It keeps no lookup state of its own.

import { el, cx, render, highlightMarks, icon } from './render.js';
import { fire, subscribe, uiReady } from './bridge.js';
import { coalesce, reducedMotion, applyTheme, replayClass, keepFocusInPage } from './display.js';
import { icons } from './icons.js';
import { keyCaps } from './keys.js';

// ---------------------------------------------------------------------------
// Text rules

// Paragraphs of a translation: split at blank lines (which may hold spaces and
// tabs); each piece loses the line breaks at its ends; blank pieces are dropped.
export function splitParagraphs(text) {
  return String(text ?? '')
    .split(/\n[ \t]*\n/)
    .map((piece) => piece.replace(/^[\r\n]+|[\r\n]+$/g, ''))
    .filter((piece) => piece.trim() !== '');
}

const isSpace = (ch) => ch !== undefined && /\s/u.test(ch);

// Italic runs: a lone "*" before a non-space, non-"*" character, up to the next
// "*" that follows such a character.
function italicPieces(text) {
  const out = [];
  let plainFrom = 0;
  let i = 0;
  while (i < text.length) {
    const opens =
      text[i] === '*' && text[i - 1] !== '*' && i + 1 < text.length && !isSpace(text[i + 1]) && text[i + 1] !== '*';
    if (opens) {
      const close = text.indexOf('*', i + 1);
      if (close > i + 1 && !isSpace(text[close - 1])) {
        if (i > plainFrom) out.push(text.slice(plainFrom, i));
        out.push({ italic: text.slice(i + 1, close) });
        i = close + 1;
        plainFrom = i;
        continue;
      }
    }
    i += 1;
  }
  if (plainFrom < text.length) out.push(text.slice(plainFrom));
  return out;
}

// The light mark-up of an explanation: **bold** (which may hold *italic*) and
// *italic*. Pieces are plain texts, { bold: pieces } or { italic: text };
// nothing else is interpreted.
export function parseMarkup(text) {
  const source = String(text ?? '');
  const out = [];
  let plainFrom = 0;
  let i = 0;
  while (i < source.length) {
    if (source.startsWith('**', i) && i + 2 < source.length && !isSpace(source[i + 2])) {
      let close = source.indexOf('**', i + 3);
      while (close !== -1 && isSpace(source[close - 1])) close = source.indexOf('**', close + 1);
      if (close !== -1) {
        if (i > plainFrom) out.push(...italicPieces(source.slice(plainFrom, i)));
        out.push({ bold: italicPieces(source.slice(i + 2, close)) });
        i = close + 2;
        plainFrom = i;
        continue;
      }
    }
    i += 1;
  }
  if (plainFrom < source.length) out.push(...italicPieces(source.slice(plainFrom)));
  return out;
}

function markupNodes(pieces) {
  return pieces.map((piece) => {
    if (typeof piece === 'string') return piece;
    if ('italic' in piece) return el('em', null, piece.italic);
    return el('strong', null, markupNodes(piece.bold));
  });
}

const nonEmpty = (text) => typeof text === 'string' && text !== '';

// ---------------------------------------------------------------------------
// Page state

const state = {
  model: null,
  lastHeight: -1,
  lastAnnouncement: '',
  appearing: false,
};

let root = null;
let status = null;
let warming = false;
const observed = new WeakSet();
let sizeObserver = null;
const scheduleMeasure = coalesce(measure);

const current = () => state.model;

// A field that arrives while the panel's own entry plays comes in with the
// panel instead of fading in a second time inside it: the two fades
// multiply, and such a field was readable only late. The fields drawn with
// the panel itself keep their fade-in.
let drawingShow = false;
const entering = () => drawingShow || !state.appearing;

// Handlers read the model at the moment of the click, so the same function
// serves every render and the renderer never has to reassign it.
const on = {
  speak: () => fire('panel_speak'),
  pin: () => fire('panel_pin', { pinned: !current()?.pinned }),
  close: () => fire('panel_close'),
  flip: () => fire('panel_flip_language'),
  retry: () => fire('panel_retry'),
  errorAction: () => fire('panel_error_action', {}),
  explainSentence: () => fire('panel_explain_sentence'),
  toggleOriginal: () => fire('panel_toggle_original'),
  save: () => fire('panel_save'),
  copy: () => fire('panel_copy'),
  openDrawer: () => fire('panel_open_drawer'),
  regenerate: () => fire('panel_regenerate_explanation'),
  copyExplanation: () => fire('panel_copy_explanation'),
  closeDrawer: () => fire('panel_close_drawer'),
  retryExplain: () => fire('panel_retry_explain'),
  drawerErrorAction: () => fire('panel_error_action', { drawer: true }),
  askKey: (event) => {
    if (event.key !== 'Enter' || event.isComposing) return;
    event.preventDefault();
    ask(event.target);
  },
  askClick: (event) => ask(event.currentTarget.closest('.d-foot')?.querySelector('.d-ask')),
  saveTerm: (event) => fire('panel_save_term', { term: event.currentTarget.dataset.term }),
  observe: (node) => {
    if (observed.has(node) || !sizeObserver || warming) return;
    observed.add(node);
    sizeObserver.observe(node);
  },
};

function ask(box) {
  if (!box) return;
  const question = box.value.trim();
  if (question === '' || !current()?.drawer?.canAsk) return;
  box.value = '';
  fire('panel_ask', { question });
}

// ---------------------------------------------------------------------------
// The tree

function iconButton({ key, name, label, isOn, pressed, disabled, onclick, extraClass }) {
  return el(
    'button',
    {
      key,
      type: 'button',
      class: cx('iconbtn', extraClass, isOn && 'on'),
      title: label,
      'aria-label': label,
      'aria-pressed': pressed === undefined ? undefined : String(pressed),
      disabled,
      onclick,
    },
    icon(icons[name]),
  );
}

const speakButton = (label) => iconButton({ key: 'speak', name: 'speaker', label, onclick: on.speak });

const pinButton = (model) =>
  iconButton({
    key: 'pin',
    name: model.pinned ? 'pinFill' : 'pin',
    label: model.pinned ? 'Unpin' : 'Pin',
    isOn: model.pinned,
    pressed: model.pinned,
    onclick: on.pin,
  });

const closeButton = () => iconButton({ key: 'close', name: 'close', label: 'Close (Esc)', onclick: on.close });

const spacer = () => el('span.sp', { key: 'sp' });

function directionChip(model) {
  if (model.flip) {
    return el(
      'button.chip.mono.flip',
      {
        key: 'dir',
        type: 'button',
        title: model.flip.tooltip,
        'aria-label': `${model.directionLabel}. ${model.flip.tooltip}`,
        onclick: on.flip,
      },
      model.directionLabel,
      icon(icons.swap),
    );
  }
  return el('span.chip.mono', { key: 'dir' }, model.directionLabel);
}

function skeletonSet(key, widths, extraClass) {
  return el(
    'div',
    { key, class: cx('skelset', extraClass), 'aria-hidden': 'true' },
    widths.map((width) => el('span.skel', { style: `width: ${width}` })),
  );
}

const caret = () => el('span.caret', { key: 'caret', 'aria-hidden': 'true' });

function errorRow(key, error, retry, inDrawer) {
  const upgradeTitle = error.action === 'upgrade' && nonEmpty(error.upgradeUrl) ? error.upgradeUrl : undefined;
  return el(
    'div.warnrow.p-err',
    { key, role: 'alert' },
    el('i.dot', { 'aria-hidden': 'true' }),
    el('span.msg.sel', { dir: 'auto' }, error.message),
    error.retryable && el('button.btn.sm', { key: 'retry', type: 'button', onclick: retry }, icon(icons.retry), 'Retry'),
    error.action !== null &&
      error.action !== undefined &&
      el(
        'button.btn.sm.primary',
        {
          key: 'action',
          type: 'button',
          title: upgradeTitle,
          onclick: inDrawer ? on.drawerErrorAction : on.errorAction,
        },
        error.action === 'signIn' ? 'Sign in' : 'Upgrade',
      ),
  );
}

function contextBlock(context) {
  return [
    el('div.p-label', { key: 'ctx-label' }, 'In this sentence'),
    el(
      'div',
      { key: 'ctx', class: cx('p-context', 'sel', context.explainButton && 'has-explain'), dir: 'auto' },
      el('span.ctx-text', null, highlightMarks(context.sentence, context.marks)),
      context.translation !== null &&
        context.translation !== undefined &&
        el('span.tr', { key: 'tr', enter: entering() }, context.translation),
    ),
    context.explainButton &&
      el(
        'div.p-explain',
        { key: 'explain' },
        el('button.btn.sm.ghost', { type: 'button', onclick: on.explainSentence }, 'Explain this sentence'),
      ),
  ];
}

function wordCard(model) {
  const word = model.word;
  let pronunciation = null;
  if (nonEmpty(word.ipa)) pronunciation = el('span.ipa.sel', { key: 'ipa', enter: entering(), title: word.ipa }, word.ipa);
  else if ((word.ipa === null || word.ipa === undefined) && word.ipaPending)
    pronunciation = el('span.skel.ipa-skel', { key: 'ipa-skel', 'aria-hidden': 'true' });
  return [
    el(
      'div.p-head',
      { key: 'head' },
      el('span.hw', { key: 'hw', dir: 'auto' }, word.headword),
      pronunciation,
      speakButton('Speak'),
      spacer(),
      pinButton(model),
      closeButton(),
    ),
    el(
      'div.p-meta',
      { key: 'meta' },
      nonEmpty(word.pos) && el('span.chip.pos', { key: 'pos' }, word.pos),
      directionChip(model),
      nonEmpty(word.lemmaNote) && el('span.p-form', { key: 'form' }, 'form of ', el('b', { dir: 'auto' }, word.lemmaNote)),
    ),
    word.sense !== null &&
      word.sense !== undefined &&
      el(
        'div.p-sense.sel',
        { key: 'sense', enter: entering(), dir: 'auto', title: word.senseIsModel ? 'Written by the model for this sentence' : undefined },
        word.senseIsModel && el('span.spark', { 'aria-hidden': 'true' }, '✦'),
        word.sense,
      ),
    word.general !== null &&
      word.general !== undefined &&
      el('div.p-general.sel', { key: 'general', enter: entering(), dir: 'auto' }, word.general),
    word.showSkeletons && skeletonSet('skel', ['78%', '60%']),
    word.example !== null &&
      word.example !== undefined &&
      el(
        'div.p-example.sel',
        { key: 'example', enter: entering(), dir: 'auto' },
        el('b', null, 'e.g.'),
        ' ',
        word.example,
        word.exampleTranslation !== null && word.exampleTranslation !== undefined && ` — ${word.exampleTranslation}`,
      ),
    model.error && errorRow('error', model.error, on.retry, false),
    model.context && contextBlock(model.context),
  ];
}

function keyTermRow(term) {
  return el(
    'div.term',
    { key: `t:${term.term}` },
    el('b.sel', { dir: 'auto' }, term.term),
    el('span.sel', { dir: 'auto' }, term.meaning),
    el(
      'button',
      {
        type: 'button',
        class: cx('iconbtn', 'sm', term.saved && 'on'),
        disabled: term.saved,
        title: term.saved ? 'Saved to notebook' : 'Save term to notebook',
        'aria-label': term.saved ? `${term.term} saved to notebook` : `Save ${term.term} to notebook`,
        'data-term': term.term,
        onclick: on.saveTerm,
      },
      icon(term.saved ? icons.check : icons.plus),
    ),
  );
}

function sentenceView(model) {
  const part = model.sentence;
  const pieces = splitParagraphs(part.translation);
  const count = part.paragraphCount;
  return [
    el(
      'div.p-top',
      { key: 'top' },
      el('span.chip.pos', { key: 'kind' }, model.kind),
      directionChip(model),
      speakButton('Speak original'),
      spacer(),
      pinButton(model),
      closeButton(),
    ),
    pieces.length > 0 &&
      el(
        'div.p-trans.sel',
        { key: 'trans' },
        pieces.map((piece, index) =>
          el('p', { dir: 'auto' }, piece, part.caret && index === pieces.length - 1 && caret()),
        ),
      ),
    part.showSkeletons && skeletonSet('skel', ['92%', '70%'], 'wide'),
    model.error && errorRow('error', model.error, on.retry, false),
    part.collapsible &&
      el(
        'button.p-disc',
        { key: 'disc', type: 'button', 'aria-expanded': part.showOriginal ? 'true' : 'false', onclick: on.toggleOriginal },
        part.showOriginal
          ? [icon(icons.chevDown), 'Original']
          : [icon(icons.chevRight), `Show original (${count} ${count === 1 ? 'paragraph' : 'paragraphs'})`],
      ),
    part.showOriginal && el('div.p-src.sel', { key: 'src', dir: 'auto' }, part.original),
    part.keyTerms.length > 0 &&
      el(
        'div.p-terms',
        { key: 'terms', enter: entering() },
        el('div.p-label', null, 'Key terms'),
        part.keyTerms.map(keyTermRow),
      ),
  ];
}

function footer(model) {
  const bar = model.footer;
  let saveSlot = null;
  if (bar.save && bar.saved) {
    saveSlot = el('button.btn.sm.saved', { key: 'saved', type: 'button', disabled: true }, icon(icons.check), 'Saved');
  } else if (bar.save) {
    saveSlot = el(
      'button.btn.sm.primary.save',
      { key: 'save', type: 'button', disabled: !bar.canSave, title: `Save to notebook (${bar.saveHotkey})`, onclick: on.save },
      icon(icons.plus),
      'Save to notebook',
      keyCaps(bar.saveHotkey, { onAccent: true }),
    );
  }
  const copySlot = bar.save
    ? el(
        'button.btn.sm.ghost.icon-only',
        { key: 'copy', type: 'button', title: bar.copyLabel, 'aria-label': bar.copyLabel, onclick: on.copy },
        icon(icons.copy),
      )
    : el('button.btn.sm.ghost', { key: 'copy', type: 'button', onclick: on.copy }, icon(icons.copy), bar.copyLabel);
  let statusSlot = null;
  if (bar.streaming) {
    statusSlot = el('span.stream', { key: 'stream', role: 'img', 'aria-label': 'Answering' }, el('i.pulse'));
  } else if (bar.offline) {
    statusSlot = el('span.stream', { key: 'offline' }, 'Offline');
  } else if (bar.deeper) {
    statusSlot = el(
      'button.btn.sm.ghost',
      { key: 'deeper', type: 'button', title: 'Explain the concept in a side panel', onclick: on.openDrawer },
      icon(icons.sparkle),
      'Deeper',
    );
  }
  return el(
    'div.foot',
    { key: 'foot', ref: on.observe },
    saveFailure(bar),
    el('div.foot-row', null, saveSlot, copySlot, spacer(), statusSlot),
  );
}

// Why the last save failed, above the save button it concerns; the button
// stays as it was, so the save can be tried again.
function saveFailure(bar) {
  if (!nonEmpty(bar.saveError)) return null;
  return el(
    'div.warnrow.save-err',
    { key: 'save-err', role: 'alert' },
    el('i.dot', { 'aria-hidden': 'true' }),
    el('span.msg.sel', { dir: 'auto' }, bar.saveError),
  );
}

// Finished turns arrive again with every model; their mark-up is read once.
const markupCache = new Map();
const MARKUP_CACHE_SIZE = 400;

function cachedMarkup(text) {
  let pieces = markupCache.get(text);
  if (!pieces) {
    pieces = parseMarkup(text);
    if (markupCache.size >= MARKUP_CACHE_SIZE) markupCache.delete(markupCache.keys().next().value);
    markupCache.set(text, pieces);
  }
  return pieces;
}

function drawerParagraph(key, text, withCaret) {
  return el('p.sel', { key, dir: 'auto' }, markupNodes(cachedMarkup(text)), withCaret && caret());
}

// A finished turn never changes, so its description is built once and handed
// back as it is, which lets the renderer skip it.
const turnCache = [];

const sameTurn = (a, b) =>
  a.question === b.question && a.paragraphs.length === b.paragraphs.length && a.paragraphs.every((text, i) => text === b.paragraphs[i]);

function finishedTurn(turn, index) {
  const cached = turnCache[index];
  if (cached && sameTurn(cached.turn, turn)) return cached.description;
  const description = el(
    'div.d-turn',
    { key: `t${index}` },
    turn.question !== null && turn.question !== undefined && el('p.d-q', { key: 'q', dir: 'auto' }, turn.question),
    turn.paragraphs.map((text, number) => drawerParagraph(`p${number}`, text, false)),
  );
  turnCache[index] = { turn: { question: turn.question, paragraphs: [...turn.paragraphs] }, description };
  return description;
}

function drawerTree(model) {
  const drawer = model.drawer;
  const paragraphs = drawer.paragraphs ?? [];
  return el(
    'div.drawer',
    { key: 'drawer', style: `width: ${model.drawerWidth}px`, role: 'complementary', 'aria-label': `Deeper: ${drawer.headword}` },
    el(
      'div.d-head',
      { key: 'head', ref: on.observe },
      el('span.d-spark', { 'aria-hidden': 'true' }, icon(icons.sparkle)),
      el('span.d-title', null, 'Deeper'),
      el('span.hw', { title: drawer.headword, dir: 'auto' }, `· ${drawer.headword}`),
      el('span.sp'),
      iconButton({
        key: 'regen',
        name: 'retry',
        label: 'Explain again — uses one lookup',
        disabled: !drawer.canRegenerate,
        onclick: on.regenerate,
      }),
      iconButton({ key: 'copy', name: 'copy', label: 'Copy explanation', disabled: !drawer.copyEnabled, onclick: on.copyExplanation }),
      iconButton({ key: 'close', name: 'close', label: 'Close Deeper (Esc)', onclick: on.closeDrawer }),
    ),
    el(
      'div.d-body.scroll',
      { key: 'body', 'data-scroll': 'drawer' },
      el(
        'div.d-inner',
        { key: 'inner', ref: on.observe, 'aria-busy': drawer.caret || drawer.showSkeletons ? 'true' : 'false' },
        drawer.turns.map(finishedTurn),
        drawer.question !== null && drawer.question !== undefined && el('p.d-q', { key: 'asked', dir: 'auto' }, drawer.question),
        drawer.showSkeletons && skeletonSet('skel', ['86%', '94%', '64%']),
        paragraphs.map((text, number) =>
          drawerParagraph(`p${number}`, text, drawer.caret && number === paragraphs.length - 1),
        ),
        drawer.error && errorRow('error', drawer.error, on.retryExplain, true),
      ),
    ),
    el(
      'div.d-foot',
      { key: 'foot', ref: on.observe },
      el('input.d-ask', {
        key: 'ask',
        type: 'text',
        placeholder: `Ask about ${drawer.headword}`,
        'aria-label': `Ask a follow-up about ${drawer.headword}`,
        maxlength: drawer.questionLimit,
        autocomplete: 'off',
        spellcheck: 'false',
        onkeydown: on.askKey,
      }),
      iconButton({ key: 'send', name: 'send', label: 'Ask (Return)', extraClass: 'sm d-send', disabled: !drawer.canAsk, onclick: on.askClick }),
    ),
  );
}

// Builds the whole panel from a model (exported for the reconciliation benchmark).
export function panelTree(model) {
  const body = model.word ? wordCard(model) : model.sentence ? sentenceView(model) : null;
  return el(
    'div',
    {
      key: 'panel',
      class: cx(
        'panel',
        model.word ? 'is-word' : 'is-sentence',
        model.pinned && 'pinned',
        model.drawer.open && 'with-drawer',
        model.drawer.onLeft && 'drawer-left',
        state.appearing && 'appear',
      ),
      role: 'region',
      'aria-label': `Quarn — ${model.word ? model.word.headword : model.kind}`,
    },
    el(
      'div.entry',
      { key: 'entry', style: `width: ${model.width}px` },
      el(
        'div.body.scroll',
        { key: 'body', 'data-scroll': 'body' },
        el(
          'div.body-inner',
          { key: 'inner', ref: on.observe, 'aria-busy': model.footer.streaming ? 'true' : 'false' },
          model.pinned && el('div.grab', { key: 'grab', 'aria-hidden': 'true' }),
          body,
        ),
      ),
      footer(model),
    ),
    model.drawer.open && [el('div.divider', { key: 'divider', 'aria-hidden': 'true' }), drawerTree(model)],
    nonEmpty(model.toast) && el('div.ptoast', { key: 'toast', role: 'status' }, model.toast),
  );
}

// ---------------------------------------------------------------------------
// Rendering, measuring, announcing

function draw() {
  render(root, state.model ? panelTree(state.model) : null);
  announce();
  scheduleMeasure();
}

const boxHeight = (selector) => root.querySelector(selector)?.getBoundingClientRect().height ?? 0;

function measure() {
  const model = state.model;
  if (!model) return;
  const column = boxHeight('.body-inner') + boxHeight('.foot');
  let drawer = 0;
  if (model.drawer.open) {
    const head = root.querySelector('.d-head');
    if (head) {
      drawer += head.offsetTop + head.getBoundingClientRect().height + parseFloat(getComputedStyle(head).marginBottom);
    }
    drawer += boxHeight('.d-inner') + boxHeight('.d-foot');
  }
  const height = Math.ceil(Math.max(column, drawer));
  if (height > 0 && Math.abs(height - state.lastHeight) > 0.5) {
    state.lastHeight = height;
    fire('panel_content_size', { height });
  }
  updateFades();
}

function updateFades() {
  for (const area of root.querySelectorAll('[data-scroll]')) {
    const more = area.scrollTop + area.clientHeight < area.scrollHeight - 1;
    area.classList.toggle('fade-bottom', more);
  }
}

function announce() {
  const model = state.model;
  if (!model) return;
  let key = null;
  let text = '';
  if (model.error) {
    key = `${model.lookupId}\u0000error\u0000${model.error.message}`;
    text = model.error.message;
  } else if (!model.footer.streaming && model.word && nonEmpty(model.word.sense)) {
    key = `${model.lookupId}\u0000word\u0000${model.directionLabel}`;
    text = `${model.word.headword}: ${model.word.sense}`;
  } else if (!model.footer.streaming && model.sentence && nonEmpty(model.sentence.translation) && !model.sentence.caret) {
    key = `${model.lookupId}\u0000sentence\u0000${model.directionLabel}`;
    text = model.sentence.translation;
  }
  if (key !== null && key !== state.lastAnnouncement) {
    state.lastAnnouncement = key;
    status.textContent = text;
  }
}

function scrollAreasToTop() {
  for (const area of root.querySelectorAll('[data-scroll]')) area.scrollTop = 0;
}

// ---------------------------------------------------------------------------
// Events from the program

function showModel(model, animate) {
  // A panel drawn afresh starts at the top and with its entry running; only
  // one that was already drawn needs both put back, which lays the page out
  // at once (at the window's old size, before its new one arrives).
  const shown = root.querySelector('.panel');
  state.model = model;
  state.lastHeight = -1;
  state.appearing = animate;
  drawingShow = true;
  try {
    draw();
  } finally {
    drawingShow = false;
  }
  if (!shown) return;
  scrollAreasToTop();
  if (animate) replayClass(shown, 'appear');
}

function onShow(payload) {
  showModel(payload.model, !reducedMotion());
}

function onUpdate(payload) {
  const model = payload.model;
  if (!state.model) {
    showModel(model, false);
    return;
  }
  if (model.lookupId < state.model.lookupId) return;
  state.model = model;
  draw();
}

function onHide() {
  state.model = null;
  state.lastAnnouncement = '';
  status.textContent = '';
  render(root, null);
}

function onTheme(payload) {
  applyTheme(payload.dark ? 'dark' : 'light');
  document.documentElement.toggleAttribute('data-reduce-transparency', Boolean(payload.reduceTransparency));
}

// ---------------------------------------------------------------------------
// Warming up

// A word's panel while its answer streams and once it has come.
function sampleWords() {
  const word = {
    headword: 'lighthouse',
    ipa: null,
    ipaPending: true,
    pos: null,
    lemmaNote: null,
    sense: null,
    senseIsModel: false,
    general: null,
    example: null,
    exampleTranslation: null,
    showSkeletons: true,
  };
  const streaming = {
    lookupId: 0,
    kind: 'word',
    directionLabel: 'EN → DE',
    flip: { to: 'fr', tooltip: 'Switch to French' },
    pinned: false,
    width: 380,
    drawerWidth: 361,
    maxHeight: 380,
    word,
    sentence: null,
    error: null,
    toast: null,
    context: { sentence: 'The lighthouse keeper watched the sea.', marks: [[4, 14]], translation: null, explainButton: false },
    footer: {
      save: true,
      saved: false,
      canSave: false,
      saveHotkey: 'Ctrl+Alt+S',
      copyLabel: 'Copy meaning',
      streaming: true,
      offline: false,
      deeper: false,
    },
    drawer: { open: false, onLeft: false },
  };
  const answered = {
    ...streaming,
    word: {
      ...word,
      ipa: '/ˈlaɪthaʊs/',
      ipaPending: false,
      pos: 'noun',
      sense: 'Leuchtturm',
      senseIsModel: true,
      general: 'A tower with a light that guides ships.',
      example: 'The lighthouse stood on the cliff.',
      exampleTranslation: 'Der Leuchtturm stand auf der Klippe.',
      showSkeletons: false,
    },
    context: { ...streaming.context, translation: 'Der Leuchtturmwärter sah aufs Meer.' },
    footer: { ...streaming.footer, canSave: true, streaming: false, deeper: true },
  };
  return [streaming, answered];
}

// The first panel a page draws costs many times what the later ones do: its
// code runs for the first time and its fonts and styles load on its first
// layout (about 140 ms in the program's web view, against a few ms later),
// so the first tap after start answered 100 ms later than the others. A
// sample panel is drawn and laid out once, out of sight, while none is shown.
function warmUp() {
  if (state.model) return;
  const stage = document.createElement('div');
  stage.setAttribute('aria-hidden', 'true');
  stage.style.cssText = 'position: fixed; top: 0; left: -10000px; width: 400px; height: 380px; visibility: hidden';
  document.body.append(stage);
  warming = true;
  try {
    for (const model of sampleWords()) {
      render(stage, panelTree(model));
      stage.getBoundingClientRect();
    }
    render(stage, null);
  } finally {
    warming = false;
    stage.remove();
  }
}

// ---------------------------------------------------------------------------
// Pointer and keyboard

const INTERACTIVE = 'button, a, input, select, textarea, [contenteditable=""], [contenteditable="true"], .sel';

function onPress(event) {
  if (event.button !== 0 || !state.model) return;
  const target = event.target;
  if (target.closest?.(INTERACTIVE)) return;
  if (target.matches?.('[data-scroll]') && event.offsetX >= target.clientWidth) return;
  event.preventDefault();
  fire('panel_drag_start');
}

function onKey(event) {
  if (event.key !== 'Escape' || event.repeat) return;
  event.preventDefault();
  fire('panel_escape');
}

async function start() {
  root = document.getElementById('win');
  keepFocusInPage();
  status = document.getElementById('status');
  sizeObserver = new ResizeObserver(scheduleMeasure);
  root.addEventListener('mousedown', onPress);
  root.addEventListener('scroll', updateFades, { capture: true, passive: true });
  root.addEventListener('animationend', (event) => {
    if (event.target.classList?.contains('panel')) state.appearing = false;
  });
  document.addEventListener('keydown', onKey);
  try {
    await Promise.all([
      subscribe('panel:show', onShow),
      subscribe('panel:update', onUpdate),
      subscribe('panel:hide', onHide),
      subscribe('panel:theme', onTheme),
    ]);
  } catch (failure) {
    console.warn('panel events unavailable', failure);
    return;
  }
  await uiReady();
  setTimeout(warmUp, 0);
}

if (globalThis.document?.getElementById('win')) start();
