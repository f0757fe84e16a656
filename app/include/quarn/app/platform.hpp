#pragma once
// The platform layer: the desktop services the program starts once, at
// start-up, and keeps until the process ends. Start-up, the tray, the probe
// and the smoke test reach the desktop only through it.
//
// A facility that cannot start is logged and left out: its member is absent
// (or, for the system services, answers as a system without it would). The
// layer owns the platform threads; destroying it stops and joins them.
//
// Threads. Every member may be used from any thread; the window-handle map
// and the recognition-language cache carry their own locks.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/app/flow.hpp"
#include "quarn/base/channel.hpp"
#include "quarn/base/error.hpp"
#include "quarn/core/token_store.hpp"
#include "quarn/core/word_languages.hpp"

namespace quarn::app {

// What the input platform reports: the gestures of the hook thread, the
// foreground changes and the global shortcuts.
struct InputEvent {
  enum class Kind : std::uint8_t {
    tap,
    hold,
    hold_released,
    pointer_moved,
    pointer_down,
    wheel,
    escape,
    foreground_changed,
    hotkey,
  };
  enum class Hotkey : std::uint8_t { selection, area, screen, save };

  Kind kind = Kind::tap;
  Point position{};                   // every kind but escape, foreground_changed and hotkey
  std::uint64_t window = 0;           // foreground_changed: the new foreground window
  Hotkey hotkey = Hotkey::selection;  // hotkey
  bool operator==(const InputEvent&) const = default;
};

// A monitor's facts in physical pixels.
struct MonitorInfo {
  std::uint64_t handle = 0;
  core::ScreenRect bounds{};
  core::ScreenRect work_area{};
  double scale = 1.0;  // effective DPI / 96; 1.0 when unknown
  bool primary = false;
  bool operator==(const MonitorInfo&) const = default;
};

// The desktop's answers that start-up and the diagnostic modes need. One
// implementation per backend set; failures answer with absence, false or an
// empty list, as the descriptions say.
class SystemServices {
 public:
  virtual ~SystemServices() = default;
  // The user's preferred display languages, most preferred first; empty when
  // they cannot be read.
  virtual std::vector<std::string> preferred_ui_languages() = 0;
  // The language tags of the installed text-recognition languages.
  virtual std::vector<std::string> ocr_languages() = 0;
  // Whether quarn:// links reach the program at `executable`.
  virtual bool url_scheme_registered(std::string_view executable) = 0;
  // Registers the program at `executable` for quarn:// links; the text says
  // why it could not.
  virtual Result<void, BaseError> register_url_scheme(std::string_view executable) = 0;
  virtual std::optional<Point> cursor_position() = 0;
  // The application of the window the user works in; none when there is no
  // such window or its facts cannot be read.
  virtual std::optional<SourceWindow> foreground_window() = 0;
  // The monitor nearest to the point.
  virtual std::optional<MonitorInfo> monitor_at_point(double x, double y) = 0;
};

// Reads the text under a point the way a trigger tap does. Blocks (accessibility
// calls, capture, recognition): run it on the blocking pool or a thread of its own.
class PointerReader {
 public:
  virtual ~PointerReader() = default;
  virtual CaptureOutcome read(const core::Settings& settings, const CaptureRequest& request,
                              Point point) = 0;
};

// A platform thread or other owned facility; destroying it stops it.
class Facility {
 public:
  virtual ~Facility() = default;
};

// The map from window label to the desktop's window id, filled by set-up for
// the three windows that live as long as the program.
class WindowHandles {
 public:
  void record(const std::string& label, std::uint64_t id);
  std::optional<std::uint64_t> find(const std::string& label) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::uint64_t> ids_;
};

class PlatformLayer {
 public:
  PlatformLayer() = default;
  PlatformLayer(const PlatformLayer&) = delete;
  PlatformLayer& operator=(const PlatformLayer&) = delete;
  // Stops the facilities (their threads are joined), last started first.
  ~PlatformLayer();

  std::shared_ptr<SystemServices> system;  // always present
  // The one device-token store, shared by the lookup engine and the account.
  std::shared_ptr<core::TokenStore> token_store;        // always present
  std::shared_ptr<core::WordLanguages> word_languages;  // absent without spell checking
  std::shared_ptr<PointerReader> pointer_reader;        // absent: reads find nothing
  std::string exe_path;          // the program's executable; empty when unknown
  bool compute_capable = false;  // a compute accelerator or a capable graphics adapter
  WindowHandles window_handles;
  // Platform threads and other facilities, in start order.
  std::vector<std::unique_ptr<Facility>> facilities;

  // The installed text-recognition languages: the cached list when it is not
  // empty, else a fresh listing, which then replaces the cache.
  std::vector<std::string> installed_ocr_languages();
  // Lists them anew into the cache.
  void refresh_ocr_languages();

 private:
  std::mutex ocr_mutex_;
  std::vector<std::string> ocr_languages_;
};

// Starts the platform layer, handing the input threads the sending end of
// the input-event channel. Never fails: facilities that cannot start are
// logged and left out.
using PlatformStarter =
    std::function<std::unique_ptr<PlatformLayer>(Sender<InputEvent> input_events)>;

// The platform of a system whose desktop services are not built into this
// program: nothing is read or registered and no input is reported; the
// token store keeps nothing, so nobody is ever signed in.
std::unique_ptr<PlatformLayer> start_unavailable_platform(Sender<InputEvent> input_events);

// The program's executable path; empty when it cannot be determined.
std::string current_executable_path();

// The text under the point as the platform's reader sees it; without a
// reader, Nothing with kNoPointerReader.
inline constexpr std::string_view kNoPointerReader = "Quarn can't read the text under the pointer yet";
CaptureOutcome read_text_under_pointer(PlatformLayer& platform, const core::Settings& settings,
                                       const CaptureRequest& request, Point point);

// The capture request of a pointer read: the recognition languages, the
// reading languages and the two answer languages of the settings.
CaptureRequest build_capture_request(std::vector<std::string> ocr_languages,
                                     const core::Settings& settings,
                                     std::vector<std::string> reading_languages);

}  // namespace quarn::app
