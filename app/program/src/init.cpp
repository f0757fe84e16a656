#include "init.hpp"
#include "warm_up.hpp"

#include <unistd.h>

#include <array>

#include "quarn/app/model/account.hpp"
#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/input_events.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/app/program/app.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/url.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/lookup/backend.hpp"
#include "quarn/lookup/lookup_engine.hpp"
#include "quarn/media/desktop.hpp"
#include "quarn/net/http.hpp"
#include "quarn/store/history.hpp"
#include "quarn/store/settings.hpp"
#include "quarn/store/store.hpp"

namespace quarn::app {

std::optional<std::string> service_api_base(std::string_view service_url) {
  std::string_view base = text::trim(service_url);
  while (base.ends_with('/')) base.remove_suffix(1);
  if (base.empty()) return std::nullopt;
  std::string address = std::string(base) + std::string(kApiPath);
  auto parsed = url::HttpUrl::parse(address);
  if (!parsed || !parsed->url().host || parsed->url().host->empty()) return std::nullopt;
  // The device token goes with every request: never in the clear to
  // another machine.
  if (!parsed->may_carry_secret()) return std::nullopt;
  return parsed->href();
}

std::string device_name_part(std::string_view piece) {
  if (piece.size() < 4) return std::string(piece);
  for (char c : piece) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::string(piece);
  }
  std::string word(piece);
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (word[i] >= 'A' && word[i] <= 'Z') word[i] = static_cast<char>(word[i] - 'A' + 'a');
  }
  return word;
}

std::string device_name(const shell::EnvironmentReader& environment, std::string_view host_name) {
  std::optional<std::string> value = environment("COMPUTERNAME");
  if (!value || !text::is_valid_utf8(*value) || text::is_blank(*value)) {
    value = std::string(host_name);
  }
  if (!text::is_valid_utf8(*value) || text::is_blank(*value)) {
    return std::string(kFallbackDeviceName);
  }
  std::string name;
  std::string_view rest = *value;
  for (;;) {
    auto hyphen = rest.find('-');
    name += device_name_part(rest.substr(0, hyphen));
    if (hyphen == std::string_view::npos) break;
    name += '-';
    rest.remove_prefix(hyphen + 1);
  }
  std::string_view trimmed = text::trim(name);
  return trimmed.empty() ? std::string(kFallbackDeviceName) : std::string(trimmed);
}

namespace {

std::string system_host_name() {
  std::array<char, 256> buffer{};
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
  return std::string(buffer.data());
}

// The launch-at-login entry starts this program: one written by another copy
// (the build folder's, or the installed one) would start that one at the
// next login, and one naming a program that is gone (an uninstalled copy)
// starts nothing. With the setting off, such a dead entry is removed; an
// entry of another copy that is there stays, as it is that copy's. An entry
// the user removed stays removed, and the user's own "off" is kept.
void mend_autostart_entry(media::DesktopIntegration& desktop, const std::string& exe_path,
                          bool launch_at_login) {
  if (exe_path.empty()) return;
  const media::AutostartEntry entry = desktop.autostart_entry(exe_path);
  const bool gone = entry == media::AutostartEntry::missing_program;
  if (!launch_at_login && gone) {
    if (auto removed = desktop.set_autostart(false, exe_path, media::AutostartApproval::Keep);
        !removed) {
      log::warn("launch at login: " + removed.error().display());
    }
    return;
  }
  if (!launch_at_login || (entry != media::AutostartEntry::another_program && !gone)) return;
  if (auto written = desktop.set_autostart(true, exe_path, media::AutostartApproval::Keep);
      !written) {
    log::warn("launch at login: " + written.error().display());
  }
}

// The desktop entries name this program: the installed one, or the build
// folder's when it runs from there. Asking the desktop runs its tools
// (xdg-mime, a shell script), which takes longer than the rest of start-up:
// the job runs on the blocking pool, so the first window does not wait.
void point_desktop_entries_here_meanwhile(Runtime& runtime,
                                          const std::shared_ptr<PlatformLayer>& platform,
                                          bool launch_at_login) {
  std::weak_ptr<PlatformLayer> weak = platform;
  runtime.spawn_blocking([weak, launch_at_login] {
    const auto alive = weak.lock();
    if (!alive) return;
    mend_autostart_entry(*alive->desktop, alive->exe_path, launch_at_login);
    if (alive->desktop->url_scheme_registered(alive->exe_path)) return;
    if (auto registered = alive->desktop->register_url_scheme(alive->exe_path); !registered) {
      log::warn("quarn:// registration failed: " + registered.error().display());
    }
  });
}

}  // namespace

