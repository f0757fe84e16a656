#include "quarn/shell/headless_shell.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>

#include "page_router.hpp"
#include "quarn/base/json.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/shell/config.hpp"
#include "reply_slot.hpp"

namespace quarn::shell {

// --- InvokeAnswer

struct InvokeAnswer::State {
  mutable std::mutex mutex;
  bool ready = false;
  bool ok = false;
  std::string json;
};

bool InvokeAnswer::ready() const {
  std::lock_guard lock(state_->mutex);
  return state_->ready;
}

bool InvokeAnswer::ok() const {
  std::lock_guard lock(state_->mutex);
  return state_->ready && state_->ok;
}

std::string InvokeAnswer::json() const {
  std::lock_guard lock(state_->mutex);
  return state_->json;
}

std::string InvokeAnswer::rejection() const {
  std::lock_guard lock(state_->mutex);
  if (!state_->ready || state_->ok) return {};
  return nlohmann::json::parse(state_->json).get<std::string>();
}

nlohmann::json InvokeAnswer::value() const {
  std::lock_guard lock(state_->mutex);
  if (!state_->ready || !state_->ok) return nullptr;
  return nlohmann::json::parse(state_->json);
}

// --- the loop's wake-up, shared with the runtime's waker

struct HeadlessShell::Wake {
  std::mutex mutex;
  std::condition_variable posted;
  bool pending = false;

