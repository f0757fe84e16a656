// The settings page's texts and rules that need no page: the sections and
// shortcuts it lists, the usage and sync lines of the account, a shortcut's
// problem and its recorder's spoken name, the letter on a tile, and which
// section the scrolled content is in.

import { icons } from './icons.js';
import { relativeTime, dayLabel } from './forms.js';
import { chordText } from './keys.js';

export const SECTIONS = [
  ['account', 'Account', icons.person],
  ['gestures', 'Gestures', icons.keyboard],
  ['languages', 'Languages', icons.globe],
  ['excluded', 'Excluded apps', icons.block],
  ['history', 'History', icons.clock],
  ['general', 'General', icons.sliders],
  ['about', 'About', icons.info],
];

export const SHORTCUTS = [
  ['selection', 'Look up a selection', 'Select text first, then press the shortcut'],
  ['area', 'Read an area', 'Opens the area overlay from the keyboard'],
  ['screen', 'Translate on screen', 'Drag a box and the translation is painted over it'],
  ['save', 'Save to notebook', 'While the panel is open'],
];

export const RETENTION = [
  ['forever', 'Forever'],
  ['days90', '90 days'],
  ['days30', '30 days'],
  ['days7', '7 days'],
  ['none', 'Don’t keep'],
];

const plural = (n, one, many) => (n === 1 ? one : many);
const grouped = new Intl.NumberFormat('en-GB');

export function usageText(account) {
  const used = grouped.format(account.used);
  let text =
    account.limit === null ? `${used} lookups this month` : `${used} of ${grouped.format(account.limit)} lookups used this month`;
  if (account.resetsAt) text += ` · resets ${dayLabel(account.resetsAt)}`;
  return text;
}

export function usagePercent(used, limit) {
  return Math.min(100, Math.round((used * 100) / limit));
}

// How full the usage meter is; null when the plan has no limit to fill.
export function usageMeter(account) {
  return account.limit !== null && account.limit !== 0 ? usagePercent(account.used, account.limit) : null;
}

// The sync line: { tone: "failed" | "pending" | "synced" | "idle", text }.
export function syncLine(sync, now = Date.now()) {
  const pending = sync.pending ?? 0;
  const waiting = (suffix) => `${pending} ${plural(pending, 'change', 'changes')} waiting${suffix}`;
  if (sync.lastError) {
    return { tone: 'failed', text: `Sync failed: ${sync.lastError}${pending > 0 ? ` · ${waiting('')}` : ''}` };
  }
  if (pending > 0) return { tone: 'pending', text: waiting(' to sync') };
  if (sync.lastSyncedAt !== null && sync.lastSyncedAt !== undefined) {
    return { tone: 'synced', text: `Notebook synced ${relativeTime(sync.lastSyncedAt, now)}` };
  }
  return { tone: 'idle', text: 'Not synced yet' };
}

// What is wrong with a shortcut: the recorder's own message, else the
// program's word on a chord it could not register, else nothing.
export function shortcutProblem(status, message) {
  if (message) return message;
  if (status.registered) return null;
  return `${status.error ?? `${status.chord} could not be registered`} — click the shortcut to record another.`;
}

// A recorder's spoken name. At rest it holds what the recorder shows, its key
// caps with their plus signs and its action; while it records, what to do
// (the keys held and the hint are shown beside its name, not in it).
export function recorderLabel(title, chord, recording) {
  if (!recording) return `${title}: ${chordText(chord)}. Change`;
  return `Recording a shortcut for ${title}. Press the keys, or Esc to cancel.`;
}

// The capital first letter of a name or an address, on its tile; "?" for none.
export const initial = (text) => [...(text ?? '')][0]?.toUpperCase() ?? '?';

// The active section: at the very end of the content the last one, else the
// last whose top is at most 64 px below the top of the content. `tops` holds
// [key, the section's top less the content's top] in order (null for a
// section not drawn).
export function activeSection(tops, atEnd) {
  if (atEnd) return tops.at(-1)[0];
  let active = tops[0][0];
  for (const [key, top] of tops) {
    if (top !== null && top <= 64) active = key;
  }
  return active;
}
