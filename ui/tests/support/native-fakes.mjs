// Stand-ins for the program's side of the notebook and settings commands,
// installed as init scripts after the bridge stub. They answer the way the
// program does (search, language pairs, keyset cursors, patches merged into
// the settings), so a page can be driven through long, realistic sessions.

// Notebook entries in their page order (newest first). `window.__notebook`
// lets a test hold list replies back and release them in any order.
export function installNotebookFake(entries) {
  const live = entries.map((entry) => ({ ...entry }));
  const held = [];
  const fake = {
    entries: live,
    hold: false,
    held,
    release(index = 0) {
      const [call] = held.splice(index, 1);
      call.resolve(call.reply);
    },
  };
  window.__notebook = fake;

  const fold = (text) => String(text ?? '').toLowerCase();
  const pairOf = (value) => {
    const at = value.includes('→') ? value.indexOf('→') : value.indexOf('->');
    if (at < 0) return null;
    const source = value.slice(0, at).trim();
    const target = value.slice(at + (value.includes('→') ? 1 : 2)).trim();
    return source && target ? [source, target] : null;
  };

  function list({ query, language, cursor }) {
    const needle = fold(query.trim());
    const pair = language ? pairOf(language) : null;
    const chosen = live.filter(
      (entry) =>
        (needle === '' || [entry.headword, entry.meaning, entry.contextSentence, entry.note].some((field) => fold(field).includes(needle))) &&
        (!pair || (entry.sourceLanguage === pair[0] && entry.targetLanguage === pair[1])),
    );
    let from = 0;
    if (cursor !== null) {
      const split = cursor.indexOf(':');
      if (split < 0 || !/^[+-]?\d+$/.test(cursor.slice(0, split))) throw `not a notebook cursor: ${cursor}`;
      const [time, id] = [Number(cursor.slice(0, split)), cursor.slice(split + 1)];
      from = chosen.findIndex((entry) => entry.createdAt < time || (entry.createdAt === time && entry.id < id));
      if (from < 0) from = chosen.length;
    }
    const items = chosen.slice(from, from + 50);
    const more = from + 50 < chosen.length;
    const counts = new Map();
    for (const entry of live) {
      const value = `${entry.sourceLanguage}→${entry.targetLanguage}`;
      const row = counts.get(value) ?? { value, label: entry.languageLabel, n: 0, s: entry.sourceLanguage, t: entry.targetLanguage };
      row.n += 1;
      counts.set(value, row);
    }
    const languages = [...counts.values()]
      .sort((a, b) => b.n - a.n || (a.s < b.s ? -1 : a.s > b.s ? 1 : a.t < b.t ? -1 : a.t > b.t ? 1 : 0))
      .map(({ value, label }) => ({ value, label }));
    const last = items.at(-1);
    return { items, nextCursor: more ? `${last.createdAt}:${last.id}` : null, total: chosen.length, languages };
  }

  window.__stub.handlers.set('notebook_list', (args) => {
    const reply = list(args);
    if (!fake.hold) return reply;
    return new Promise((resolve) => held.push({ args, reply, resolve }));
  });
  window.__stub.handlers.set('notebook_delete', ({ ids }) => {
    let deleted = 0;
    for (const id of new Set(ids)) {
      const at = live.findIndex((entry) => entry.id === id);
      if (at >= 0) {
        live.splice(at, 1);
        deleted += 1;
      }
    }
    return { deleted };
  });
  window.__stub.handlers.set('notebook_update_note', ({ id, note }) => {
    const entry = live.find((item) => item.id === id);
    if (!entry) throw 'That entry no longer exists.';
    entry.note = note.trim() === '' ? null : note;
    entry.updatedAt += 1;
    return { ...entry };
  });
}

// The settings view: `settings_set` merges its patch the way the program does
// (objects key by key, anything else replaces), every change is answered with
// the new view, and `window.__settings.view` is the program's current view.
export function installSettingsFake(view) {
  const fake = { view: structuredClone(view) };
  window.__settings = fake;
  const merge = (into, patch) => {
    for (const [key, value] of Object.entries(patch)) {
      if (value && typeof value === 'object' && !Array.isArray(value) && into[key] && typeof into[key] === 'object' && !Array.isArray(into[key])) {
        merge(into[key], value);
      } else {
        into[key] = value;
      }
    }
  };
  const answer = () => structuredClone(fake.view);
  window.__stub.handlers.set('settings_get', answer);
  window.__stub.handlers.set('onboarding_state', answer);
  window.__stub.handlers.set('settings_set', ({ patch }) => {
    merge(fake.view.settings, patch);
    return answer();
  });
  window.__stub.handlers.set('settings_clear_history', answer);
  window.__stub.handlers.set('settings_add_excluded_app', answer);
  window.__stub.handlers.set('settings_record_hotkey', ({ which, chord }) => {
    const others = Object.entries(fake.view.hotkeys).filter(([kind]) => kind !== which);
    if (others.some(([, status]) => status.chord.toLowerCase() === chord.toLowerCase())) {
      throw `${chord} is already one of Quarn's shortcuts.`;
    }
    fake.view.hotkeys[which] = { chord, registered: true, error: null };
    fake.view.settings.gestures[`${which}Hotkey`] = chord;
    return answer();
  });
}
