#pragma once
// The platform layer: the one object through which the flow reaches the
// desktop. It holds the input hook, hotkey and UI Automation threads, the
// desktop facts, the clipboard and synthetic keys, screen capture and text
// recognition with their engine cache and installed languages, speech,
// spelling, the device-token store, the desktop integration, opening
// addresses, the executable's path and whether the machine can afford a
// third widening pass.
//
// `start_input_platform` builds it once at start-up; a facility that cannot
// start is logged and left out (its member is empty) and stays out until the
// program restarts. Destroying the layer stops and joins its threads.
//
// Threads. The members set at start never change and are read without a
// lock; the four mutable members each have their own mutex, held only for a
// copy or an update (refresh_ocr_languages alone holds it across the
// system's language query).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarn/app/model/input_events.hpp"
#include "quarn/base/error.hpp"
#include "quarn/core/geometry.hpp"
#include "quarn/core/token_store.hpp"
#include "quarn/input/backends.hpp"
#include "quarn/input/clock.hpp"
#include "quarn/input/desktop_accessibility.hpp"
#include "quarn/input/hook.hpp"
#include "quarn/input/hotkeys.hpp"
#include "quarn/input/none.hpp"
#include "quarn/input/uia_thread.hpp"
#include "quarn/media/backends.hpp"
#include "quarn/media/none/none.hpp"

namespace quarn::shell {
class Shell;
}

namespace quarn::app {

using ThemePreferences = media::ThemePreferences;

// A hotkey the program holds registered now, with its chord's label.
struct HotkeyLabel {
  std::uint16_t id = 0;
  std::string label;
  bool operator==(const HotkeyLabel&) const = default;
};

struct PlatformLayer {
  // The platform threads; empty when they could not start.
  std::optional<input::HookThreadHandle> hook;
  std::optional<input::HotkeyThreadHandle> hotkeys;
  std::shared_ptr<input::UiaClient> uia;  // the UI Automation thread
  // Keeps the desktop's accessibility setting on while reading under the
  // pointer is on, and puts it back when the layer goes. Never null.
  std::shared_ptr<input::DesktopAccessibility> desktop_accessibility;

  // Desktop facts, the clipboard and synthetic keys, and the clock the
  // blocking readers time and pause with. Never null.
  std::shared_ptr<input::WindowSystem> windows;
  std::shared_ptr<input::ClipboardBackend> clipboard;
  std::shared_ptr<input::KeyboardInjector> keyboard;
  std::shared_ptr<input::BlockingClock> clock;

  // Capture and recognition. Never null.
  std::shared_ptr<media::Screen> screen;
  std::shared_ptr<media::OcrEngineCache> ocr_engines;

  std::shared_ptr<media::Speaker> speaker;    // null when speech could not start
  std::shared_ptr<media::SpellClient> spell;  // the lookup engine's word languages
  std::shared_ptr<core::TokenStore> token_store;
  std::shared_ptr<media::DesktopIntegration> desktop;
  std::shared_ptr<media::UrlLauncher> launcher;
  std::shared_ptr<media::SystemInfo> system;  // the display languages; never null
  std::string exe_path;                       // empty when it cannot be told
  media::PlatformWords words;                 // the platform's words in the pages' texts
  bool capable_device = false;                // a third widening pass is affordable

  mutable std::mutex hotkey_labels_lock;
  std::vector<HotkeyLabel> hotkey_labels;  // under hotkey_labels_lock

  mutable std::mutex window_handles_lock;
  std::map<std::string, std::uint64_t> window_handles;  // label -> native window, under its lock

  mutable std::mutex save_chord_lock;
  std::string save_chord = "Ctrl+Alt+S";  // under save_chord_lock

  mutable std::mutex ocr_language_cache_lock;
  std::vector<std::string> ocr_language_cache;  // under ocr_language_cache_lock
};

// The backend tables the layer starts from, chosen once at start-up: the
// fakes, this machine's or none (the default). Every member is set.
struct PlatformBackends {
  input::InputBackends input = input::none::make_backends();
  media::MediaBackends media = media::none::make_backends();
  std::shared_ptr<input::BlockingClock> clock = input::system_blocking_clock();
};

// Builds the layer, in this order, each step finished before the next: the
// hook thread (with the default gestures; the settings reach it later) and
// its start report, the hotkey thread and its report, the UI Automation
// thread, the speaker, the device-token store (its target fixed to the
// built-in service's host), the empty label, window and chord state, the
// installed recognition languages, the spell-check thread, the device probe
// and the executable's path. Both threads send their events on copies of
// `events`. A facility that cannot start is logged and left out; it never
// fails.
std::shared_ptr<PlatformLayer> start_input_platform(InputSender events, PlatformBackends backends);

// The native window of a label, or none.
std::optional<std::uint64_t> window_handle(const PlatformLayer& layer, const std::string& label);

// The installed recognition languages: the cache when it holds any, else a
// fresh listing (without the lock) that replaces it.
std::vector<std::string> installed_ocr_languages(PlatformLayer& layer);
// Lists the languages again into the cache (under its lock).
void refresh_ocr_languages(PlatformLayer& layer);

// The desktop's theme preferences; each on when there is no desktop
// integration to ask.
ThemePreferences theme_preferences(PlatformLayer& layer);

// Speaks the text; nothing without a speaker, a failure is logged. Blocking.
void speak_aloud(PlatformLayer& layer, const std::string& text, const std::string& language);

// Opens a web page or the recognition-languages settings page; the error's
// text otherwise.
Result<void, std::string> open_external_url(PlatformLayer& layer, const std::string& address);

// Moves and sizes a window by label (physical pixels, the edges rounded half
// away from zero and saturated, a negative extent taken as 0), on the UI
// thread; a label without a native window does nothing.
void set_window_rect(PlatformLayer& layer, shell::Shell& shell, const std::string& label,
                     const core::ScreenRect& rect);
// The same at once, for code already on the UI thread.
void apply_window_rect(PlatformLayer& layer, shell::Shell& shell, const std::string& label,
                       const core::ScreenRect& rect);

}  // namespace quarn::app
