#include "gtk_shell_impl.hpp"

#include "quarn/base/json.hpp"
#include "quarn/base/log.hpp"

namespace quarn::shell {

GtkShell::Impl::~Impl() {
  shutting_down = true;
  if (GdkScreen* screen = gdk_screen_get_default()) {
    g_signal_handlers_disconnect_by_data(screen, this);
  }
  pump->alive = false;
  runtime.set_ui_waker({});
  stop_watching_network_process();
  while (!windows.empty()) gtk_widget_destroy(windows.begin()->second->window);
  for (auto& [id, tray] : trays) {
    if (tray->indicator) g_object_unref(tray->indicator);
    release_menu(tray->menu);
  }
  trays.clear();
  if (!icon_dir.empty()) {
    std::error_code error;
    std::filesystem::remove_all(icon_dir, error);
  }
  if (web_settings) g_object_unref(web_settings);
  if (accelerated_web_settings) g_object_unref(accelerated_web_settings);
  if (web_context) g_object_unref(web_context);
  if (application) g_object_unref(application);
}

WindowRecord* GtkShell::Impl::find(const std::string& label) const {
  auto found = windows.find(label);
  return found == windows.end() ? nullptr : found->second.get();
}

void GtkShell::Impl::make_application(GApplicationFlags flags) {
  if (application) g_object_unref(application);
  application = gtk_application_new(options.application_id.c_str(),
                                    GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | flags));
  g_signal_connect(application, "command-line", G_CALLBACK(&Impl::on_command_line), this);
}

Result<bool, ShellError> GtkShell::Impl::register_application() {
  if (registered) return !g_application_get_is_remote(G_APPLICATION(application));
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
    log::warn("single instance unavailable; this instance runs on its own",
              {{"error", error ? error->message : "unknown"}});
    g_clear_error(&error);
    make_application(G_APPLICATION_NON_UNIQUE);
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
      std::string text = error ? error->message : "unknown";
      g_clear_error(&error);
      return fail(ShellError(ShellError::Kind::failed, "cannot start the application: " + text));
    }
  }
  registered = true;
  return !g_application_get_is_remote(G_APPLICATION(application));
}

int GtkShell::Impl::on_command_line(GApplication*, GApplicationCommandLine* command_line,
                                    gpointer data) {
  auto* self = static_cast<Impl*>(data);
  // The launch that started this instance is read by the program itself.
  if (!g_application_command_line_get_is_remote(command_line)) return 0;
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(command_line);
  self->second_launch(args, cwd ? cwd : "");
  return 0;
}

void GtkShell::Impl::second_launch(const std::vector<std::string>& args,
                                   const std::string& working_dir) {
  auto links = deep_links_of_launch(args);
  if (!links.empty()) {
    auto payload = json::write(nlohmann::json(links));
    router.emit_native(kDeepLinkEvent, payload);
    router.emit_to_pages(kDeepLinkEvent, payload);
  }
  if (second_launch_handler) second_launch_handler(args, working_dir);
}

gboolean GtkShell::Impl::start(gpointer data) {
  auto* self = static_cast<Impl*>(data);
  RunEvent ready = RunReady{};
  if (self->run_handler) self->run_handler(ready);
  if (self->setup) {
    if (auto done = self->setup(); !done) {
      self->setup_error = done.error();
      g_application_quit(G_APPLICATION(self->application));
    }
  }
  return G_SOURCE_REMOVE;
}

void GtkShell::Impl::exit_requested(std::optional<int> code) {
  if (shutting_down || exit_code) return;
  RunEvent event = RunExitRequested{code};
  if (run_handler) run_handler(event);
  if (!code && std::get<RunExitRequested>(event).prevented) return;
  exit_code = code.value_or(0);
  g_application_quit(G_APPLICATION(application));
}

void GtkShell::Impl::run_on_ui(std::move_only_function<void()> closure) {
  if (on_ui_thread()) {
    closure();
  } else {
    post_guarded(std::move(closure));
  }
}

// Queues `closure` for the UI thread; it is skipped when this shell has
// gone away by then (another shell may run the runtime's queue later).
void GtkShell::Impl::post_guarded(std::move_only_function<void()> closure) {
  runtime.post_ui([pump = std::weak_ptr<UiPump>(pump), closure = std::move(closure)]() mutable {
    auto alive = pump.lock();
    if (alive && alive->alive) closure();
  });
}

