/*
 * Builds a working PlatformLayer from the input and media backends chosen at compile time. Threads
 * for the hook, hotkeys and accessibility start first, then speech, and each one that starts is
 * handed to the layer, which stops them in reverse order. Hook and hotkey callbacks convert
 * backend events to InputEvent and send them through copies of one sender. Desktop queries go
 * through DesktopServices, an adapter that shares the window system with the accessibility thread.
 * A facility that fails to start does not stop the rest from being set up.
 */
#include "quarn/app/system_platform.hpp"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "quarn/base/log.hpp"
#include "quarn/base/url.hpp"
#include "quarn/core/settings.hpp"
#include "quarn/input/backends.hpp"
#include "quarn/input/hook.hpp"
#include "quarn/input/hotkeys.hpp"
#include "quarn/input/none.hpp"
#include "quarn/input/uia_thread.hpp"
#include "quarn/input/window.hpp"
#include "quarn/media/credentials.hpp"
#include "quarn/media/none/none.hpp"
#include "quarn/media/ocr.hpp"
#include "quarn/media/registry.hpp"
#include "quarn/media/speech.hpp"
#include "quarn/media/spelling.hpp"
#include "quarn/media/system.hpp"
#include "quarn/shell/config.hpp"

#ifdef QUARN_INPUT_LINUX
#include "quarn/input/linux.hpp"
#endif
#ifdef QUARN_MEDIA_LINUX
#include "quarn/media/linux/credentials.hpp"
#include "quarn/media/linux/desktop.hpp"
#include "quarn/media/linux/ocr.hpp"
#include "quarn/media/linux/speech.hpp"
#include "quarn/media/linux/spelling.hpp"
#include "quarn/media/linux/system.hpp"
#endif

namespace quarn::app {

namespace {

// A started facility kept for its destructor, which stops it.
template <typename T>
class Owned final : public Facility {
 public:
  // Takes the value by move, so handles that cannot be copied can be kept too.
  explicit Owned(T value) : value_(std::move(value)) {}

 private:
  T value_;
};

// Wraps values of unrelated types behind Facility so that one list can hold them all. The order of
// keep calls matters, because the layer destroys the list from its end.
template <typename T>
void keep(PlatformLayer& platform, T value) {
  platform.facilities.push_back(std::make_unique<Owned<T>>(std::move(value)));
}

Point point_of(input::Point point) {
  return {point.x, point.y};
}

// Translates between the backends' types and the app's own, so the rest of the program does not
// depend on backend structures. Shared ownership keeps the backends alive as long as this object,
// even after the start function has returned.
class DesktopServices final : public SystemServices {
 public:
  DesktopServices(std::shared_ptr<media::SystemInfo> system,
                  std::shared_ptr<media::DesktopIntegration> desktop,
                  std::shared_ptr<media::TextRecognizer> recognizer,
                  std::shared_ptr<input::WindowSystem> windows)
      : system_(std::move(system)),
        desktop_(std::move(desktop)),
        recognizer_(std::move(recognizer)),
        windows_(std::move(windows)) {}

  std::vector<std::string> preferred_ui_languages() override {
    return system_->preferred_ui_languages();
  }
  std::vector<std::string> ocr_languages() override { return media::ocr_languages(*recognizer_); }
  bool url_scheme_registered(std::string_view executable) override {
    return desktop_->url_scheme_registered(executable);
  }
  Result<void, BaseError> register_url_scheme(std::string_view executable) override {
    // The backend's error type is reduced to its display text, since the interface reports
    // failures as BaseError.
    if (auto done = desktop_->register_url_scheme(executable); !done) {
      return fail(BaseError(done.error().display()));
    }
    return {};
  }
  std::optional<Point> cursor_position() override {
    auto point = input::cursor_position(*windows_);
    if (!point) return std::nullopt;
    return point_of(*point);
  }
  std::optional<SourceWindow> foreground_window() override {
    // The foreground handle is looked up and described in two steps. If no description comes back,
    // the caller sees no window, not a half-filled one.
    auto window = input::describe_source_window(*windows_, windows_->foreground_window());
    if (!window) return std::nullopt;
    return SourceWindow{window->exe_name, window->display_name, window->title, window->hwnd,
                        window->process_id};
  }
  std::optional<MonitorInfo> monitor_at_point(double x, double y) override {
    auto monitor = input::monitor_at_point(*windows_, x, y);
    if (!monitor) return std::nullopt;
    return MonitorInfo{monitor->handle, monitor->bounds, monitor->work_area, monitor->scale,
                       monitor->primary};
  }

