#pragma once
// A shell without a desktop, for tests: windows are records, everything the
// program does to them and every event is captured in order, commands are
// invoked directly, dialogs answer what the test scripted, the tray is a
// model the test reads and clicks, and a second launch is one call.
//
// The thread that constructs it is its UI thread; calling a UI-thread member
// from another thread ends the test program with a message, so threading
// mistakes surface in tests. Closures posted with `post_to_ui` (and answers,
// events and dialog completions from other threads) run when the test calls
// `pump()`, or inside `run`.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quarn/shell/shell.hpp"

namespace quarn {
class Runtime;
}

namespace quarn::shell {

namespace detail {
class PageRouter;
}

struct HeadlessOptions {
  // With true, `pump` also runs the runtime's tasks (a runtime without worker
  // threads, as tests use); with false the runtime's own workers run them.
  bool drive_runtime = true;
  // claim_single_instance finds another instance running and hands it the
  // arguments (see handed_over()).
  bool another_instance_running = false;
  // What app_data_dir answers; none: it fails.
  std::optional<std::filesystem::path> data_dir;
  // The screen that centred windows are centred on, in physical pixels.
  PhysicalSize screen{1920, 1080};
  double scale = 1.0;
  // Called first as the shell is destroyed (a test that checks what is still
  // running then).
  std::function<void()> on_destroy = nullptr;
};

struct HeadlessWindow {
  std::string label;
  WindowOptions options;
  bool visible = false;
  bool minimised = false;
  bool focused = false;
  bool click_through = false;
  std::shared_ptr<const Backdrop> backdrop;
  PhysicalPosition position;
  PhysicalSize size;  // inner size in physical pixels
  double scale = 1.0;
  int drags_started = 0;
  int pages_loaded = 1;  // 1 at creation, +1 per reload_page
  std::uint64_t native_id = 0;
};

// Something the program sent: to one window (label set) or app-wide.
struct SentEvent {
  std::string label;  // empty for app-wide
  std::string event;
  std::string payload_json;
  bool operator==(const SentEvent&) const = default;
};

// A delivery to one page callback, as the page would receive it.
struct PageDeliveryRecord {
  std::string label;
  std::uint64_t callback_id = 0;
  std::string envelope_json;
};

// The answer of one invoke; shared with the responder, so an answer given
// later (from a task) shows here once it arrives.
class InvokeAnswer {
 public:
  struct State;
  explicit InvokeAnswer(std::shared_ptr<State> state) : state_(std::move(state)) {}

  bool ready() const;
  bool ok() const;  // answered (not rejected); false while not ready
  // The answer's JSON text, or the rejection's JSON string; "" while not ready.
  std::string json() const;
  // The rejection text (the JSON string decoded); "" unless rejected.
  std::string rejection() const;
  // The answer parsed; null while not ready or when rejected.
  nlohmann::json value() const;

 private:
  std::shared_ptr<State> state_;
};

struct DialogRequest {
  enum class Kind { open, save };
  Kind kind = Kind::open;
  std::string title;
  std::vector<FileFilter> filters;
  std::string default_name;
  std::string parent_label;
};

class HeadlessShell final : public Shell {
 public:
  explicit HeadlessShell(Runtime& runtime, HeadlessOptions options = {});
  ~HeadlessShell() override;

  // Shell
  void set_command_handler(CommandHandler handler) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void set_run_event_handler(RunEventHandler handler) override;
  void set_second_launch_handler(SecondLaunchHandler handler) override;
  void set_menu_event_handler(MenuEventHandler handler) override;
  void set_tray_event_handler(TrayEventHandler handler) override;
  Result<InstanceRole, ShellError> claim_single_instance(const std::vector<std::string>& args,
                                                         const std::string& working_dir) override;
  // start(setup), then pump until an exit request is accepted. With
  // drive_runtime, fails when everything went idle without one (a test that
  // would otherwise wait forever); else waits for posted work.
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