Result<std::unique_ptr<GtkShell>, ShellError> GtkShell::create(Runtime& runtime,
                                                               GtkShellOptions options) {
  static const bool x11_only = [] {  // once: GDK keeps each call's copy
    gdk_set_allowed_backends("x11");
    return true;
  }();
  (void)x11_only;
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return fail(ShellError(ShellError::Kind::no_display,
                           std::string("no display to show windows on (DISPLAY is ") +
                               (display ? display : "not set") + ")"));
  }
  auto impl = std::make_unique<Impl>(runtime, std::move(options));
  impl->pump = std::make_shared<UiPump>();
  impl->pump->runtime = &runtime;
  runtime.set_ui_waker([pump = impl->pump] { UiPump::wake(pump); });
  impl->make_application(G_APPLICATION_DEFAULT_FLAGS);
  impl->make_web_context();
  g_signal_connect(gdk_screen_get_default(), "composited-changed",
                   G_CALLBACK(&Impl::on_composited_changed), impl.get());
  const RgbaImage& icon = impl->options.context.default_window_icon;
  if (icon.width > 0) {
    GBytes* pixels = g_bytes_new(icon.pixels.data(), icon.pixels.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4);
    g_bytes_unref(pixels);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }
  // Anything posted before the loop runs is served once it does.
  UiPump::wake(impl->pump);
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

GtkShell::GtkShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GtkShell::~GtkShell() = default;

void GtkShell::set_command_handler(CommandHandler handler) {
  impl_->router.set_command_handler(std::move(handler));
}

void GtkShell::set_window_event_handler(WindowEventHandler handler) {
  impl_->window_handler = std::move(handler);
}

void GtkShell::set_run_event_handler(RunEventHandler handler) {
  impl_->run_handler = std::move(handler);
}

void GtkShell::set_second_launch_handler(SecondLaunchHandler handler) {
  impl_->second_launch_handler = std::move(handler);
}

void GtkShell::set_menu_event_handler(MenuEventHandler handler) {
  impl_->menu_handler = std::move(handler);
}

void GtkShell::set_tray_event_handler(TrayEventHandler handler) {
  impl_->tray_handler = std::move(handler);
}

Result<InstanceRole, ShellError> GtkShell::claim_single_instance(
    const std::vector<std::string>& args, const std::string&) {
  auto primary = impl_->register_application();
  if (!primary) return fail(primary.error());
  if (*primary) return InstanceRole::primary;
  // Hands the command line to the running instance and waits until it has
  // taken it. (The working folder travels with it.)
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  g_application_run(G_APPLICATION(impl_->application), static_cast<int>(args.size()), argv.data());
  return InstanceRole::secondary;
}

Result<int, ShellError> GtkShell::run(SetupHook setup) {
  auto primary = impl_->register_application();
  if (!primary) return fail(primary.error());
  if (!*primary) {
    return fail(ShellError(ShellError::Kind::failed, "another instance is running"));
  }
  impl_->setup = std::move(setup);
  g_application_hold(G_APPLICATION(impl_->application));
  g_idle_add(&Impl::start, impl_.get());
  char program[] = "quarn";
  char* argv[] = {program, nullptr};
  g_application_run(G_APPLICATION(impl_->application), 1, argv);
  g_application_release(G_APPLICATION(impl_->application));
  if (impl_->setup_error) return fail(*impl_->setup_error);
  return impl_->exit_code.value_or(0);
}

void GtkShell::request_exit(int code) {
  Impl* impl = impl_.get();
  impl->post_guarded([impl, code] { impl->exit_requested(code); });
}

void GtkShell::post_to_ui(std::move_only_function<void()> closure) {
  impl_->post_guarded(std::move(closure));
}

Result<std::filesystem::path, ShellError> GtkShell::app_data_dir() const {
  auto dir = shell::app_data_dir(process_environment(), impl_->options.context.facts.identifier);
  if (!dir) return fail(ShellError(ShellError::Kind::failed, dir.error().display()));
  return *dir;
}

}  // namespace quarn::shell
