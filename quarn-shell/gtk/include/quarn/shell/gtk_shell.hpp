#pragma once
// The shell on a Linux desktop: GTK 3 windows showing the embedded pages in
// WebKitGTK, the tray through Ayatana AppIndicator, one running instance
// through GApplication on the session bus, and native file dialogs.
//
// Pages are served from the asset table on the "quarn-page" scheme
// (quarn-page://localhost/panel.html) with the security policy and CORS
// header of serve_asset; the page bridge is injected at document start; all
// views share one web process and one ephemeral web context. Windows use
// X11 (also under a Wayland session, through XWayland), where the creation
// options have their full meaning.
//
// Tray: a status-notifier host shows the icon; without one the icon is
// created all the same and appears when a host starts (this is logged). The
// host opens the menu on any click, so the tray-event handler hears nothing.
//
// Threading as in shell.hpp. GTK and WebKit headers stay inside the .cpp.

#include <memory>
#include <string>

#include "quarn/shell/app_context.hpp"
#include "quarn/shell/shell.hpp"

namespace quarn {
class Runtime;
}

namespace quarn::shell {

struct GtkShellOptions {
  AppContext context;
  // The single-instance name on the session bus; tests use their own.
  std::string application_id = std::string(kAppFacts.identifier);
};

class GtkShell final : public Shell {
 public:
  // Opens the display; fails with `no_display` when there is none. The
  // runtime's UI queue is run on this shell's loop until it goes away.
  static Result<std::unique_ptr<GtkShell>, ShellError> create(Runtime& runtime,
                                                              GtkShellOptions options);
  ~GtkShell() override;

  void set_command_handler(CommandHandler handler) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void set_run_event_handler(RunEventHandler handler) override;
  void set_second_launch_handler(SecondLaunchHandler handler) override;
  void set_menu_event_handler(MenuEventHandler handler) override;
  void set_tray_event_handler(TrayEventHandler handler) override;
  Result<InstanceRole, ShellError> claim_single_instance(const std::vector<std::string>& args,
                                                         const std::string& working_dir) override;
  Result<int, ShellError> run(SetupHook setup) override;
  void request_exit(int code) override;
  void post_to_ui(std::move_only_function<void()> closure) override;
  Result<void, ShellError> create_window(const std::string& label,
                                         const WindowOptions& options) override;
  bool has_window(const std::string& label) const override;
  Result<void, ShellError> show_window(const std::string& label) override;
  Result<void, ShellError> hide_window(const std::string& label) override;
  Result<void, ShellError> unminimise_window(const std::string& label) override;
  Result<void, ShellError> focus_window(const std::string& label) override;
  Result<void, ShellError> move_window(const std::string& label,
                                       PhysicalPosition position) override;
  Result<void, ShellError> resize_window(const std::string& label, LogicalSize size) override;
  Result<void, ShellError> set_click_through(const std::string& label, bool on) override;
  Result<void, ShellError> set_window_backdrop(const std::string& label,
                                               std::shared_ptr<const Backdrop> backdrop) override;
  Result<void, ShellError> start_drag(const std::string& label) override;
  Result<void, ShellError> close_window(const std::string& label) override;
  Result<void, ShellError> destroy_window(const std::string& label) override;
  bool is_window_visible(const std::string& label) const override;
  std::optional<PhysicalPosition> window_position(const std::string& label) const override;
  std::optional<PhysicalSize> window_size(const std::string& label) const override;
  std::optional<double> window_scale(const std::string& label) const override;
  std::optional<std::uint64_t> native_window_id(const std::string& label) const override;
  void emit_to(const std::string& label, std::string_view event, std::string payload_json) override;
  void emit(std::string_view event, std::string payload_json) override;
  ListenerId listen(std::string event, EventListener listener) override;
  void unlisten(ListenerId id) override;
  Result<void, ShellError> create_tray(const TrayOptions& options) override;
  bool has_tray(const std::string& id) const override;
  Result<void, ShellError> set_tray_menu(const std::string& id,
                                         std::vector<MenuItem> menu) override;
  Result<void, ShellError> set_tray_icon(const std::string& id, std::string icon_png) override;
  Result<void, ShellError> set_tray_tooltip(const std::string& id, std::string tooltip) override;
  void pick_file_to_open(const OpenFileDialog& dialog, FileChosen done) override;
  void pick_file_to_save(const SaveFileDialog& dialog, FileChosen done) override;
  Result<void, ShellError> write_clipboard_text(std::string_view text) override;
  Result<std::filesystem::path, ShellError> app_data_dir() const override;

  // For tests: activates the tray menu's item with `item_id` as a click
  // would; false when there is no such enabled item.
  bool activate_tray_menu_item(const std::string& item_id);
  // For tests: the labels of the tray menu as GTK shows them, one per item
  // (separators as "-", submenu items indented by two blanks).
  std::vector<std::string> tray_menu_labels(const std::string& id) const;
  // For tests: the clipboard's text as GTK reads it back.
  std::optional<std::string> read_clipboard_text();

  struct Impl;

 private:
  explicit GtkShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// An error in a plain window of its own (a message dialog with a Close
// button), outside any shell: for a start that failed. Its first line is
// `headline`, the text below it `body` (which can be selected and copied).
// Returns once the user has closed it; false, showing nothing, when no
// display opens.
bool show_error_window(const std::string& title, const std::string& headline,
                       const std::string& body);

}  // namespace quarn::shell
