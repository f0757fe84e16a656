#pragma once
// The GTK shell's own state, shared by its modules: the application with its
// single instance and the UI loop (application.cpp), the pages in their web
// views (pages.cpp), the pages' web processes (page_processes.cpp), the
// windows (windows.cpp), the tray (tray.cpp), the file dialogs (dialogs.cpp)
// and the clipboard (clipboard.cpp). GTK and WebKit headers stay behind this
// private header.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "page_recovery.hpp"
#include "page_router.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/shell/gtk_shell.hpp"

namespace quarn::shell {

extern const char* const kBridgeScript;  // bridge.js, compiled in

inline ShellError no_window(const std::string& label) {
  return ShellError(ShellError::Kind::no_window, "no window labelled " + label);
}

inline ShellError no_tray(const std::string& id) {
  return ShellError(ShellError::Kind::no_tray, "no tray icon " + id);
}

inline bool on_ui_thread() {
  return g_main_context_is_owner(g_main_context_default());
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
  // The picture painted under the page, and its pixels as cairo reads them.
  std::shared_ptr<const Backdrop> backdrop;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> backdrop_surface{
      nullptr, &cairo_surface_destroy};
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
  WebKitSettings* accelerated_web_settings = nullptr;  // made on first use
  detail::PageRouter router;
  detail::PageRecovery recovery;
  guint network_watch = 0;  // the GLib source watching the network process
  int network_pidfd = -1;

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

  // The application, its single instance and the UI loop (application.cpp).
  ~Impl();
  WindowRecord* find(const std::string& label) const;
  void make_application(GApplicationFlags flags);
  Result<bool, ShellError> register_application();
  static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data);
  void second_launch(const std::vector<std::string>& args, const std::string& working_dir);
  static gboolean start(gpointer data);
  void exit_requested(std::optional<int> code);
  void run_on_ui(std::move_only_function<void()> closure);
  void post_guarded(std::move_only_function<void()> closure);

  // The pages in their web views (pages.cpp).
  void make_web_context();
  static WebKitSettings* page_settings(WebKitHardwareAccelerationPolicy policy);
  WebKitSettings* accelerated_settings();
  static void on_page_request(WebKitURISchemeRequest* request, gpointer data);
  static bool is_own_page(const char* uri);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data);
  void page_message(WindowRecord& record, nlohmann::json& message);
  void evaluate(const std::string& label, std::uint64_t generation, const std::string& script);
  void deliver_to_page(const std::string& label, std::uint64_t callback,
                       const std::string& envelope);
  WebKitWebView* shared_process_view() const;
  WebKitWebView* make_view(WindowRecord& record);

  // The pages' web processes (page_processes.cpp).
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* address, GError* error,
                                 gpointer data);
  static std::string page_address(const WindowRecord& record);
  void load_page_again(const std::string& label);
  void page_window_shown(WindowRecord& record);
  void watch_network_process();
  static gboolean on_network_process_end(gint pidfd, GIOCondition, gpointer data);
  void stop_watching_network_process();

  // Windows (windows.cpp).
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  bool close_requested(WindowRecord& record);
  static void on_destroy(GtkWidget*, gpointer data);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data);
  void geometry_changed(WindowRecord& record);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data);
  void focus_changed(WindowRecord& record, bool focused);
  static void on_scale(GObject*, GParamSpec*, gpointer data);
  static void on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data);
  static void on_composited_changed(GdkScreen*, gpointer data);
  static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer data);
  void shape_to_card(WindowRecord& record, int width, int height);
  static void on_realize(GtkWidget* widget, gpointer data);
  Result<void, ShellError> create_window(const std::string& label, const WindowOptions& options);

  // The tray (tray.cpp).
  GtkWidget* build_menu(TrayRecord& tray, const std::vector<MenuItem>& items);
  static void on_menu_item(GtkMenuItem* item, gpointer data);
  Result<std::string, ShellError> write_icon(TrayRecord& tray, const std::string& png);
  static void release_menu(GtkWidget* menu);
  void set_menu(TrayRecord& tray, std::vector<MenuItem> items);
  void add_icon_dir_to_theme_path() const;
  static bool status_host_running();
};

}  // namespace quarn::shell
