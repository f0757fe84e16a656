// Parts shared by the notebook, settings and onboarding pages: settings rows and
// their controls, warning rows, language names, text-recognition status, the
// confirmation dialog, the page toast, and the time and date labels.

import { el, cx, render, icon } from './render.js';
import { icons } from './icons.js';

export function group(children, extraClass) {
  return el('div', { class: cx('grp', extraClass) }, children);
}

export function sectionLabel(text, id) {
  return el('h2.sec-label', id ? { id, tabindex: '-1' } : null, text);
}

export function settingsRow({ key, stack, id, title, desc, controls, below }) {
  const label = el(
    'div.lbl',
    null,
    el('span.t', { id }, title),
    desc === null || desc === undefined || desc === false ? null : el('span.d', null, desc),
  );
  return el(
    'div',
    { key, class: cx('srow', stack && 'stack') },
    el('div.srow-main', null, label, controls === null || controls === undefined || controls === false ? null : el('div.ctl', null, controls)),
    below,
  );
}

// A warning row: a warning dot and the message, announced when it appears.
export function warningRow(key, text) {
  return el('div.warnrow', { key, role: 'alert' }, el('span.dot'), el('span.msg', null, text));
}

// A switch showing the state it is given; a click asks for the opposite.
export function toggle({ checked, label, labelledby, disabled, onchange }) {
  return el('button.toggle', {
    type: 'button',
    role: 'switch',
    'aria-checked': checked ? 'true' : 'false',
    title: label,
    'aria-label': labelledby ? undefined : label,
    'aria-labelledby': labelledby,
    disabled,
    onclick: () => onchange?.(!checked),
  });
}

// A radio group with one tab stop; the arrow keys move the choice, wrapping round.
export function segmented({ options, value, label, small, disabled, onpick }) {
  let groupNode = null;
  const current = options.findIndex(([optionValue]) => optionValue === value);
  const onkeydown = (event) => {
    const step = { ArrowLeft: -1, ArrowUp: -1, ArrowRight: 1, ArrowDown: 1 }[event.key];
    if (!step) return;
    event.preventDefault();
    const from = current < 0 ? 0 : current;
    const next = (from + step + options.length) % options.length;
    onpick?.(options[next][0]);
    requestAnimationFrame(() => groupNode?.querySelector('[aria-checked="true"]')?.focus());
  };
  return el(
    'div',
    {
      class: cx('seg', small && 'sm'),
      role: 'radiogroup',
      'aria-label': label,
      onkeydown,
      ref: (node) => {
        groupNode = node;
      },
    },
    options.map(([optionValue, optionLabel]) =>
      el(
        'button',
        {
          type: 'button',
          role: 'radio',
          'aria-checked': optionValue === value ? 'true' : 'false',
          tabindex: optionValue === value ? '0' : '-1',
          disabled,
          onclick: () => {
            if (optionValue !== value) onpick?.(optionValue);
          },
        },
        optionLabel,
      ),
    ),
  );
}

export function select({ id, options, value, label, labelledby, onchange }) {
  return el(
    'select.select',
    {
      id,
      'aria-label': labelledby ? undefined : label,
      'aria-labelledby': labelledby,
      value,
      onchange: (event) => onchange?.(event.target.value),
    },
    options.map((option) => el('option', { value: option.value }, option.label)),
  );
}

// The host name of the service the lookups go to, from the settings view.
export function serviceHost(view) {
  try {
    const url = new URL(view?.settings?.serviceUrl ?? '');
    if (url.hostname) return url.hostname;
  } catch {
    // an unreadable address names the default service
  }
  return 'quarn.app';
}

const primarySubtag = (tag) => String(tag ?? '').split('-')[0].toLowerCase();

export function languageName(view, tag) {
  const pack = view?.ocrPacks?.find((row) => row.language === tag);
  if (pack) return pack.name;
  const rows = view?.languages ?? [];
  const exact = rows.find((row) => row.code === tag);
  if (exact) return exact.name;
  const primary = rows.find((row) => primarySubtag(row.code) === primarySubtag(tag));
  if (primary) return primary.name;
  try {
    const name = new Intl.DisplayNames(['en'], { type: 'language' }).of(tag);
    if (name) return name;
  } catch {
    // an unreadable tag falls back to itself
  }
  return tag;
}

