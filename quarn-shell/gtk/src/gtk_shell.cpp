#include "quarn/shell/gtk_shell.hpp"

#include <atomic>
#include <cmath>
#include <fstream>
#include <map>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "page_router.hpp"
#include "quarn/base/json.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/runtime.hpp"
#include "reply_slot.hpp"

namespace quarn::shell {

extern const char* const kBridgeScript;  // bridge.js, compiled in

namespace {

constexpr const char* kMessageHandler = "quarn";
// The web process's memory limit (MB) for the pressure settings below; the
// pages together stay well under it.
constexpr guint kPageMemoryLimitMb = 96;

ShellError no_window(const std::string& label) {
  return ShellError(ShellError::Kind::no_window, "no window labelled " + label);
}

ShellError no_tray(const std::string& id) {
  return ShellError(ShellError::Kind::no_tray, "no tray icon " + id);
}

bool on_ui_thread() {
  return g_main_context_is_owner(g_main_context_default());
}

// Windows menu labels on GTK: "&&" is "&", a lone "&" (mnemonic) goes, and
// the shortcut after "\t" is set off by two em spaces.
std::string gtk_menu_label(std::string_view label) {
  std::string out;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&') {
      if (i + 1 < label.size() && label[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    if (label[i] == '\t') {
      out += "\u2003\u2003";
      continue;
    }
    out += label[i];
  }
  return out;
}

// GTK sizes a window that the user may not resize to its content's natural
// size, and a page's natural size is that of the window it was last laid
// out in: such a window could grow but never shrink. So these windows stay
// resizable for GTK and are held at the program's size by equal minimum and
// maximum size hints, which also keep the user (and the window manager)
// from resizing them.
void hold_size(GtkWindow* window, int width, int height) {
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = width;
  geometry.min_height = geometry.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// Runs the runtime's UI queue on the GLib loop whenever something is posted.
// Shared with the waker, so an idle already queued when the shell goes away
// finds it gone and does nothing.
struct UiPump {
  Runtime* runtime;
  std::atomic<bool> alive{true};
  std::atomic<bool> scheduled{false};

  static gboolean run(gpointer data) {
    auto* pump = static_cast<std::shared_ptr<UiPump>*>(data);
    (*pump)->scheduled = false;
    if ((*pump)->alive) (*pump)->runtime->run_ui_pending();
    return G_SOURCE_REMOVE;
  }
  static void release(gpointer data) { delete static_cast<std::shared_ptr<UiPump>*>(data); }

  static void wake(const std::shared_ptr<UiPump>& pump) {
    if (!pump->alive || pump->scheduled.exchange(true)) return;
    // Always deferred: a post never runs closures inside the poster's call.
    g_idle_add_full(G_PRIORITY_DEFAULT, &UiPump::run, new std::shared_ptr<UiPump>(pump),
                    &UiPump::release);
  }
};

}  // namespace

struct WindowRecord {
  GtkShell::Impl* shell = nullptr;
  std::string label;
  WindowOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::uint64_t page_generation = 0;  // bumped when a page starts loading
  PhysicalPosition position;
  PhysicalSize size;
  int scale = 1;
  bool destroyed = false;
  // The size and compositing the window's shape was last made for.
  struct ShapedFor {
    int width = 0;
    int height = 0;
    bool composited = false;
    bool operator==(const ShapedFor&) const = default;
  };
  std::optional<ShapedFor> shaped_for;
};

struct TrayRecord {
  TrayOptions options;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::map<std::string, GtkWidget*> items;  // clickable items by id
  int icon_serial = 0;
};

struct GtkShell::Impl {
  Runtime& runtime;
  GtkShellOptions options;
  std::shared_ptr<UiPump> pump;
  GtkApplication* application = nullptr;
  bool registered = false;
  WebKitWebContext* web_context = nullptr;
  WebKitSettings* web_settings = nullptr;
  detail::PageRouter router;

  WindowEventHandler window_handler;
  RunEventHandler run_handler;
  SecondLaunchHandler second_launch_handler;
  MenuEventHandler menu_handler;
  TrayEventHandler tray_handler;

  std::map<std::string, std::unique_ptr<WindowRecord>> windows;
  std::map<std::string, std::unique_ptr<TrayRecord>> trays;
  std::filesystem::path icon_dir;

  SetupHook setup;
  std::optional<ShellError> setup_error;
  std::optional<int> exit_code;
  bool shutting_down = false;

  Impl(Runtime& runtime_, GtkShellOptions options_)
      : runtime(runtime_),
        options(std::move(options_)),
        router([this](const std::string& label, std::uint64_t callback, std::string envelope) {
          deliver_to_page(label, callback, envelope);
        }) {}

  ~Impl() {
    shutting_down = true;
    if (GdkScreen* screen = gdk_screen_get_default()) {
      g_signal_handlers_disconnect_by_data(screen, this);
    }
    pump->alive = false;
    runtime.set_ui_waker({});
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
    if (web_context) g_object_unref(web_context);
    if (application) g_object_unref(application);
  }

  WindowRecord* find(const std::string& label) const {
    auto found = windows.find(label);
    return found == windows.end() ? nullptr : found->second.get();
  }

  // --- the application and the single instance

  void make_application(GApplicationFlags flags) {
    if (application) g_object_unref(application);
    application =
        gtk_application_new(options.application_id.c_str(),
                            GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | flags));
    g_signal_connect(application, "command-line", G_CALLBACK(&Impl::on_command_line), this);
  }

  Result<bool, ShellError> register_application() {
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

  static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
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

  void second_launch(const std::vector<std::string>& args, const std::string& working_dir) {
    auto links = deep_links_of_launch(args);
    if (!links.empty()) {
      auto payload = json::write(nlohmann::json(links));
      router.emit_native(kDeepLinkEvent, payload);
      router.emit_to_pages(kDeepLinkEvent, payload);
    }
    if (second_launch_handler) second_launch_handler(args, working_dir);
  }

  static gboolean start(gpointer data) {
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

  void exit_requested(std::optional<int> code) {
    if (shutting_down || exit_code) return;
    RunEvent event = RunExitRequested{code};
    if (run_handler) run_handler(event);
    if (!code && std::get<RunExitRequested>(event).prevented) return;
    exit_code = code.value_or(0);
    g_application_quit(G_APPLICATION(application));
  }

  // --- web views

  void make_web_context() {
    // The pages are small and local: the web process is told to give memory
    // back (collect garbage, drop caches) once it holds more than a fraction
    // of a small limit, instead of the limit WebKit sizes for browsing.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kPageMemoryLimitMb);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.33);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.5);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 20.0);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    web_context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                        "memory-pressure-settings", pressure, nullptr));
    g_object_unref(data);
    webkit_memory_pressure_settings_free(pressure);
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(web_context, std::string(kPageScheme).c_str(),
                                           &Impl::on_page_request, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security,
                                                          std::string(kPageScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                std::string(kPageScheme).c_str());
    web_settings = webkit_settings_new();
    g_object_set(
        web_settings, "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically",
        FALSE, "enable-page-cache", FALSE, "enable-webgl", FALSE, "enable-html5-database", FALSE,
        "enable-html5-local-storage", FALSE, "hardware-acceleration-policy",
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, "enable-write-console-messages-to-stdout",
        g_getenv("QUARN_PAGE_CONSOLE") != nullptr, nullptr);
  }

  static void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    auto served = serve_asset(self->options.context.assets, path ? path : "", kPageOrigin,
                              self->options.context.page_policy);
    auto body_size = static_cast<gint64>(served.body.size());
    GBytes* bytes = g_bytes_new(served.body.data(), served.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, body_size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, served.status, served.reason.c_str());
    webkit_uri_scheme_response_set_content_type(response, served.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : served.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  static bool is_own_page(const char* uri) {
    std::string prefix = std::string(kPageOrigin) + "/";
    return uri != nullptr && std::string_view(uri).starts_with(prefix);
  }

  // Pages stay on the page scheme: no navigation elsewhere, no new windows.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(uri)) return FALSE;
    log::warn("a page tried to open another address; refused");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // no page opens windows of its own
  }

  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) {
    return TRUE;  // the browser's menu (reload, inspect) is not the program's
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    if (event != WEBKIT_LOAD_STARTED) return;
    // A new document: the old one's listeners and pending answers are gone.
    ++record->page_generation;
    record->shell->router.forget_page(record->label);
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    if (record->destroyed || !is_own_page(webkit_web_view_get_uri(record->view))) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    auto message = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    record->shell->page_message(*record, message);
  }

  void page_message(WindowRecord& record, nlohmann::json& message) {
    auto kind = message.is_object() ? message.find("kind") : message.end();
    auto id = message.is_object() ? message.find("id") : message.end();
    if (kind == message.end() || *kind != "invoke" || id == message.end() ||
        !id->is_number_unsigned()) {
      log::warn("a page sent a message the bridge does not know; dropped");
      return;
    }
    auto slot = std::make_shared<detail::ReplySlot>();
    slot->deliver = [this, label = record.label, generation = record.page_generation,
                     invoke_id = id->get<std::uint64_t>()](bool ok, std::string json) {
      std::string script = "window.__quarnBridge.__settle(" + std::to_string(invoke_id) +
                           (ok ? ",true," : ",false,") + json + ")";
      run_on_ui([this, label, generation, script = std::move(script)] {
        evaluate(label, generation, script);
      });
    };
    Responder responder(std::move(slot));
    auto command = message.find("command");
    if (command == message.end() || !command->is_string()) {
      responder.reject("a command needs a name");
      return;
    }
    auto args = message.find("args");
    router.invoke(record.label, command->get<std::string>(),
                  args == message.end() ? nlohmann::json::object() : std::move(*args),
                  std::move(responder));
  }

  void run_on_ui(std::move_only_function<void()> closure) {
    if (on_ui_thread()) {
      closure();
    } else {
      post_guarded(std::move(closure));
    }
  }

  // Queues `closure` for the UI thread; it is skipped when this shell has
  // gone away by then (another shell may run the runtime's queue later).
  void post_guarded(std::move_only_function<void()> closure) {
    runtime.post_ui([pump = std::weak_ptr<UiPump>(pump), closure = std::move(closure)]() mutable {
      auto alive = pump.lock();
      if (alive && alive->alive) closure();
    });
  }

  // Runs `script` in the window's page, unless the page changed since.
  void evaluate(const std::string& label, std::uint64_t generation, const std::string& script) {
    WindowRecord* record = find(label);
    if (!record || record->destroyed || record->page_generation != generation) return;
    webkit_web_view_evaluate_javascript(record->view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  void deliver_to_page(const std::string& label, std::uint64_t callback,
                       const std::string& envelope) {
    WindowRecord* record = find(label);
    if (!record) return;
    evaluate(label, record->page_generation,
             "window.__quarnBridge.__deliver(" + std::to_string(callback) + "," + envelope + ")");
  }

  // --- windows

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    return record->shell->close_requested(*record) ? FALSE : TRUE;
  }

  // Whether the window may go.
  bool close_requested(WindowRecord& record) {
    WindowEvent event = WindowCloseRequested{};
    if (window_handler) window_handler(record.label, event);
    return !std::get<WindowCloseRequested>(event).prevented;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    Impl* self = record->shell;
    record->destroyed = true;
    // The view may outlive its window for a while; nothing may reach the record then.
    g_signal_handlers_disconnect_by_data(record->window, record);
    g_signal_handlers_disconnect_by_data(record->view, record);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(record->view),
                                         record);
    std::string label = record->label;
    self->router.forget_page(label);
    auto node = self->windows.extract(label);  // the record lives until this returns
    if (self->shutting_down) return;
    WindowEvent event = WindowDestroyed{};
    if (self->window_handler) self->window_handler(label, event);
    if (self->windows.empty()) self->exit_requested(std::nullopt);
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    record->shell->geometry_changed(*record);
    return FALSE;
  }

  void geometry_changed(WindowRecord& record) {
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(record.window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(record.window), &width, &height);
    int scale = gtk_widget_get_scale_factor(record.window);
    PhysicalPosition position{x * scale, y * scale};
    PhysicalSize size{static_cast<std::uint32_t>(width * scale),
                      static_cast<std::uint32_t>(height * scale)};
    std::string label = record.label;
    if (position != record.position) {
      record.position = position;
      WindowEvent event = WindowMoved{position};
      if (window_handler) window_handler(label, event);
    }
    if (find(label) && size != record.size) {
      record.size = size;
      WindowEvent event = WindowResized{size};
      if (window_handler) window_handler(label, event);
    }
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WindowRecord*>(data)->shell->focus_changed(*static_cast<WindowRecord*>(data), true);
    return FALSE;
  }
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WindowRecord*>(data)->shell->focus_changed(*static_cast<WindowRecord*>(data),
                                                           false);
    return FALSE;
  }
  void focus_changed(WindowRecord& record, bool focused) {
    WindowEvent event = WindowFocusChanged{focused};
    if (window_handler) window_handler(record.label, event);
  }

  static void on_scale(GObject*, GParamSpec*, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    int scale = gtk_widget_get_scale_factor(record->window);
    if (scale == record->scale) return;
    record->scale = scale;
    WindowEvent event = WindowScaleChanged{static_cast<double>(scale)};
    if (record->shell->window_handler) record->shell->window_handler(record->label, event);
  }

  static void on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    record->shell->shape_to_card(*record, allocation->width, allocation->height);
  }

  static void on_composited_changed(GdkScreen*, gpointer data) {
    for (auto& [label, record] : static_cast<Impl*>(data)->windows) {
      if (record->options.card) {
        record->shell->shape_to_card(*record, gtk_widget_get_allocated_width(record->window),
                                     gtk_widget_get_allocated_height(record->window));
      }
    }
  }

  // Without a compositor the window's transparent pixels show black, so the
  // window is cut to its card; with one it stays whole, see-through around
  // the card.
  void shape_to_card(WindowRecord& record, int width, int height) {
    const WindowRecord::ShapedFor wanted{
        width, height, gdk_screen_is_composited(gtk_widget_get_screen(record.window)) == TRUE};
    if (record.shaped_for == wanted) return;
    record.shaped_for = wanted;
    if (wanted.composited) {
      gtk_widget_shape_combine_region(record.window, nullptr);
      return;
    }
    cairo_region_t* region = cairo_region_create();
    for (const PixelSpan& span : card_outline(width, height, *record.options.card)) {
      const cairo_rectangle_int_t rectangle{span.x, span.y, span.width, span.height};
      cairo_region_union_rectangle(region, &rectangle);
    }
    gtk_widget_shape_combine_region(record.window, region);
    cairo_region_destroy(region);
  }

  static void on_realize(GtkWidget* widget, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    const WindowOptions& options = record->options;
    GdkWindow* gdk = gtk_widget_get_window(widget);
    unsigned removed = 0;
    if (!options.minimisable) removed |= GDK_FUNC_MINIMIZE;
    if (!options.maximisable) removed |= GDK_FUNC_MAXIMIZE;
    if (removed != 0) gdk_window_set_functions(gdk, GdkWMFunction(GDK_FUNC_ALL | removed));
  }

  WebKitWebView* make_view(WindowRecord& record) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* bridge =
        webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);
    g_signal_connect(content, "script-message-received::quarn",
                     G_CALLBACK(&Impl::on_script_message), &record);
    // Every view shares the first one's web process, which keeps memory low.
    WebKitWebView* related = windows.empty() ? nullptr : windows.begin()->second->view;
    GtkWidget* view = related
                          ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                    "user-content-manager", content, "settings",
                                                    web_settings, nullptr))
                          : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                    web_context, "user-content-manager", content,
                                                    "settings", web_settings, nullptr));
    g_object_unref(content);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(&Impl::on_create), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(&Impl::on_context_menu), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(&Impl::on_load_changed), &record);
    return WEBKIT_WEB_VIEW(view);
  }

  Result<void, ShellError> create_window(const std::string& label, const WindowOptions& options) {
    if (label.empty() || !options.page.starts_with("/") ||
        !(options.size.width >= 1 && options.size.height >= 1)) {
      return fail(ShellError(ShellError::Kind::invalid_options,
                             "a window needs a label, a page path starting with \"/\" and a size "
                             "of at least 1 x 1"));
    }
    if (find(label)) {
      return fail(ShellError(ShellError::Kind::window_exists,
                             "a window labelled " + label + " exists already"));
    }
    auto owned = std::make_unique<WindowRecord>();
    WindowRecord& record = *owned;
    record.shell = this;
    record.label = label;
    record.options = options;
    record.view = make_view(record);

    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    record.window = GTK_WIDGET(window);
    gtk_window_set_title(window, options.title.c_str());
    gtk_window_set_type_hint(window, options.kind == WindowKind::tool ? GDK_WINDOW_TYPE_HINT_UTILITY
                                     : options.kind == WindowKind::notification
                                         ? GDK_WINDOW_TYPE_HINT_NOTIFICATION
                                         : GDK_WINDOW_TYPE_HINT_NORMAL);
    gtk_window_set_decorated(window, options.decorations);
    gtk_window_set_keep_above(window, options.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, options.skip_taskbar);
    gtk_window_set_accept_focus(window, options.focusable);
    gtk_window_set_focus_on_map(window, options.focusable && options.focus_on_show);
    auto width = static_cast<int>(std::lround(options.size.width));
    auto height = static_cast<int>(std::lround(options.size.height));
    gtk_window_set_default_size(window, width, height);
    if (!options.resizable) {
      hold_size(window, width, height);
    } else if (options.min_size) {
      GdkGeometry geometry{};
      geometry.min_width = static_cast<int>(std::lround(options.min_size->width));
      geometry.min_height = static_cast<int>(std::lround(options.min_size->height));
      gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    record.scale = gtk_widget_get_scale_factor(record.window);
    if (options.position) {
      gtk_window_move(window, options.position->x / record.scale,
                      options.position->y / record.scale);
    } else if (options.centred) {
      gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    if (options.transparent) {
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(record.window))) {
        gtk_widget_set_visual(record.window, visual);
      }
      gtk_widget_set_app_paintable(record.window, TRUE);
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(record.view, &clear);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(record.view));
    gtk_widget_show(GTK_WIDGET(record.view));

    g_signal_connect(window, "realize", G_CALLBACK(&Impl::on_realize), &record);
    g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::on_delete), &record);
    g_signal_connect(window, "destroy", G_CALLBACK(&Impl::on_destroy), &record);
    g_signal_connect(window, "configure-event", G_CALLBACK(&Impl::on_configure), &record);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(&Impl::on_focus_in), &record);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(&Impl::on_focus_out), &record);
    g_signal_connect(window, "notify::scale-factor", G_CALLBACK(&Impl::on_scale), &record);
    if (options.transparent && options.card) {
      g_signal_connect(window, "size-allocate", G_CALLBACK(&Impl::on_size_allocate), &record);
    }

    windows.emplace(label, std::move(owned));
    std::string uri = std::string(kPageOrigin) + options.page;
    webkit_web_view_load_uri(record.view, uri.c_str());
    if (options.visible) gtk_widget_show(record.window);
    return {};
  }

  // --- tray

  GtkWidget* build_menu(TrayRecord& tray, const std::vector<MenuItem>& items) {
    GtkWidget* menu = gtk_menu_new();
    for (const auto& item : items) {
      GtkWidget* widget = nullptr;
      std::string label = gtk_menu_label(item.label);
      switch (item.kind) {
        case MenuItem::Kind::separator:
          widget = gtk_separator_menu_item_new();
          break;
        case MenuItem::Kind::check:
          widget = gtk_check_menu_item_new_with_label(label.c_str());
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
          break;
        case MenuItem::Kind::submenu:
          widget = gtk_menu_item_new_with_label(label.c_str());
          gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_menu(tray, item.items));
          break;
        case MenuItem::Kind::item:
          widget = gtk_menu_item_new_with_label(label.c_str());
          break;
      }
      gtk_widget_set_sensitive(widget, item.enabled);
      bool clickable = item.kind == MenuItem::Kind::item || item.kind == MenuItem::Kind::check;
      if (clickable && !item.id.empty()) {
        // Connected after the check mark is set, so only clicks report.
        g_object_set_data_full(G_OBJECT(widget), "quarn-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(widget, "activate", G_CALLBACK(&Impl::on_menu_item), this);
        tray.items[item.id] = widget;
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_widget_show_all(menu);
    return menu;
  }

  static void on_menu_item(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "quarn-id"));
    if (id && self->menu_handler) self->menu_handler(id);
  }

  Result<std::string, ShellError> write_icon(TrayRecord& tray, const std::string& png) {
    if (icon_dir.empty()) {
      const char* runtime_dir = g_get_user_runtime_dir();
      icon_dir = std::filesystem::path(runtime_dir) /
                 ("quarn-tray-" + std::to_string(::getpid()) + "-" +
                  std::to_string(reinterpret_cast<std::uintptr_t>(this)));
      std::error_code error;
      std::filesystem::create_directories(icon_dir, error);
    }
    // A new name per picture: hosts cache icons by name.
    std::string name = "quarn-" + tray.options.id + "-" + std::to_string(++tray.icon_serial);
    std::ofstream out(icon_dir / (name + ".png"), std::ios::binary | std::ios::trunc);
    out << png;
    if (!out) {
      return fail(ShellError(ShellError::Kind::failed,
                             "cannot write the tray picture in " + icon_dir.string()));
    }
    return name;
  }

  // The indicator keeps a reference to its menu only while it shows it, so
  // the tray record holds one of its own until the menu is destroyed.
  static void release_menu(GtkWidget* menu) {
    if (!menu) return;
    gtk_widget_destroy(menu);
    g_object_unref(menu);
  }

  void set_menu(TrayRecord& tray, std::vector<MenuItem> items) {
    tray.items.clear();
    GtkWidget* menu = build_menu(tray, items);
    g_object_ref_sink(menu);
    app_indicator_set_menu(tray.indicator, GTK_MENU(menu));
    release_menu(tray.menu);
    tray.menu = menu;
    tray.options.menu = std::move(items);
  }

  // Without a status notifier host the tray library falls back to a GTK
  // status icon, and on every icon change looks for the icon folder in the
  // icon theme's search path with a loop that, while the folder is missing,
  // reads past the end of the path list until it meets a non-null word (or
  // unmapped memory). Putting the folder there first ends that loop at it.
  void add_icon_dir_to_theme_path() const {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    gchar** paths = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, &paths, &count);
    bool present = false;
    for (gint i = 0; i < count && !present; ++i)
      present = icon_dir.native() == paths[i];  // as the library compares
    g_strfreev(paths);
    if (!present) gtk_icon_theme_append_search_path(theme, icon_dir.c_str());
  }

  static bool status_host_running() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
  }
};

