#pragma once
// The window shell: what the program needs from the desktop to show its
// pages, hear them, and live in the tray.
//
//  - windows by label, each showing one embedded page, with their creation
//    options; show, hide, move, resize, focus, native drag, close;
//  - window events (moved, resized, focus, close requested (may be
//    prevented), destroyed, scale changed) and run events (ready, exit
//    requested (may be prevented));
//  - the pages' commands: every command a page invokes arrives at the one
//    command handler as an `Invocation` with a one-shot `Responder`;
//  - events: to the pages of one window, and app-wide to native listeners;
//  - the tray icon with its menu, and its events;
//  - one running instance: a later launch hands its arguments to the first;
//    links of the `quarn` scheme on the command line become the app-wide
//    event "deep-link://new-url";
//  - file dialogs, clipboard text, the per-user data folder.
//
// Implementations: `HeadlessShell` (records; every test runs on it) and the
// GTK shell (gtk_shell.hpp) that shows the real pages.
//
// Threading. The thread that calls `run` is the UI thread. Every handler the
// shell calls (set-up, commands, window, run, tray, menu, second launch,
// native listeners, dialog completions) runs on the UI thread. Every member
// must be called on the UI thread, except these, which are safe from any
// thread: `post_to_ui`, `emit_to`, `emit`, `request_exit`, and the
// `Responder` (answer an invocation from any task or job). Code on other
// threads reaches the rest through `post_to_ui`, which queues on the
// runtime's UI queue (Runtime::post_ui); the shell runs that queue on its
// event loop.
//
// Pages. A page reaches the native side only through invoke: the program's
// commands (whatever the command handler accepts) and the four event
// operations "shell:listen", "shell:unlisten", "shell:emit" and
// "shell:emit_to". Every other name starting with "shell:" or "plugin:" is
// refused with kOperationNotAllowed; a name the handler does not take is
// rejected with kCommandNotFound. Events a page emits reach pages only,
// never native listeners, so a page cannot pose as the deep-link source.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "quarn/base/error.hpp"
#include "quarn/shell/card_shape.hpp"

namespace quarn::shell {

// Rejection texts of the shell itself; "{}" is the command's name.
inline constexpr std::string_view kCommandNotFound = "Command {} not found";
inline constexpr std::string_view kOperationNotAllowed = "{} is not allowed from a page";
// A responder dropped without an answer rejects with this, so a page never hangs.
inline constexpr std::string_view kDroppedUnanswered = "the command ended without an answer";
// A responder given text that is not JSON rejects with this instead.
inline constexpr std::string_view kInvalidAnswer = "the command gave an answer that is not JSON";

// The app-wide event a launch with one `quarn` link raises; its payload is a
// JSON array holding the link in normal form (scheme in lower case).
inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

class ShellError {
 public:
  enum class Kind {
    no_display,       // no desktop session to show windows on
    no_window,        // no window with that label
    window_exists,    // a window with that label exists already
    invalid_options,  // an empty label, a page path without "/", a size below 1
    no_tray,          // no tray icon with that id
    tray_exists,
    failed,  // the desktop refused the operation; the text says why
  };
  ShellError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind() const { return kind_; }
  const std::string& display() const { return text_; }