  // --- driving the loop
  // Delivers RunReady and runs the set-up hook.
  Result<void, ShellError> start(SetupHook setup);
  // Runs posted closures (and, with drive_runtime, the runtime's tasks) until
  // nothing is left. Returns how many steps ran.
  std::size_t pump();
  // The code of the accepted exit request; none while the loop would go on.
  std::optional<int> exit_code() const { return exit_code_; }

  // --- pages
  // Invokes `command` as the page in `label` would (no window needed).
  InvokeAnswer invoke(const std::string& label, const std::string& command,
                      nlohmann::json args = nlohmann::json::object());
  // The page in `label` loads anew: its listeners are gone.
  void reload_page(const std::string& label);
  // What reached page callbacks, in order.
  std::vector<PageDeliveryRecord> page_deliveries() const;

  // --- what the program did
  const HeadlessWindow* window(const std::string& label) const;
  std::vector<std::string> window_labels() const;  // in creation order
  std::vector<std::pair<std::string, WindowEvent>> window_events() const;
  std::vector<RunEvent> run_events() const;
  // Every emit_to and emit, in call order, whichever thread made it.
  std::vector<SentEvent> sent_events() const;
  std::vector<SentEvent> sent_to(const std::string& label) const;
  void clear_sent_events();
  std::optional<std::string> clipboard_text() const { return clipboard_; }
  std::vector<DialogRequest> dialog_requests() const { return dialogs_; }
  // The arguments claim_single_instance handed to the other instance.
  std::optional<std::vector<std::string>> handed_over() const { return handed_over_; }

  // --- the user's side
  // The next dialog's answer (a file, or none for cancel); unscripted
  // dialogs are cancelled.
  void script_dialog(std::optional<std::filesystem::path> answer);
  // The user moves, resizes, focuses or tries to close a window, or its
  // monitor's scale changes. Returns false when there is no such window;
  // user_close returns whether the window went away.
  bool user_move(const std::string& label, PhysicalPosition position);
  bool user_resize(const std::string& label, PhysicalSize size);
  bool user_focus(const std::string& label, bool focused);
  bool user_close(const std::string& label);
  bool user_scale(const std::string& label, double scale);
  // A later launch with these arguments (program path first).
  void second_launch(const std::vector<std::string>& args, const std::string& working_dir = "/");
  // The tray as it stands.
  const TrayOptions* tray(const std::string& id) const;
  // Clicks a menu item of any tray: false (and no event) when no enabled
  // item has that id. A check item flips its mark first, as a real menu does.
  bool click_menu_item(const std::string& item_id);
  void tray_event(const TrayEvent& event);

 private:
  HeadlessWindow* find(const std::string& label);
  const HeadlessWindow* find(const std::string& label) const;
  Result<HeadlessWindow*, ShellError> existing(const std::string& label);
  void check_ui_thread(const char* operation) const;
  void window_event(const std::string& label, WindowEvent event);
  void set_focus(const std::string& label);
  void drop_window(const std::string& label);
  void exit_requested(std::optional<int> code);
  void record_sent(SentEvent event);

  Runtime& runtime_;
  HeadlessOptions options_;
  std::thread::id ui_thread_;
  std::unique_ptr<detail::PageRouter> router_;

  CommandHandler command_handler_;
  WindowEventHandler window_handler_;
  RunEventHandler run_handler_;
  SecondLaunchHandler second_launch_handler_;
  MenuEventHandler menu_handler_;
  TrayEventHandler tray_handler_;

  std::vector<HeadlessWindow> windows_;
  std::uint64_t next_native_id_ = 0x1000001;
  std::vector<std::pair<std::string, WindowEvent>> window_events_;
  std::vector<RunEvent> run_events_;
  std::vector<PageDeliveryRecord> deliveries_;
  std::map<std::string, TrayOptions> trays_;
  std::optional<std::string> clipboard_;
  std::vector<DialogRequest> dialogs_;
  std::vector<std::optional<std::filesystem::path>> scripted_dialogs_;
  std::optional<std::vector<std::string>> handed_over_;
  std::optional<int> exit_code_;

  mutable std::mutex sent_mutex_;
  std::vector<SentEvent> sent_;

  struct Wake;
  std::shared_ptr<Wake> wake_;
};

}  // namespace quarn::shell