// --- GtkShell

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

Result<void, ShellError> GtkShell::create_window(const std::string& label,
                                                 const WindowOptions& options) {
  return impl_->create_window(label, options);
}

bool GtkShell::has_window(const std::string& label) const {
  return impl_->find(label) != nullptr;
}

Result<void, ShellError> GtkShell::show_window(const std::string& label) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  if (record->options.focusable && record->options.focus_on_show) {
    gtk_window_present(GTK_WINDOW(record->window));
  } else {
    gtk_widget_show(record->window);
  }
  return {};
}

Result<void, ShellError> GtkShell::hide_window(const std::string& label) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  gtk_widget_hide(record->window);
  return {};
}

Result<void, ShellError> GtkShell::unminimise_window(const std::string& label) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  gtk_window_deiconify(GTK_WINDOW(record->window));
  return {};
}

Result<void, ShellError> GtkShell::focus_window(const std::string& label) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  if (record->options.focusable) gtk_window_present(GTK_WINDOW(record->window));
  return {};
}

Result<void, ShellError> GtkShell::move_window(const std::string& label,
                                               PhysicalPosition position) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  int scale = gtk_widget_get_scale_factor(record->window);
  gtk_window_move(GTK_WINDOW(record->window), position.x / scale, position.y / scale);
  return {};
}