  void notify() {
    {
      std::lock_guard lock(mutex);
      pending = true;
    }
    posted.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    posted.wait(lock, [this] { return pending; });
    pending = false;
  }
};

HeadlessShell::HeadlessShell(Runtime& runtime, HeadlessOptions options)
    : runtime_(runtime),
      options_(std::move(options)),
      ui_thread_(std::this_thread::get_id()),
      wake_(std::make_shared<Wake>()) {
  router_ = std::make_unique<detail::PageRouter>(
      [this](const std::string& label, std::uint64_t callback, std::string envelope) {
        deliveries_.push_back(PageDeliveryRecord{label, callback, std::move(envelope)});
      });
  runtime_.set_ui_waker([wake = wake_] { wake->notify(); });
}

HeadlessShell::~HeadlessShell() {
  if (options_.on_destroy) options_.on_destroy();
  runtime_.set_ui_waker({});
}

void HeadlessShell::check_ui_thread(const char* operation) const {
  if (std::this_thread::get_id() == ui_thread_) return;
  std::fprintf(stderr, "HeadlessShell::%s called off the UI thread; use post_to_ui\n", operation);
  std::abort();
}

// --- handlers

void HeadlessShell::set_command_handler(CommandHandler handler) {
  check_ui_thread("set_command_handler");
  router_->set_command_handler(std::move(handler));
}
void HeadlessShell::set_window_event_handler(WindowEventHandler handler) {
  check_ui_thread("set_window_event_handler");
  window_handler_ = std::move(handler);
}
void HeadlessShell::set_run_event_handler(RunEventHandler handler) {
  check_ui_thread("set_run_event_handler");
  run_handler_ = std::move(handler);
}
void HeadlessShell::set_second_launch_handler(SecondLaunchHandler handler) {
  check_ui_thread("set_second_launch_handler");
  second_launch_handler_ = std::move(handler);
}
void HeadlessShell::set_menu_event_handler(MenuEventHandler handler) {
  check_ui_thread("set_menu_event_handler");
  menu_handler_ = std::move(handler);
}
void HeadlessShell::set_tray_event_handler(TrayEventHandler handler) {
  check_ui_thread("set_tray_event_handler");
  tray_handler_ = std::move(handler);
}

// --- instance and loop

Result<InstanceRole, ShellError> HeadlessShell::claim_single_instance(
    const std::vector<std::string>& args, const std::string&) {
  check_ui_thread("claim_single_instance");
  if (!options_.another_instance_running) return InstanceRole::primary;
  handed_over_ = args;
  return InstanceRole::secondary;
}

Result<void, ShellError> HeadlessShell::start(SetupHook setup) {
  check_ui_thread("start");
  RunEvent ready = RunReady{};
  run_events_.push_back(ready);
  if (run_handler_) run_handler_(ready);
  if (setup) return setup();
  return {};
}

std::size_t HeadlessShell::pump() {
  check_ui_thread("pump");
  std::size_t total = 0;
  for (;;) {
    std::size_t steps = runtime_.run_ui_pending();
    if (options_.drive_runtime) steps += runtime_.run_until_idle();
    if (steps == 0) return total;
    total += steps;
  }
}

Result<int, ShellError> HeadlessShell::run(SetupHook setup) {
  if (auto started = start(std::move(setup)); !started) return fail(started.error());
  for (;;) {
    std::size_t steps = pump();
    if (exit_code_) return *exit_code_;
    if (options_.drive_runtime) {
      if (steps == 0) {
        return fail(
            ShellError(ShellError::Kind::failed, "the loop went idle without an exit request"));
      }
    } else {
      wake_->wait();
    }
  }
}

void HeadlessShell::request_exit(int code) {
  post_to_ui([this, code] { exit_requested(code); });
}

void HeadlessShell::post_to_ui(std::move_only_function<void()> closure) {
  runtime_.post_ui(std::move(closure));
}

void HeadlessShell::exit_requested(std::optional<int> code) {
  RunEvent event = RunExitRequested{code};
  if (run_handler_) run_handler_(event);
  run_events_.push_back(event);
  const auto& request = std::get<RunExitRequested>(event);
  if (code) {
    exit_code_ = *code;
  } else if (!request.prevented) {
    exit_code_ = 0;
  }
}

// --- windows

HeadlessWindow* HeadlessShell::find(const std::string& label) {
  auto at = std::ranges::find(windows_, label, &HeadlessWindow::label);
  return at == windows_.end() ? nullptr : &*at;
}

const HeadlessWindow* HeadlessShell::find(const std::string& label) const {
  auto at = std::ranges::find(windows_, label, &HeadlessWindow::label);
  return at == windows_.end() ? nullptr : &*at;
}

Result<HeadlessWindow*, ShellError> HeadlessShell::existing(const std::string& label) {
  if (HeadlessWindow* window = find(label)) return window;
  return fail(ShellError(ShellError::Kind::no_window, "no window labelled " + label));
}

void HeadlessShell::window_event(const std::string& label, WindowEvent event) {
  if (window_handler_) window_handler_(label, event);
  window_events_.emplace_back(label, std::move(event));
}

namespace {

PhysicalSize physical(LogicalSize size, double scale) {
  return PhysicalSize{static_cast<std::uint32_t>(std::lround(size.width * scale)),
                      static_cast<std::uint32_t>(std::lround(size.height * scale))};
}

std::optional<ShellError> invalid(const std::string& label, const WindowOptions& options) {
  auto error = [](std::string text) {
    return ShellError(ShellError::Kind::invalid_options, std::move(text));
  };
  if (label.empty()) return error("a window needs a label");
  if (!options.page.starts_with("/")) return error("the page path must start with \"/\"");
  if (!(options.size.width >= 1 && options.size.height >= 1)) {
    return error("a window must be at least 1 x 1");
  }
  return std::nullopt;
}

}  // namespace

Result<void, ShellError> HeadlessShell::create_window(const std::string& label,
                                                      const WindowOptions& options) {
  check_ui_thread("create_window");
  if (auto error = invalid(label, options)) return fail(*error);
  if (find(label)) {
    return fail(ShellError(ShellError::Kind::window_exists,
                           "a window labelled " + label + " exists already"));
  }
  HeadlessWindow window;
  window.label = label;
  window.options = options;
  window.scale = options_.scale;
  window.size = physical(options.size, options_.scale);
  if (options.position) {
    window.position = *options.position;
  } else if (options.centred) {
    window.position = PhysicalPosition{
        static_cast<std::int32_t>(
            (static_cast<std::int64_t>(options_.screen.width) - window.size.width) / 2),
        static_cast<std::int32_t>(
            (static_cast<std::int64_t>(options_.screen.height) - window.size.height) / 2)};
  }
  window.visible = options.visible;
  window.native_id = next_native_id_++;
  windows_.push_back(std::move(window));
  if (options.visible && options.focus_on_show && options.focusable) set_focus(label);
  return {};
}

bool HeadlessShell::has_window(const std::string& label) const {
  check_ui_thread("has_window");
  return find(label) != nullptr;
}

void HeadlessShell::set_focus(const std::string& label) {
  for (auto& other : windows_) {
    if (other.focused && other.label != label) {
      other.focused = false;
      window_event(other.label, WindowFocusChanged{false});
    }
  }
  HeadlessWindow* window = find(label);
  if (window && !window->focused) {
    window->focused = true;
    window_event(label, WindowFocusChanged{true});
  }
}

Result<void, ShellError> HeadlessShell::show_window(const std::string& label) {
  check_ui_thread("show_window");
  auto window = existing(label);
  if (!window) return fail(window.error());
  (*window)->visible = true;
  if ((*window)->options.focus_on_show && (*window)->options.focusable) set_focus(label);
  return {};
}

Result<void, ShellError> HeadlessShell::hide_window(const std::string& label) {
  check_ui_thread("hide_window");
  auto window = existing(label);
  if (!window) return fail(window.error());
  (*window)->visible = false;
  if ((*window)->focused) {
    (*window)->focused = false;
    window_event(label, WindowFocusChanged{false});
  }
  return {};
}

Result<void, ShellError> HeadlessShell::unminimise_window(const std::string& label) {
  check_ui_thread("unminimise_window");
  auto window = existing(label);
  if (!window) return fail(window.error());
  (*window)->minimised = false;
  return {};
}

Result<void, ShellError> HeadlessShell::focus_window(const std::string& label) {
  check_ui_thread("focus_window");
  auto window = existing(label);
  if (!window) return fail(window.error());
  if ((*window)->visible && (*window)->options.focusable) set_focus(label);
  return {};
}

Result<void, ShellError> HeadlessShell::move_window(const std::string& label,
                                                    PhysicalPosition position) {
  check_ui_thread("move_window");
  auto window = existing(label);
  if (!window) return fail(window.error());
  if ((*window)->position == position) return {};
  (*window)->position = position;
  // The desktop reports the program's own moves too, as a real one does.
  window_event(label, WindowMoved{position});
  return {};
}

Result<void, ShellError> HeadlessShell::resize_window(const std::string& label, LogicalSize size) {
  check_ui_thread("resize_window");
  auto window = existing(label);
  if (!window) return fail(window.error());
  if (!(size.width >= 1 && size.height >= 1)) {
    return fail(ShellError(ShellError::Kind::invalid_options, "a window must be at least 1 x 1"));
  }
  PhysicalSize wanted = physical(size, (*window)->scale);
  if ((*window)->size == wanted) return {};
  (*window)->size = wanted;
  window_event(label, WindowResized{wanted});
  return {};
}

Result<void, ShellError> HeadlessShell::set_click_through(const std::string& label, bool on) {
  check_ui_thread("set_click_through");
  auto window = existing(label);
  if (!window) return fail(window.error());
  (*window)->click_through = on;
  return {};
}

Result<void, ShellError> HeadlessShell::set_window_backdrop(
    const std::string& label, std::shared_ptr<const Backdrop> backdrop) {
  check_ui_thread("set_window_backdrop");
  auto window = existing(label);
  if (!window) return fail(window.error());
  if (auto checked = check_backdrop(backdrop.get()); !checked) return checked;
  (*window)->backdrop = std::move(backdrop);
  return {};
}

Result<void, ShellError> HeadlessShell::start_drag(const std::string& label) {
  check_ui_thread("start_drag");
  auto window = existing(label);
  if (!window) return fail(window.error());
  ++(*window)->drags_started;
  return {};
}

Result<void, ShellError> HeadlessShell::close_window(const std::string& label) {
  check_ui_thread("close_window");
  if (!find(label)) return fail(existing(label).error());
  user_close(label);
  return {};
}

Result<void, ShellError> HeadlessShell::destroy_window(const std::string& label) {
  check_ui_thread("destroy_window");
  if (!find(label)) return fail(existing(label).error());
  drop_window(label);
  return {};
}

void HeadlessShell::drop_window(const std::string& label) {
  std::erase_if(windows_, [&](const HeadlessWindow& window) { return window.label == label; });
  router_->forget_page(label);
  window_event(label, WindowDestroyed{});
  if (windows_.empty()) exit_requested(std::nullopt);
}

bool HeadlessShell::is_window_visible(const std::string& label) const {
  check_ui_thread("is_window_visible");
  const HeadlessWindow* window = find(label);
  return window && window->visible;
}

std::optional<PhysicalPosition> HeadlessShell::window_position(const std::string& label) const {
  check_ui_thread("window_position");
  const HeadlessWindow* window = find(label);
  if (!window) return std::nullopt;
  return window->position;
}

std::optional<PhysicalSize> HeadlessShell::window_size(const std::string& label) const {
  check_ui_thread("window_size");
  const HeadlessWindow* window = find(label);
  if (!window) return std::nullopt;
  return window->size;
}

std::optional<double> HeadlessShell::window_scale(const std::string& label) const {
  check_ui_thread("window_scale");
  const HeadlessWindow* window = find(label);
  if (!window) return std::nullopt;
  return window->scale;
}

std::optional<std::uint64_t> HeadlessShell::native_window_id(const std::string& label) const {
  check_ui_thread("native_window_id");
  const HeadlessWindow* window = find(label);
  if (!window) return std::nullopt;
  return window->native_id;
}

// --- events

void HeadlessShell::record_sent(SentEvent event) {
  std::lock_guard lock(sent_mutex_);
  sent_.push_back(std::move(event));
}

void HeadlessShell::emit_to(const std::string& label, std::string_view event,
                            std::string payload_json) {
  record_sent(SentEvent{label, std::string(event), payload_json});
  auto deliver = [this, label, event = std::string(event), payload = std::move(payload_json)] {
    router_->emit_to_page(label, event, payload);
  };
  if (std::this_thread::get_id() == ui_thread_) {
    deliver();
  } else {
    post_to_ui(std::move(deliver));
  }
}

void HeadlessShell::emit(std::string_view event, std::string payload_json) {
  record_sent(SentEvent{"", std::string(event), payload_json});
  auto deliver = [this, event = std::string(event), payload = std::move(payload_json)] {
    router_->emit_native(event, payload);
    router_->emit_to_pages(event, payload);
  };
  if (std::this_thread::get_id() == ui_thread_) {
    deliver();
  } else {
    post_to_ui(std::move(deliver));
  }
}

ListenerId HeadlessShell::listen(std::string event, EventListener listener) {
  check_ui_thread("listen");
  return router_->listen(std::move(event), std::move(listener));
}

void HeadlessShell::unlisten(ListenerId id) {
  check_ui_thread("unlisten");
  router_->unlisten(id);
}

// --- tray

Result<void, ShellError> HeadlessShell::create_tray(const TrayOptions& options) {
  check_ui_thread("create_tray");
  if (options.id.empty()) {
    return fail(ShellError(ShellError::Kind::invalid_options, "a tray icon needs an id"));
  }
  if (trays_.contains(options.id)) {
    return fail(
        ShellError(ShellError::Kind::tray_exists, "a tray icon " + options.id + " exists already"));
  }
  trays_[options.id] = options;
  return {};
}

bool HeadlessShell::has_tray(const std::string& id) const {
  check_ui_thread("has_tray");
  return trays_.contains(id);
}

namespace {

ShellError no_tray(const std::string& id) {
  return ShellError(ShellError::Kind::no_tray, "no tray icon " + id);
}

}  // namespace

Result<void, ShellError> HeadlessShell::set_tray_menu(const std::string& id,
                                                      std::vector<MenuItem> menu) {
  check_ui_thread("set_tray_menu");
  auto tray = trays_.find(id);
  if (tray == trays_.end()) return fail(no_tray(id));
  tray->second.menu = std::move(menu);
  return {};
}

Result<void, ShellError> HeadlessShell::set_tray_icon(const std::string& id, std::string icon_png) {
  check_ui_thread("set_tray_icon");
  auto tray = trays_.find(id);
  if (tray == trays_.end()) return fail(no_tray(id));
  tray->second.icon_png = std::move(icon_png);
  return {};
}

Result<void, ShellError> HeadlessShell::set_tray_tooltip(const std::string& id,
                                                         std::string tooltip) {
  check_ui_thread("set_tray_tooltip");
  auto tray = trays_.find(id);
  if (tray == trays_.end()) return fail(no_tray(id));
  tray->second.tooltip = std::move(tooltip);
  return {};
}

const TrayOptions* HeadlessShell::tray(const std::string& id) const {
  auto tray = trays_.find(id);
  return tray == trays_.end() ? nullptr : &tray->second;
}

namespace {

// The enabled item with `id`, reachable through enabled submenus only.
MenuItem* clickable(std::vector<MenuItem>& items, const std::string& id) {
  for (auto& item : items) {
    if (!item.enabled) continue;
    if (item.kind == MenuItem::Kind::submenu) {
      if (MenuItem* found = clickable(item.items, id)) return found;
    } else if (item.kind != MenuItem::Kind::separator && item.id == id) {
      return &item;
    }
  }
  return nullptr;
}

}  // namespace

bool HeadlessShell::click_menu_item(const std::string& item_id) {
  check_ui_thread("click_menu_item");
  if (item_id.empty()) return false;
  for (auto& [id, tray] : trays_) {
    MenuItem* item = clickable(tray.menu, item_id);
    if (!item) continue;
    if (item->kind == MenuItem::Kind::check) item->checked = !item->checked;
    if (menu_handler_) menu_handler_(item_id);
    return true;
  }
  return false;
}

void HeadlessShell::tray_event(const TrayEvent& event) {
  check_ui_thread("tray_event");
  if (tray_handler_) tray_handler_(event);
}

// --- dialogs, clipboard, folders

void HeadlessShell::script_dialog(std::optional<std::filesystem::path> answer) {
  scripted_dialogs_.push_back(std::move(answer));
}

void HeadlessShell::pick_file_to_open(const OpenFileDialog& dialog, FileChosen done) {
  check_ui_thread("pick_file_to_open");
  dialogs_.push_back(DialogRequest{DialogRequest::Kind::open, dialog.title, dialog.filters, "",
                                   dialog.parent_label});
  std::optional<std::filesystem::path> answer;
  if (!scripted_dialogs_.empty()) {
    answer = scripted_dialogs_.front();
    scripted_dialogs_.erase(scripted_dialogs_.begin());
  }
  post_to_ui([done = std::move(done), answer] { done(answer); });
}

void HeadlessShell::pick_file_to_save(const SaveFileDialog& dialog, FileChosen done) {
  check_ui_thread("pick_file_to_save");
  dialogs_.push_back(DialogRequest{DialogRequest::Kind::save, dialog.title, dialog.filters,
                                   dialog.default_name, dialog.parent_label});
  std::optional<std::filesystem::path> answer;
  if (!scripted_dialogs_.empty()) {
    answer = scripted_dialogs_.front();
    scripted_dialogs_.erase(scripted_dialogs_.begin());
  }
  post_to_ui([done = std::move(done), answer] { done(answer); });
}

Result<void, ShellError> HeadlessShell::write_clipboard_text(std::string_view text) {
  check_ui_thread("write_clipboard_text");
  clipboard_ = std::string(text);
  return {};
}

Result<std::filesystem::path, ShellError> HeadlessShell::app_data_dir() const {
  if (options_.data_dir) return *options_.data_dir;
  return fail(ShellError(ShellError::Kind::failed, "no per-user data folder"));
}

// --- pages and the user's side

InvokeAnswer HeadlessShell::invoke(const std::string& label, const std::string& command,
                                   nlohmann::json args) {
  check_ui_thread("invoke");
  auto state = std::make_shared<InvokeAnswer::State>();
  auto slot = std::make_shared<detail::ReplySlot>();
  slot->deliver = [state](bool ok, std::string json) {
    std::lock_guard lock(state->mutex);
    state->ready = true;
    state->ok = ok;
    state->json = std::move(json);
  };
  router_->invoke(label, command, std::move(args), Responder(std::move(slot)));
  return InvokeAnswer(state);
}

void HeadlessShell::reload_page(const std::string& label) {
  check_ui_thread("reload_page");
  router_->forget_page(label);
  if (HeadlessWindow* window = find(label)) ++window->pages_loaded;
}

std::vector<PageDeliveryRecord> HeadlessShell::page_deliveries() const {
  return deliveries_;
}

const HeadlessWindow* HeadlessShell::window(const std::string& label) const {
  return find(label);
}

std::vector<std::string> HeadlessShell::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& window : windows_) labels.push_back(window.label);
  return labels;
}