// `words`: the platform's words of the settings view (platformWords).
export function ocrStatus(pack, install, words) {
  if (pack.installed) {
    return el(
      'span.chip.ok',
      { title: words.readsImages },
      icon(icons.check),
      'Text recognition ready',
    );
  }
  return [
    el('span.chip.warn', null, 'Text recognition not installed'),
    el(
      'button.btn.sm',
      { type: 'button', 'aria-label': `Install ${pack.name} text recognition ${words.installRecognitionWhere}`, onclick: install },
      'Install',
    ),
  ];
}

// A modal question whose default answer is the harmless one.
export function confirmDialog({ title, body, confirm, danger }) {
  return new Promise((resolve) => {
    const dialog = document.createElement('dialog');
    dialog.className = 'confirm';
    dialog.setAttribute('aria-labelledby', 'confirm-title');
    document.body.append(dialog);
    const finish = (answer) => {
      if (dialog.open) dialog.close();
      dialog.remove();
      resolve(answer);
    };
    dialog.addEventListener('cancel', (event) => {
      event.preventDefault();
      finish(false);
    });
    render(dialog, [
      el('h2', { id: 'confirm-title' }, title),
      el('p', null, body),
      el(
        'div.acts',
        null,
        el('button.btn', { type: 'button', autofocus: true, onclick: () => finish(false) }, 'Cancel'),
        el(danger ? 'button.btn.danger.solid' : 'button.btn.primary', { type: 'button', onclick: () => finish(true) }, confirm),
      ),
    ]);
    dialog.showModal();
    dialog.querySelector('button')?.focus();
  });
}

let pageToastTimer = 0;

export function pageToast(text, kind = 'info') {
  let node = document.getElementById('page-toast');
  if (!node) {
    node = document.createElement('div');
    node.id = 'page-toast';
    node.setAttribute('role', 'status');
    node.setAttribute('aria-live', 'polite');
    document.body.append(node);
  }
  node.className = cx('page-toast', kind === 'error' && 'error');
  node.textContent = text;
  node.hidden = false;
  clearTimeout(pageToastTimer);
  pageToastTimer = setTimeout(
    () => {
      node.hidden = true;
    },
    kind === 'error' ? 4200 : 2600,
  );
}

// ---------------------------------------------------------------------------
// Time and date labels (English texts, en-GB dates)

const MINUTE = 60_000;
const HOUR = 3_600_000;
const DAY = 86_400_000;

const yearOf = (ms) => new Date(ms).getFullYear();

// Formatters are costly to make and are made once, on first use (by then the
// page's time zone is settled).
const formatters = new Map();
function dateFormat(options) {
  const key = JSON.stringify(options);
  let found = formatters.get(key);
  if (!found) {
    found = new Intl.DateTimeFormat('en-GB', options);
    formatters.set(key, found);
  }
  return found;
}
let relativeFormat = null;

function dayMonth(time, now, month) {
  const options = { day: 'numeric', month };
  if (yearOf(time) !== yearOf(now)) options.year = 'numeric';
  return dateFormat(options).format(new Date(time));
}

export function relativeTime(time, now = Date.now()) {
  const signed = (time - now) / 1000;
  const seconds = Math.sign(signed) * Math.round(Math.abs(signed));
  const a = Math.abs(seconds);
  if (a < 45) return 'just now';
  relativeFormat ??= new Intl.RelativeTimeFormat('en', { numeric: 'auto' });
  const format = relativeFormat;
  const round = (value) => Math.sign(value) * Math.round(Math.abs(value));
  if (a < 3_600) return format.format(round(seconds / 60), 'minute');
  if (a < 86_400) return format.format(round(seconds / 3_600), 'hour');
  if (a < 604_800) return format.format(round(seconds / 86_400), 'day');
  return dayMonth(time, now, 'long');
}

export function shortTime(time, now = Date.now()) {
  const age = now - time;
  if (age < MINUTE) return 'now';
  if (age < HOUR) return `${Math.floor(age / MINUTE)}m`;
  if (age < DAY) return `${Math.floor(age / HOUR)}h`;
  if (age < 6 * DAY) return dateFormat({ weekday: 'short' }).format(new Date(time));
  return dayMonth(time, now, 'short');
}

export function fullTime(time) {
  return dateFormat({ day: 'numeric', month: 'long', year: 'numeric', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).format(
    new Date(time),
  );
}

export function dayLabel(text) {
  const value = String(text ?? '');
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(value);
  if (!match) return value;
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return value;
  return dateFormat({ day: 'numeric', month: 'long', timeZone: 'UTC' }).format(date);
}