Result<void, ShellError> GtkShell::resize_window(const std::string& label, LogicalSize size) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  if (!(size.width >= 1 && size.height >= 1)) {
    return fail(ShellError(ShellError::Kind::invalid_options, "a window must be at least 1 x 1"));
  }
  auto width = static_cast<int>(std::lround(size.width));
  auto height = static_cast<int>(std::lround(size.height));
  if (!record->options.resizable) hold_size(GTK_WINDOW(record->window), width, height);
  gtk_window_resize(GTK_WINDOW(record->window), width, height);
  return {};
}

Result<void, ShellError> GtkShell::set_click_through(const std::string& label, bool on) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  gtk_widget_realize(record->window);
  GdkWindow* gdk = gtk_widget_get_window(record->window);
  if (on) {
    cairo_region_t* nothing = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk, nothing, 0, 0);
    cairo_region_destroy(nothing);
  } else {
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
  }
  return {};
}

Result<void, ShellError> GtkShell::start_drag(const std::string& label) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  GdkDisplay* display = gtk_widget_get_display(record->window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(record->window), 1, x, y, GDK_CURRENT_TIME);
  return {};
}

Result<void, ShellError> GtkShell::close_window(const std::string& label) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  if (impl_->close_requested(*record) && impl_->find(label)) gtk_widget_destroy(record->window);
  return {};
}