std::vector<std::pair<std::string, WindowEvent>> HeadlessShell::window_events() const {
  return window_events_;
}

std::vector<RunEvent> HeadlessShell::run_events() const {
  return run_events_;
}

std::vector<SentEvent> HeadlessShell::sent_events() const {
  std::lock_guard lock(sent_mutex_);
  return sent_;
}

std::vector<SentEvent> HeadlessShell::sent_to(const std::string& label) const {
  std::lock_guard lock(sent_mutex_);
  std::vector<SentEvent> matching;
  for (const auto& event : sent_) {
    if (event.label == label) matching.push_back(event);
  }
  return matching;
}

void HeadlessShell::clear_sent_events() {
  std::lock_guard lock(sent_mutex_);
  sent_.clear();
}

bool HeadlessShell::user_move(const std::string& label, PhysicalPosition position) {
  check_ui_thread("user_move");
  HeadlessWindow* window = find(label);
  if (!window) return false;
  window->position = position;
  window_event(label, WindowMoved{position});
  return true;
}

bool HeadlessShell::user_resize(const std::string& label, PhysicalSize size) {
  check_ui_thread("user_resize");
  HeadlessWindow* window = find(label);
  if (!window) return false;
  window->size = size;
  window_event(label, WindowResized{size});
  return true;
}

