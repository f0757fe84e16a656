// Development only (never packed into the program): a simulated bridge so a
// page opened in an ordinary browser shows canned content. Served by
// dev/serve.mjs, which loads it before the page's own scripts.
(() => {
  const page = (location.pathname.match(/\/([a-z]+)\.html$/) ?? [])[1] ?? 'panel';
  const query = new URLSearchParams(location.search);
  const theme = query.get('theme');
  const themePayload = { dark: theme === 'dark', reduceTransparency: false };

  const SCENES = {
    panel: {
      word: ['panel-word'],
      sentence: ['panel-sentence'],
      error: ['panel-error'],
      saveFailed: ['panel-save-failed'],
    },
    toast: { message: ['toast'] },
    overlay: { screen: ['overlay'] },
    screen: { translation: ['screen-translation'] },
  };
  const scenes = SCENES[page] ?? {};
  const sceneName = scenes[query.get('scene')] ? query.get('scene') : Object.keys(scenes)[0];

  const handlers = new Map();
  const listeners = [];
  let nextId = 1;

  const deliver = (event, payload) => {
    for (const listener of listeners.filter((entry) => entry.event === event)) {
      const handler = handlers.get(listener.handler);
      const copy = structuredClone(payload);
      if (handler) setTimeout(() => handler({ event, id: listener.id, payload: copy }), 0);
    }
  };

  async function replay() {
    if (page !== 'overlay' && page !== 'screen') deliver('panel:theme', themePayload);
    if (page === 'settings' || page === 'onboarding') deliver('settings:changed', { view: await settingsView() });
    for (const name of scenes[sceneName] ?? []) {
      const events = await fetch(`/dev/fixtures/${name}.json`).then((response) => response.json());
      for (const { event, payload } of events) {
        if ('dark' in payload) payload.dark = themePayload.dark;
        deliver(event, payload);
      }
    }
  }

  // The notebook, settings and onboarding pages ask for their content.
  const fixtureAnswer = async (name, command) =>
    (await fetch(`/dev/fixtures/${name}.json`).then((response) => response.json())).find((entry) => entry.command === command)
      .answer;
  let view = null;
  async function settingsView() {
    if (!view) {
      view = await fixtureAnswer('settings-view', 'settings_get');
      if (theme) view.settings.appearance = theme;
    }
    return structuredClone(view);
  }
  async function answer(command, args) {
    if (command === 'notebook_list') return fixtureAnswer('notebook-page', 'notebook_list');
    if (command === 'settings_set') {
      const current = await settingsView();
      Object.assign(view.settings, args.patch, { gestures: { ...current.settings.gestures, ...args.patch.gestures } });
    }
    if (['settings_get', 'onboarding_state', 'settings_set', 'settings_clear_history', 'settings_add_excluded_app'].includes(command)) {
      return settingsView();
    }
    return null;
  }

  window.__quarnBridge = {
    async invoke(command, args) {
      if (command === 'shell:listen') {
        const id = nextId++;
        listeners.push({ event: args.event, handler: args.handler, id });
        return id;
      }
      if (command === 'shell:unlisten') return null;
      console.info('[mock]', command, args);
      await new Promise((resolve) => setTimeout(resolve, command.endsWith('_size') ? 0 : 40));
      if (command === 'ui_ready') await replay();
      return answer(command, args);
    },
    registerCallback(fn) {
      const id = nextId++;
      handlers.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      handlers.delete(id);
    },
  };

  document.documentElement.dataset.mock = page;
  if (theme) document.documentElement.dataset.theme = theme;

  if (Object.keys(scenes).length > 1 && !query.has('nobar')) {
    addEventListener('DOMContentLoaded', () => {
      const picker = document.createElement('select');
      picker.style.cssText = 'position:fixed;right:8px;bottom:8px;z-index:1000;font:12px system-ui';
      for (const name of Object.keys(scenes)) picker.add(new Option(name, name, false, name === sceneName));
      picker.addEventListener('change', () => {
        query.set('scene', picker.value);
        location.search = query.toString();
      });
      document.body.append(picker);
    });
  }
})();
