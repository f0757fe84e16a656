#include "windows.hpp"

#include "init.hpp"
#include "links.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/app/program/app.hpp"
#include "quarn/base/runtime.hpp"
#include "smoke.hpp"
#include "tray.hpp"

namespace quarn::app {

namespace {

// The three windows that live as long as the program: transparent, without
// a frame, above other windows, hidden, never taking the focus at creation
// and without a taskbar entry.
shell::WindowOptions permanent_window(std::string title, std::string page, shell::WindowKind kind) {
  shell::WindowOptions options;
  options.title = std::move(title);
  options.page = std::move(page);
  options.kind = kind;
  options.transparent = true;
  options.decorations = false;
  options.always_on_top = true;
  options.visible = false;
  options.focus_on_show = false;
  options.resizable = false;
  options.skip_taskbar = true;
  return options;
}

// A window opened on demand: framed, shown, focused and centred.
shell::WindowOptions secondary_window(std::string title, std::string page, shell::LogicalSize size,
                                      shell::LogicalSize min_size, bool resizable) {
  shell::WindowOptions options;
  options.title = std::move(title);
  options.page = std::move(page);
  options.size = size;
  options.min_size = min_size;
  options.centred = true;
  options.resizable = resizable;
  options.maximisable = resizable;
  // Opened now and then and closed again: the page's memory goes with the
  // window (in the shared process the notebook and the settings left some
  // 17 MB behind after one opening, 27 MB after three).
  options.own_page_process = true;
  return options;
}

constexpr const char* kPermanentWindows[] = {"panel", "toast", "overlay"};

}  // namespace

shell::WindowOptions window_options(std::string_view label) {
  if (label == "panel") {
    auto options = permanent_window("Quarn", "/panel.html", shell::WindowKind::tool);
    options.size = {380, 220};
    options.card = shell::CardShape{.inset = 0, .radius = 12};  // the panel sheet's --r-panel
    options.focusable = false;
    options.minimisable = false;
    options.maximisable = false;
    return options;
  }
  if (label == "toast") {
    auto options = permanent_window("Quarn", "/toast.html", shell::WindowKind::notification);
    options.size = {240, 40};
    // The bubble's corners, inside the page's 10 px margin (the toast sheet).
    options.card = shell::CardShape{.inset = 10, .radius = 8};
    options.focusable = false;
    return options;
  }
  if (label == "overlay") {
    // The flow places and sizes it before it is first shown. It takes the
    // pointer over its whole monitor, so it has no card to be cut to.
    auto options =
        permanent_window("Quarn — read an area", "/overlay.html", shell::WindowKind::tool);
    // Its marquee moves over a see-through veil, which only this way of
    // drawing leaves without traces, also over the screen's picture that is
    // painted under it where no compositor runs.
    options.accelerated = true;
    return options;
  }
  if (label == "notebook") {
    return secondary_window("Quarn Notebook", "/notebook.html", {900, 640}, {720, 480}, true);
  }
  if (label == "settings") {
    return secondary_window("Quarn Settings", "/settings.html", {760, 620}, {640, 520}, true);
  }
  auto options =
      secondary_window("Welcome to Quarn", "/onboarding.html", {640, 520}, {640, 520}, false);
  // Shown once, on the first run: in the shared process it costs about
  // 5 MB, where a process of its own would cost some 30 MB while it is open.
  options.own_page_process = false;
  return options;
}

Result<void, StartFailure> setup_app(App& app) {
  shell::Shell& shell = app.shell();

  // 1. and 2. The state, registered for every handler.
  auto state = init_app_state(app);
  if (!state) return fail(std::move(state.error()));
  app.register_state(*state);

  // 3. The three permanent windows, hidden.
  for (const char* label : kPermanentWindows) {
    if (auto created = shell.create_window(label, window_options(label)); !created) {
      return fail(StartFailure(created.error().display()));
    }
  }

  // 4. Their desktop ids for the platform layer; the toast lets clicks fall
  //    through to the window below. Failures leave a label out.
  for (const char* label : kPermanentWindows) {
    auto id = shell.native_window_id(label);
    if (!id) continue;
    {
      PlatformLayer& platform = *(*state)->platform;
      std::lock_guard lock(platform.window_handles_lock);
      platform.window_handles[label] = *id;
    }
    if (std::string_view(label) == "toast") (void)shell.set_click_through(label, true);
  }

  // 5. The tray.
  if (auto tray = create_tray(**state); !tray) return fail(StartFailure(tray.error().display()));

  // 6. Links from later launches, for the life of the program.
  shell.listen(
      std::string(shell::kDeepLinkEvent),
      [&app](std::string_view, std::string_view payload) { on_deep_link_urls(app, payload); });

  // 7. This launch's own arguments.
  const auto& args = app.launch().args;
  for (std::size_t i = 1; i < args.size(); ++i) handle_deep_link(app, args[i]);

  // 8. The smoke test, instead of the onboarding check.
  if (app.launch().has_flag("--smoke-test")) {
    app.runtime().spawn([&app] { return run_smoke_test(app); });
    return {};
  }

  // 9. Onboarding on a first run not started at login.
  if (!app.launch().has_flag("--autostart") && !current_settings(**state).onboarding_completed) {
    if (auto opened = open_secondary_window(app, "onboarding"); !opened) {
      return fail(StartFailure(opened.error().display()));
    }
  }
  return {};
}

shell::SetupHook setup_hook(App& app, std::optional<StartFailure>* failure) {
  return [&app, failure]() -> Result<void, shell::ShellError> {
    auto done = setup_app(app);
    if (done) return {};
    if (failure) *failure = done.error();
    return fail(shell::ShellError(shell::ShellError::Kind::failed, done.error().display()));
  };
}

Result<void, shell::ShellError> open_secondary_window(App& app, const std::string& label) {
  shell::Shell& shell = app.shell();
  if (shell.has_window(label)) {
    if (auto done = shell.unminimise_window(label); !done) return done;
    if (auto done = shell.show_window(label); !done) return done;
    return shell.focus_window(label);
  }
  return shell.create_window(label, window_options(label));
}

}  // namespace quarn::app