bool HeadlessShell::user_focus(const std::string& label, bool focused) {
  check_ui_thread("user_focus");
  HeadlessWindow* window = find(label);
  if (!window) return false;
  if (focused) {
    if (window->options.focusable) set_focus(label);
  } else if (window->focused) {
    window->focused = false;
    window_event(label, WindowFocusChanged{false});
  }
  return true;
}

bool HeadlessShell::user_close(const std::string& label) {
  check_ui_thread("user_close");
  if (!find(label)) return false;
  WindowEvent request = WindowCloseRequested{};
  if (window_handler_) window_handler_(label, request);
  bool prevented = std::get<WindowCloseRequested>(request).prevented;
  window_events_.emplace_back(label, request);
  if (prevented) return false;
  drop_window(label);
  return true;
}

bool HeadlessShell::user_scale(const std::string& label, double scale) {
  check_ui_thread("user_scale");
  HeadlessWindow* window = find(label);
  if (!window) return false;
  window->scale = scale;
  window_event(label, WindowScaleChanged{scale});
  return true;
}

void HeadlessShell::second_launch(const std::vector<std::string>& args,
                                  const std::string& working_dir) {
  check_ui_thread("second_launch");
  auto links = deep_links_of_launch(args);
  if (!links.empty()) emit(kDeepLinkEvent, json::write(nlohmann::json(links)));
  if (second_launch_handler_) second_launch_handler_(args, working_dir);
}

}  // namespace quarn::shell