Result<void, ShellError> GtkShell::destroy_window(const std::string& label) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  gtk_widget_destroy(record->window);
  return {};
}

bool GtkShell::is_window_visible(const std::string& label) const {
  WindowRecord* record = impl_->find(label);
  return record && gtk_widget_get_visible(record->window);
}

std::optional<PhysicalPosition> GtkShell::window_position(const std::string& label) const {
  WindowRecord* record = impl_->find(label);
  if (!record) return std::nullopt;
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(record->window), &x, &y);
  int scale = gtk_widget_get_scale_factor(record->window);
  return PhysicalPosition{x * scale, y * scale};
}

std::optional<PhysicalSize> GtkShell::window_size(const std::string& label) const {
  WindowRecord* record = impl_->find(label);
  if (!record) return std::nullopt;
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(record->window), &width, &height);
  int scale = gtk_widget_get_scale_factor(record->window);
  return PhysicalSize{static_cast<std::uint32_t>(width * scale),
                      static_cast<std::uint32_t>(height * scale)};
}

std::optional<double> GtkShell::window_scale(const std::string& label) const {
  WindowRecord* record = impl_->find(label);
  if (!record) return std::nullopt;
  return static_cast<double>(gtk_widget_get_scale_factor(record->window));
}

std::optional<std::uint64_t> GtkShell::native_window_id(const std::string& label) const {
  WindowRecord* record = impl_->find(label);
  if (!record) return std::nullopt;
  gtk_widget_realize(record->window);
  GdkWindow* gdk = gtk_widget_get_window(record->window);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return std::nullopt;
  return static_cast<std::uint64_t>(gdk_x11_window_get_xid(gdk));
}