 private:
  std::shared_ptr<media::SystemInfo> system_;
  std::shared_ptr<media::DesktopIntegration> desktop_;
  std::shared_ptr<media::TextRecognizer> recognizer_;
  std::shared_ptr<input::WindowSystem> windows_;
};

// Has no default case, so a compiler with switch warnings on can point out a kind added to the
// enum but not handled here.
InputEvent::Kind kind_of(input::HookEventKind kind) {
  using K = InputEvent::Kind;
  switch (kind) {
    case input::HookEventKind::Tap:
      return K::tap;
    case input::HookEventKind::Hold:
      return K::hold;
    case input::HookEventKind::HoldReleased:
      return K::hold_released;
    case input::HookEventKind::PointerMoved:
      return K::pointer_moved;
    case input::HookEventKind::PointerDown:
      return K::pointer_down;
    case input::HookEventKind::Wheel:
      return K::wheel;
    case input::HookEventKind::Escape:
      return K::escape;
    case input::HookEventKind::ForegroundChanged:
      return K::foreground_changed;
  }
  // Reached only by a value outside the listed kinds. It is then treated as a plain pointer
  // movement.
  return K::pointer_moved;
}

// Position and window are copied for every kind, while the hotkey field keeps its default because
// hook events do not carry one.
InputEvent input_event_of(const input::HookEvent& event) {
  InputEvent converted;
  converted.kind = kind_of(event.kind);
  converted.position = point_of(event.position);
  converted.window = event.window;
  return converted;
}

// Position and window keep their defaults here, so a receiver should read only the hotkey field
// for this kind.
InputEvent hotkey_event(input::HotkeyAction action) {
  InputEvent event;
  event.kind = InputEvent::Kind::hotkey;
  switch (action) {
    case input::HotkeyAction::Selection:
      event.hotkey = InputEvent::Hotkey::selection;
      break;
    case input::HotkeyAction::Area:
      event.hotkey = InputEvent::Hotkey::area;
      break;
    case input::HotkeyAction::Screen:
      event.hotkey = InputEvent::Hotkey::screen;
      break;
    case input::HotkeyAction::Save:
      event.hotkey = InputEvent::Hotkey::save;
      break;
  }
  return event;
}

// The device token lives under the built-in service's host, whatever
// service address the settings name.
std::string token_target() {
  auto address = url::parse_url(shell::kBuiltInServiceUrl);
  // The host is read only after the parse result and its host are both known to be present;
  // otherwise the literal host is used. Changing what this returns would make tokens saved under
  // the earlier target impossible to find.
  return media::credential_target(address && address->host ? *address->host : "quarn.app");
}

std::shared_ptr<core::TokenStore> open_token_store() {
#ifdef QUARN_MEDIA_LINUX
  // The keyring result stays in scope in the else branch, which is why its error can be logged
  // there. A failed open then falls through to the store below.
  if (auto keyring = media::linux_::open_secret_store()) {
    return std::make_shared<media::CredentialTokenStore>(*keyring, token_target());
  } else {
    log::warn("the keyring is unavailable, so sign-in is not kept: " + keyring.error().display());
  }
#endif
  // Reached when there is no linux media backend or its keyring did not open, so callers get a
  // store object in each case.
  return std::make_shared<media::CredentialTokenStore>(media::none::secret_store(), token_target());
}

// Both branches give a result that may hold an error, so the check below serves either build.
void start_speech(PlatformLayer& platform) {
#ifdef QUARN_MEDIA_LINUX
  auto engine = media::linux_::open_speech_engine();
#else
  auto engine = media::none::speech_engine();
#endif
  if (!engine) {
    log::warn("speech unavailable: " + engine.error().display());
    return;
  }
  // The speaker is held through a shared_ptr inside the facility list, and the engine is moved
  // into it.
  keep(platform, std::make_shared<media::Speaker>(std::move(*engine)));
}

// AT-SPI lives on the session bus; its library aborts the process when there
// is none, so without one the accessibility reader is not opened at all.
bool session_bus_reachable() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A variable that is set but empty counts as missing, and the search goes on to the runtime
  // folder.
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  // The checks run left to right, so no path is built from a null pointer. With XDG_RUNTIME_DIR at
  // /run/user/1000 this looks for /run/user/1000/bus. The error_code overload makes a failed
  // lookup return false instead of throwing.
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

}  // namespace

std::unique_ptr<PlatformLayer> start_system_platform(Sender<InputEvent> input_events) {
  auto platform = std::make_unique<PlatformLayer>();
#ifdef QUARN_INPUT_LINUX
  input::InputBackends backends = input::linux_backend::make_backends();
#else
  input::InputBackends backends = input::none::make_backends();
#endif

  // The callback owns its own copy of the sender, so it stays valid after this function returns.
  // The gesture settings are the defaults, not values read from the user's settings.
  auto hook = input::HookThreadHandle::start(
      backends.hook, input::gesture_config_from(core::GestureSettings::defaults()),
      [sender = input_events](const input::HookEvent& event) {
        sender.send(input_event_of(event));
      });
  if (hook) {
    keep(*platform, std::move(*hook));
  } else {
    log::warn("low-level hooks unavailable: " + hook.error().display());
  }
  auto hotkeys = input::HotkeyThreadHandle::start(
      backends.hotkeys,
      [sender = input_events](input::HotkeyAction action) { sender.send(hotkey_event(action)); });
  if (hotkeys) {
    keep(*platform, std::move(*hotkeys));
  } else {
    log::warn("hotkeys unavailable: " + hotkeys.error().display());
  }
  // The bus check comes first in the chain, so spawn is not even called when there is no bus to
  // reach.
  if (!session_bus_reachable()) {
    log::warn("UI Automation unavailable: there is no session bus for the accessibility bus");
  } else if (auto uia = input::UiaThreadHandle::spawn(backends.automation, backends.windows)) {
    keep(*platform, std::move(*uia));
  } else {
    log::warn("UI Automation unavailable: " + uia.error().display());
  }
  start_speech(*platform);

#ifdef QUARN_MEDIA_LINUX
  // These locals are shared pointers that DesktopServices takes over below, while the spelling
  // backend goes straight to its own thread.
  auto system = media::linux_::system_info();
  auto desktop = media::linux_::xdg_desktop();
  auto recognizer = media::linux_::tesseract_recognizer();
  platform->word_languages = media::spawn_spell_thread(media::linux_::hunspell_spelling());
#else
  auto system = media::none::system_info();
  auto desktop = media::none::desktop();
  auto recognizer = media::none::recognizer();
  platform->word_languages = media::spawn_spell_thread(media::none::spelling());
#endif
  // Probing needs the system info created above, so it has to follow both branches.
  platform->compute_capable = media::probe_compute_devices(*system);
  // Passes the same window system that the accessibility thread received, so both work from one
  // backend object.
  platform->system =
      std::make_shared<DesktopServices>(system, desktop, recognizer, backends.windows);
  platform->token_store = open_token_store();
  platform->exe_path = current_executable_path();
  return platform;
}

}  // namespace quarn::app