 private:
  Kind kind_;
  std::string text_;
};

// Screen positions are physical pixels; window sizes are logical pixels
// (physical = logical x the window's scale factor).
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

// How the desktop treats a window: a normal window, a tool window (no
// taskbar button, kept with its owner: panel, overlay) or a notification
// (a passing message: toast).
enum class WindowKind { normal, tool, notification };

struct WindowOptions {
  std::string title;
  std::string page;  // the embedded page's path, "/panel.html"
  LogicalSize size{800, 600};
  std::optional<LogicalSize> min_size;
  std::optional<PhysicalPosition> position;  // none: the desktop's choice, or centred
  bool centred = false;
  bool decorations = true;  // frame and title bar
  bool resizable = true;
  bool maximisable = true;
  bool minimisable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;  // no taskbar or pager entry
  bool visible = true;        // shown at creation
  bool focus_on_show = true;  // takes the focus when shown
  bool focusable = true;      // false: never takes the focus, even when clicked
  bool transparent = false;   // window and page background see-through
  // The page drawn with the graphics processor's help (or its software
  // stand-in). The engine's other way of drawing keeps what it drew before
  // under every see-through pixel it draws again, so a see-through page
  // whose content moves (the area overlay's marquee over its veil) leaves
  // traces of where it was, and it covers a backdrop with black where no
  // compositor runs; this way redraws whole frames over the backdrop. A
  // transparent window with a backdrop needs it.
  bool accelerated = false;
  // The rounded card a transparent window's page draws, in logical pixels.
  // Where nothing composes the window's transparency with the desktop (plain
  // X11, virtual displays), the window is cut to it, following its size;
  // elsewhere it stays whole and its corners stay see-through.
  std::optional<CardShape> card;
  WindowKind kind = WindowKind::normal;
  // The page in a web process of its own, which ends with the window: a
  // window opened now and then gives all its page's memory back when it
  // closes, instead of leaving it to the process the other pages share.
  bool own_page_process = false;
};

// A picture painted under a window's page: BGRA rows, `width` x 4 bytes each,
// top row first, the alpha bytes unused. It is stretched over the window, so
// a picture of the screen under the window in physical pixels fits it at any
// scale. Where nothing composes a see-through window with the desktop below
// it, its page's see-through pixels then show this picture instead of black.
struct Backdrop {
  std::vector<std::uint8_t> bgra;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Window events, delivered to the window-event handler with the label.
struct WindowMoved {
  PhysicalPosition position;  // new outer position
};
struct WindowResized {
  PhysicalSize size;  // new inner size
};
struct WindowFocusChanged {
  bool focused = false;
};
struct WindowCloseRequested {
  bool prevented = false;
  // Keeps the window: it is neither closed nor destroyed.
  void prevent() { prevented = true; }
};
struct WindowDestroyed {};
struct WindowScaleChanged {
  double scale = 1.0;
};
using WindowEvent = std::variant<WindowMoved, WindowResized, WindowFocusChanged,
                                 WindowCloseRequested, WindowDestroyed, WindowScaleChanged>;

// Run events, delivered to the run-event handler.
struct RunReady {};  // the loop started; the set-up hook runs right after
struct RunExitRequested {
  // A code from request_exit; none when the last window went away.
  std::optional<int> code;
  bool prevented = false;
  // Keeps the loop running (only meaningful for a request without a code;
  // a request with a code ends the loop regardless).
  void prevent() { prevented = true; }
};
using RunEvent = std::variant<RunReady, RunExitRequested>;

namespace detail {
struct ReplySlot;
}

// The one-shot answer of an invocation. Move it into a task to answer later,
// from any thread. Use it exactly once: `answer` with JSON text (a page
// receives that value; "null" for no result), `answer_value` with a JSON
// value, or `reject` with a text (the
// page's promise rejects with that string). Later uses are ignored; a
// responder destroyed unused rejects with kDroppedUnanswered.
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::shared_ptr<detail::ReplySlot> slot) : slot_(std::move(slot)) {}
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&& other) noexcept;
  ~Responder();

  // `json_text` must be one JSON value; otherwise the invocation is rejected
  // with kInvalidAnswer (and the fault logged).
  void answer(std::string_view json_text);
  void answer_value(const nlohmann::json& value);
  void reject(std::string_view text);
  // True until the responder has been used (or moved from).
  bool pending() const { return slot_ != nullptr; }

 private:
  void settle(bool ok, std::string json);
  std::shared_ptr<detail::ReplySlot> slot_;
};

// One command from a page.
struct Invocation {
  std::string window_label;  // the calling window
  std::string command;       // compared byte for byte
  nlohmann::json args;       // an object in every call the pages make
  Responder responder;
};

// Returns true when it took the command (the responder is then its business:
// answered now or moved into a task); false, without touching the responder,
// for a name it does not know.
using CommandHandler = std::function<bool(Invocation& invocation)>;
using WindowEventHandler = std::function<void(const std::string& label, WindowEvent& event)>;
using RunEventHandler = std::function<void(RunEvent& event)>;
// A later launch: its arguments (program path first) and its working folder.
using SecondLaunchHandler =
    std::function<void(const std::vector<std::string>& args, const std::string& working_dir)>;