void GtkShell::emit_to(const std::string& label, std::string_view event, std::string payload_json) {
  Impl* impl = impl_.get();
  impl->run_on_ui([impl, label, event = std::string(event), payload = std::move(payload_json)] {
    impl->router.emit_to_page(label, event, payload);
  });
}

void GtkShell::emit(std::string_view event, std::string payload_json) {
  Impl* impl = impl_.get();
  impl->run_on_ui([impl, event = std::string(event), payload = std::move(payload_json)] {
    impl->router.emit_native(event, payload);
    impl->router.emit_to_pages(event, payload);
  });
}

ListenerId GtkShell::listen(std::string event, EventListener listener) {
  return impl_->router.listen(std::move(event), std::move(listener));
}

void GtkShell::unlisten(ListenerId id) {
  impl_->router.unlisten(id);
}

Result<void, ShellError> GtkShell::create_tray(const TrayOptions& options) {
  if (options.id.empty()) {
    return fail(ShellError(ShellError::Kind::invalid_options, "a tray icon needs an id"));
  }
  if (impl_->trays.contains(options.id)) {
    return fail(
        ShellError(ShellError::Kind::tray_exists, "a tray icon " + options.id + " exists already"));
  }
  auto tray = std::make_unique<TrayRecord>();
  tray->options = options;
  auto icon = impl_->write_icon(*tray, options.icon_png);
  if (!icon) return fail(icon.error());
  impl_->add_icon_dir_to_theme_path();
  std::string indicator_id = impl_->options.application_id + "." + options.id;
  tray->indicator = app_indicator_new_with_path(indicator_id.c_str(), icon->c_str(),
                                                APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                impl_->icon_dir.c_str());
  if (!tray->indicator) {
    return fail(ShellError(ShellError::Kind::failed, "the tray icon could not be created"));
  }
  app_indicator_set_title(tray->indicator, options.tooltip.c_str());
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
  impl_->set_menu(*tray, options.menu);
  if (!Impl::status_host_running()) {
    log::info("tray: no status notifier host is running; the icon appears when one starts");
  }
  impl_->trays.emplace(options.id, std::move(tray));
  return {};
}

