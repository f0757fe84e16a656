// The language rows of the settings page (editable) and the onboarding page (read-only).

import { el, icon } from './render.js';
import { fire } from './bridge.js';
import { icons } from './icons.js';
import { group, settingsRow, select, segmented, languageName, ocrStatus } from './forms.js';

const primarySubtag = (tag) => String(tag ?? '').split('-')[0].toLowerCase();

export function answerLanguageRows(view, patch) {
  const options = (view.languages ?? []).map((row) => ({ value: row.code, label: row.name }));
  return group([
    settingsRow({
      key: 'answer',
      id: 'answer-lang',
      title: 'Answer language',
      desc: 'Meanings, senses and translations are written in this language',
      controls: select({
        options,
        value: view.settings.answerLanguage,
        labelledby: 'answer-lang',
        onchange: (value) => patch({ answerLanguage: value }),
      }),
    }),
    settingsRow({
      key: 'second',
      id: 'second-lang',
      title: 'Second answer language',
      desc: view.secondLanguageCopy,
      controls: select({
        options,
        value: view.settings.secondAnswerLanguage,
        labelledby: 'second-lang',
        onchange: (value) => patch({ secondAnswerLanguage: value }),
      }),
    }),
  ]);
}

export function readingLanguageRows(view, patch, { editable } = {}) {
  const words = view.platformWords;
  const ownList = view.settings.readingLanguages ?? [];
  const hasOwnList = ownList.length > 0;
  const resolved = view.readingResolved ?? [];
  const resolvedNames = resolved.map((tag) => languageName(view, tag)).join(', ');
  const addable = (view.languages ?? []).filter(
    (row) => !resolved.includes(row.code) && !resolved.includes(primarySubtag(row.code)),
  );

  const rows = [];
  if (editable) {
    rows.push(
      settingsRow({
        key: 'mode',
        id: 'reading-mode',
        title: 'Languages you read',
        desc: hasOwnList ? 'Your own list' : `${words.followSystem} (${resolvedNames})`,
        controls: segmented({
          label: 'Languages you read',
          options: [
            ['follow', words.followSystem],
            ['choose', 'Choose'],
          ],
          value: hasOwnList ? 'choose' : 'follow',
          onpick: (value) => patch({ readingLanguages: value === 'follow' ? [] : [...resolved] }),
        }),
      }),
    );
  }
  for (const tag of resolved) {
    const name = languageName(view, tag);
    const pack = view.ocrPacks?.find((row) => row.language === tag);
    const controls = [];
    if (pack) controls.push(ocrStatus(pack, () => fire('settings_open_ocr_languages'), words));
    if (editable && hasOwnList && resolved.length > 1) {
      controls.push(
        el(
          'button.iconbtn',
          {
            type: 'button',
            title: `Remove ${name}`,
            'aria-label': `Remove ${name}`,
            onclick: () =>
              patch({ readingLanguages: ownList.filter((entry) => primarySubtag(entry) !== primarySubtag(tag)) }),
          },
          icon(icons.close),
        ),
      );
    }
    rows.push(
      settingsRow({
        key: `lang:${tag}`,
        title: el('span.lang-name', null, name),
        controls: controls.length > 0 ? controls : null,
      }),
    );
  }
  if (editable && hasOwnList && addable.length > 0) {
    rows.push(
      el(
        'div.srow.add-lang',
        { key: 'add' },
        select({
          label: 'Add a language you read',
          value: '',
          options: [{ value: '', label: 'Add a language…' }, ...addable.map((row) => ({ value: row.code, label: row.name }))],
          onchange: (value) => {
            if (value) patch({ readingLanguages: [...ownList, value] });
          },
        }),
      ),
    );
  }

  if (editable) return group(rows, 'reading');
  return el(
    'div.reading-ro',
    null,
    el('h2.sub-label', null, hasOwnList ? 'Languages you read' : `Languages you read — ${words.fromSystem}`),
    group(rows),
  );
}