// A native listener: the event's name and its payload as JSON text.
using EventListener = std::function<void(std::string_view event, std::string_view payload_json)>;
using ListenerId = std::uint64_t;

// The tray menu. Items with an empty id (a header) report no clicks.
// Labels follow the common menu conventions: "&&" shows one "&", a single
// "&" marks the next letter as the mnemonic, and a "\t" separates the item
// text from a shortcut shown after it.
struct MenuItem {
  enum class Kind { item, check, separator, submenu };
  Kind kind = Kind::item;
  std::string id;
  std::string label;
  bool enabled = true;
  bool checked = false;         // check items
  std::vector<MenuItem> items;  // submenus

  static MenuItem action(std::string id, std::string label, bool enabled = true);
  static MenuItem check(std::string id, std::string label, bool checked, bool enabled = true);
  static MenuItem separator();
  static MenuItem submenu(std::string label, std::vector<MenuItem> items, bool enabled = true);
  bool operator==(const MenuItem&) const = default;
};

struct TrayOptions {
  std::string id;        // "quarn"
  std::string icon_png;  // the picture, PNG bytes
  std::string tooltip;
  std::vector<MenuItem> menu;
  bool menu_on_left_click = false;
};

struct TrayEvent {
  enum class Kind { click, double_click, enter, leave };
  enum class Button { left, middle, right, none };
  enum class ButtonState { up, down };
  std::string tray_id;
  Kind kind = Kind::click;
  Button button = Button::left;
  ButtonState state = ButtonState::up;
};

using MenuEventHandler = std::function<void(const std::string& item_id)>;
using TrayEventHandler = std::function<void(const TrayEvent& event)>;

struct FileFilter {
  std::string name;                     // "CSV"
  std::vector<std::string> extensions;  // without the dot: "csv"
};
struct OpenFileDialog {
  std::string title;
  std::vector<FileFilter> filters;
  std::string parent_label;  // the window the dialog belongs to; empty for none
};
struct SaveFileDialog {
  std::string title;
  std::vector<FileFilter> filters;
  std::string default_name;  // "quarn-notebook.csv"
  std::string parent_label;
};
// The chosen file, or none when the user cancelled. Runs on the UI thread.
using FileChosen = std::function<void(std::optional<std::filesystem::path> file)>;

// Returns success, or the error that ends the start-up.
using SetupHook = std::function<Result<void, ShellError>()>;

// The outcome of claiming the single instance for this launch.
enum class InstanceRole {
  primary,    // this process is the running instance
  secondary,  // another instance runs and has the arguments; end with exit code 0
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Handlers; set them before `run`.
  virtual void set_command_handler(CommandHandler handler) = 0;
  virtual void set_window_event_handler(WindowEventHandler handler) = 0;
  virtual void set_run_event_handler(RunEventHandler handler) = 0;
  virtual void set_second_launch_handler(SecondLaunchHandler handler) = 0;
  virtual void set_menu_event_handler(MenuEventHandler handler) = 0;
  virtual void set_tray_event_handler(TrayEventHandler handler) = 0;

  // Decides whether this launch is the running instance. When another one
  // runs, hands it `args` (program path first) and `working_dir`; it then
  // sees them as a second launch and, when they are the program path and one
  // `quarn` link, as a kDeepLinkEvent first. Call before `run`, and before
  // anything a later launch must not do (rotating the shared log).
  virtual Result<InstanceRole, ShellError> claim_single_instance(
      const std::vector<std::string>& args, const std::string& working_dir) = 0;

  // Runs the event loop on this thread until an exit request ends it:
  // delivers RunReady, runs `setup`, then serves events. Returns the exit
  // request's code (0 for a request without a code that was not prevented),
  // or the set-up hook's error.
  virtual Result<int, ShellError> run(SetupHook setup) = 0;
  // Asks the loop to end with `code`; the run-event handler sees it first.
  virtual void request_exit(int code) = 0;
  // Queues `closure` for the UI thread.
  virtual void post_to_ui(std::move_only_function<void()> closure) = 0;