bool GtkShell::has_tray(const std::string& id) const {
  return impl_->trays.contains(id);
}

Result<void, ShellError> GtkShell::set_tray_menu(const std::string& id,
                                                 std::vector<MenuItem> menu) {
  auto tray = impl_->trays.find(id);
  if (tray == impl_->trays.end()) return fail(no_tray(id));
  impl_->set_menu(*tray->second, std::move(menu));
  return {};
}

Result<void, ShellError> GtkShell::set_tray_icon(const std::string& id, std::string icon_png) {
  auto tray = impl_->trays.find(id);
  if (tray == impl_->trays.end()) return fail(no_tray(id));
  auto icon = impl_->write_icon(*tray->second, icon_png);
  if (!icon) return fail(icon.error());
  app_indicator_set_icon_full(tray->second->indicator, icon->c_str(),
                              tray->second->options.tooltip.c_str());
  tray->second->options.icon_png = std::move(icon_png);
  return {};
}

Result<void, ShellError> GtkShell::set_tray_tooltip(const std::string& id, std::string tooltip) {
  auto tray = impl_->trays.find(id);
  if (tray == impl_->trays.end()) return fail(no_tray(id));
  app_indicator_set_title(tray->second->indicator, tooltip.c_str());
  tray->second->options.tooltip = std::move(tooltip);
  return {};
}