Result<std::shared_ptr<AppState>, StartFailure> init_app_state(App& app) {
  // Everything built below is released in reverse order when a step fails:
  // the platform layer then stops and joins its threads, and the receiver
  // of the input channel closes.

  // 1. The input-event channel.
  auto [input_sender, input_receiver] = input_event_channel();

  // 2. The platform layer; facilities that cannot start are left out.
  std::shared_ptr<PlatformLayer> platform = app.parts().start_platform(std::move(input_sender));

  // 3. The data folder: the per-user folder, never one that depends on the
  //    working folder.
  auto data_dir = app.shell().app_data_dir();
  if (!data_dir) return fail(StartFailure(data_dir.error().display()));

  // 4. The store. A file it cannot use is left as it is.
  const std::filesystem::path database = *data_dir / kDatabaseFile;
  auto opened = store::Store::open(database.string());
  if (!opened) return fail(StartFailure::of_database(opened.error(), database));
  std::shared_ptr<store::Store> store = std::move(*opened);

  // 5. The user's display languages.
  std::vector<std::string> ui_languages = platform->system->preferred_ui_languages();

  // 6. to 8. The settings, completed and written back.
  auto loaded = store::SettingsTable(*store).load_settings();
  if (!loaded) return fail(StartFailure::of_database(loaded.error(), database));
  core::Settings settings = std::move(*loaded);
  core::fill_language_defaults(settings, ui_languages);
  if (auto saved = store::SettingsTable(*store).save_settings(settings); !saved) {
    return fail(StartFailure::of_database(saved.error(), database));
  }

  // 9. The lookup engine.
  lookup::BackendConfig backend{lookup::BackendConfig::OwnService{
      settings.service_url, std::string(kClientId), platform->token_store}};
  auto provider = lookup::make_provider(backend, std::make_shared<net::HttpClient>(app.runtime()));
  auto engine = lookup::LookupEngine::create(app.runtime(), provider, store, platform->spell);

  // 10. to 15. The service address, the device name and the account driver.
  std::shared_ptr<AccountDriver> account;
  if (app.parts().make_account) {
    AccountInputs inputs{device_name(app.launch().environment, system_host_name()),
                         service_api_base(settings.service_url),
                         std::string(kClientId),
                         std::string(kAppVersion),
                         platform->token_store,
                         store};
    account = app.parts().make_account(app, inputs);
  }

  // 16. The state.
  auto state = std::make_shared<AppState>();
  state->shell = &app.shell();
  state->runtime = &app.runtime();
  state->platform = platform;
  state->ui_languages = std::move(ui_languages);
  state->platform_words = platform->words;
  state->store = store;
  state->engine = engine;
  state->account = account;
  state->settings = settings;
  BuiltFlow flow = app.parts().make_flow(app, *state);
  state->flow = flow.flow;

  // 17. The URL scheme, when quarn:// links do not reach this program yet,
  //     and the launch-at-login entry, when it starts another copy or a
  //     program that is gone.
  point_desktop_entries_here_meanwhile(app.runtime(), platform, settings.launch_at_login);

  // 18. The settings' first application.
  state->flow->apply_settings(std::nullopt);

  // 19. The account task.
  if (account) {
    app.runtime().spawn([account]() -> Task<void> {
      auto watch = account->run_account_watch();
      co_await std::move(watch);
    });
  }

  // 20. The history purge; its outcome does not matter here.
  (void)store::History(*store).purge_expired(current_settings(*state).history_retention,
                                             app.runtime().clock().now_unix_millis());

  // 21. The input dispatcher, and what the first tap needs prepared meanwhile.
  if (flow.start_input_dispatcher) flow.start_input_dispatcher(std::move(input_receiver));
  warm_first_tap(state);

  // Memory given back while the program idles.
  if (app.parts().start_memory_upkeep) app.parts().start_memory_upkeep(state);

  // 22.
  return state;
}

}  // namespace quarn::app
