// Dates must come out the same whatever the machine's time zone.
process.env.TZ = 'America/Los_Angeles';

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { relativeTime, shortTime, fullTime, dayLabel, languageName } from '../../src/forms.js';

const NOW = Date.UTC(2025, 5, 18, 17, 0, 0); // 18 June 2025, 10:00 in Los Angeles
const S = 1000;
const M = 60 * S;
const H = 60 * M;
const D = 24 * H;

test('relative times round to the nearest unit and turn into a date after a week', () => {
  const cases = [
    [NOW - 44 * S, 'just now'],
    [NOW + 30 * S, 'just now'],
    [NOW - 45 * S, '1 minute ago'],
    [NOW - (59 * M + 40 * S), '60 minutes ago'],
    [NOW + 5 * M, 'in 5 minutes'],
    [NOW - (23 * H + 40 * M), '24 hours ago'],
    [NOW - 2 * H, '2 hours ago'],
    [NOW - 30 * H, 'yesterday'],
    [NOW + 30 * H, 'tomorrow'],
    [NOW - 3 * D, '3 days ago'],
    [NOW - 7 * D, '11 June'],
    [Date.UTC(2024, 2, 3, 20), '3 March 2024'],
  ];
  for (const [time, expected] of cases) assert.equal(relativeTime(time, NOW), expected, new Date(time).toISOString());
});

test('short ages count minutes, hours, then weekdays for six days, then dates', () => {
  const cases = [
    [NOW + 10 * S, 'now'],
    [NOW - 59 * S, 'now'],
    [NOW - (59 * M + 59 * S), '59m'],
    [NOW - 3 * H, '3h'],
    [NOW - 5 * D, 'Fri'],
    [NOW - 6 * D, '12 Jun'],
    [Date.UTC(2024, 2, 3, 20), '3 Mar 2024'],
  ];
  for (const [time, expected] of cases) assert.equal(shortTime(time, NOW), expected, new Date(time).toISOString());
});

test('full times carry the day, the month, the year and a 24-hour time', () => {
  assert.equal(fullTime(Date.UTC(2025, 2, 3, 22, 5)), '3 March 2025 at 14:05');
});

test('day labels read ISO dates in UTC and leave other texts alone', () => {
  const cases = [
    ['2025-03-03T23:30:00Z', '3 March'],
    ['2025-03-03', '3 March'],
    ['next month', 'next month'],
    ['2025-13-40', '2025-13-40'],
    ['', ''],
  ];
  for (const [text, expected] of cases) assert.equal(dayLabel(text), expected, text);
});

test('language names come from the text-recognition packs, then the answer languages, then the browser', () => {
  const view = {
    ocrPacks: [{ language: 'de', name: 'Deutsch (OCR)', installed: true }],
    languages: [
      { code: 'zh-Hans', name: '中文（简体）', englishName: 'Simplified Chinese' },
      { code: 'pt', name: 'Português', englishName: 'Portuguese' },
    ],
  };
  const cases = [
    ['de', 'Deutsch (OCR)'],
    ['zh-Hans', '中文（简体）'],
    ['zh', '中文（简体）'],
    ['pt-BR', 'Português'],
    ['sv', 'Swedish'],
    ['not a tag!', 'not a tag!'],
  ];
  for (const [tag, expected] of cases) assert.equal(languageName(view, tag), expected, tag);
});