bool GtkShell::activate_tray_menu_item(const std::string& item_id) {
  for (auto& [id, tray] : impl_->trays) {
    auto item = tray->items.find(item_id);
    if (item == tray->items.end() || !gtk_widget_is_sensitive(item->second)) continue;
    gtk_menu_item_activate(GTK_MENU_ITEM(item->second));
    return true;
  }
  return false;
}

namespace {

void collect_labels(GtkWidget* menu, const std::string& indent, std::vector<std::string>& out) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* child = children; child; child = child->next) {
    auto* item = GTK_MENU_ITEM(child->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      out.push_back(indent + "-");
      continue;
    }
    const char* label = gtk_menu_item_get_label(item);
    out.push_back(indent + (label ? label : ""));
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(item)) {
      collect_labels(submenu, indent + "  ", out);
    }
  }
  g_list_free(children);
}

struct Chooser {
  GtkFileChooserNative* dialog;
  FileChosen done;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* chooser = static_cast<Chooser*>(data);
  std::optional<std::filesystem::path> file;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      file = std::filesystem::path(name);
      g_free(name);
    }
  }
  auto done = std::move(chooser->done);
  g_object_unref(chooser->dialog);
  delete chooser;
  if (done) done(file);
}

void show_chooser(GtkShell::Impl& impl, GtkFileChooserAction action, const std::string& title,
                  const std::vector<FileFilter>& filters, const std::string& default_name,
                  const std::string& parent_label, FileChosen done);

}  // namespace