  // Windows.
  virtual Result<void, ShellError> create_window(const std::string& label,
                                                 const WindowOptions& options) = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual Result<void, ShellError> show_window(const std::string& label) = 0;
  virtual Result<void, ShellError> hide_window(const std::string& label) = 0;
  virtual Result<void, ShellError> unminimise_window(const std::string& label) = 0;
  virtual Result<void, ShellError> focus_window(const std::string& label) = 0;
  virtual Result<void, ShellError> move_window(const std::string& label,
                                               PhysicalPosition position) = 0;
  virtual Result<void, ShellError> resize_window(const std::string& label, LogicalSize size) = 0;
  // Lets clicks fall through to the windows below (the toast), or not.
  virtual Result<void, ShellError> set_click_through(const std::string& label, bool on) = 0;
  // Paints the picture under the window's page from now on; none removes
  // it. A picture without pixels, or of the wrong byte count, is refused
  // (invalid_options).
  virtual Result<void, ShellError> set_window_backdrop(
      const std::string& label, std::shared_ptr<const Backdrop> backdrop) = 0;
  // Starts a move of the window by the pointer, as a drag of its title bar
  // would; call while the pointer button is down (from the page's
  // pointerdown command).
  virtual Result<void, ShellError> start_drag(const std::string& label) = 0;
  // Asks the window to close: the handler sees WindowCloseRequested and may
  // prevent it; otherwise the window is destroyed.
  virtual Result<void, ShellError> close_window(const std::string& label) = 0;
  // Destroys the window without asking.
  virtual Result<void, ShellError> destroy_window(const std::string& label) = 0;
  virtual bool is_window_visible(const std::string& label) const = 0;
  virtual std::optional<PhysicalPosition> window_position(const std::string& label) const = 0;
  virtual std::optional<PhysicalSize> window_size(const std::string& label) const = 0;
  virtual std::optional<double> window_scale(const std::string& label) const = 0;
  // The desktop's id of the window (an X11 window id), for the platform layer.
  virtual std::optional<std::uint64_t> native_window_id(const std::string& label) const = 0;

  // Events. `payload_json` must be one JSON value. An event for a label
  // with no window, or for a page not listening, is dropped.
  virtual void emit_to(const std::string& label, std::string_view event,
                       std::string payload_json) = 0;
  // To every native listener of `event` and every page listening to it.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  virtual ListenerId listen(std::string event, EventListener listener) = 0;
  virtual void unlisten(ListenerId id) = 0;

  // The tray.
  virtual Result<void, ShellError> create_tray(const TrayOptions& options) = 0;
  virtual bool has_tray(const std::string& id) const = 0;
  virtual Result<void, ShellError> set_tray_menu(const std::string& id,
                                                 std::vector<MenuItem> menu) = 0;
  virtual Result<void, ShellError> set_tray_icon(const std::string& id, std::string icon_png) = 0;
  virtual Result<void, ShellError> set_tray_tooltip(const std::string& id, std::string tooltip) = 0;

  // Native dialogs and the clipboard.
  virtual void pick_file_to_open(const OpenFileDialog& dialog, FileChosen done) = 0;
  virtual void pick_file_to_save(const SaveFileDialog& dialog, FileChosen done) = 0;
  virtual Result<void, ShellError> write_clipboard_text(std::string_view text) = 0;

  // The per-user data folder (config.hpp app_data_dir).
  virtual Result<std::filesystem::path, ShellError> app_data_dir() const = 0;
};

// Success for no picture or one whose bytes fill its size; invalid_options
// otherwise (what set_window_backdrop refuses).
Result<void, ShellError> check_backdrop(const Backdrop* backdrop);

// The links of the `quarn` scheme a launch carries: the arguments after the
// program path when they are exactly one text that parses as a `quarn`
// address, in normal form. Anything else carries none.
std::vector<std::string> deep_links_of_launch(const std::vector<std::string>& args);

}  // namespace quarn::shell