std::vector<std::string> GtkShell::tray_menu_labels(const std::string& id) const {
  std::vector<std::string> labels;
  auto tray = impl_->trays.find(id);
  if (tray != impl_->trays.end()) collect_labels(tray->second->menu, "", labels);
  return labels;
}

void GtkShell::pick_file_to_open(const OpenFileDialog& dialog, FileChosen done) {
  show_chooser(*impl_, GTK_FILE_CHOOSER_ACTION_OPEN, dialog.title, dialog.filters, "",
               dialog.parent_label, std::move(done));
}

void GtkShell::pick_file_to_save(const SaveFileDialog& dialog, FileChosen done) {
  show_chooser(*impl_, GTK_FILE_CHOOSER_ACTION_SAVE, dialog.title, dialog.filters,
               dialog.default_name, dialog.parent_label, std::move(done));
}

namespace {

void show_chooser(GtkShell::Impl& impl, GtkFileChooserAction action, const std::string& title,
                  const std::vector<FileFilter>& filters, const std::string& default_name,
                  const std::string& parent_label, FileChosen done) {
  WindowRecord* parent = impl.find(parent_label);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent ? GTK_WINDOW(parent->window) : nullptr, action,
      action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open", "_Cancel");
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), gtk_filter);
  }
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    if (!default_name.empty()) {
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), default_name.c_str());
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), parent != nullptr);
  auto* chooser = new Chooser{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(&on_chooser_response), chooser);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

Result<void, ShellError> GtkShell::write_clipboard_text(std::string_view text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  return {};
}

std::optional<std::string> GtkShell::read_clipboard_text() {
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (!text) return std::nullopt;
  std::string copy(text);
  g_free(text);
  return copy;
}

Result<std::filesystem::path, ShellError> GtkShell::app_data_dir() const {
  auto dir = shell::app_data_dir(process_environment(), impl_->options.context.facts.identifier);
  if (!dir) return fail(ShellError(ShellError::Kind::failed, dir.error().display()));
  return *dir;
}

}  // namespace quarn::shell
