#include "quarn/app/model/platform.hpp"

#include <algorithm>

#include "quarn/app/model/flow.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/url.hpp"
#include "quarn/core/settings.hpp"
#include "quarn/input/geometry.hpp"
#include "quarn/shell/shell.hpp"

namespace quarn::app {
namespace {

// The device token belongs to the built-in service, whatever the settings say.
std::string token_target() {
  const auto parsed = url::parse_url(core::kDefaultServiceUrl);
  if (parsed && parsed->host) return media::credential_target(*parsed->host);
  return media::credential_target(core::kDefaultServiceUrl);
}

void start_hook_thread(PlatformLayer& layer, PlatformBackends& backends,
                       const InputSender& events) {
  const input::GestureConfig initial =
      input::gesture_config_from(core::GestureSettings::defaults());
  auto hook = input::HookThreadHandle::start(
      backends.input.hook, initial,
      [events](const input::HookEvent& event) { forward_hook_event(events, event); });
  if (hook) {
    layer.hook.emplace(std::move(*hook));
  } else {
    log::error("low-level hooks unavailable: " + hook.error().display());
  }
}

void start_hotkey_thread(PlatformLayer& layer, PlatformBackends& backends,
                         const InputSender& events) {
  auto hotkeys = input::HotkeyThreadHandle::start(
      backends.input.hotkeys,
      [events](input::HotkeyAction action) { forward_hotkey(events, action); });
  if (hotkeys) {
    layer.hotkeys.emplace(std::move(*hotkeys));
  } else {
    log::error("hotkeys unavailable: " + hotkeys.error().display());
  }
}

void start_ui_automation(PlatformLayer& layer, PlatformBackends& backends) {
  auto uia = input::UiaThreadHandle::spawn(backends.input.automation, backends.input.windows,
                                           {.clock = backends.clock});
  if (uia) {
    layer.uia = std::make_shared<input::UiaThreadHandle>(std::move(*uia));
    // The applications already open, learnt on the thread while the program
    // goes on starting, so that the first tap reads as fast as the others.
    layer.uia->warm(0);
  } else {
    log::error("UI Automation unavailable: " + uia.error().display());
  }
}

void start_speech(PlatformLayer& layer, PlatformBackends& backends) {
  auto engine = backends.media.speech->open();
  if (engine) {
    layer.speaker = std::make_shared<media::Speaker>(std::move(*engine));
  } else {
    log::warn("speech unavailable: " + engine.error().display());
  }
}

}  // namespace

std::shared_ptr<PlatformLayer> start_input_platform(InputSender events, PlatformBackends backends) {
  auto layer = std::make_shared<PlatformLayer>();
  layer->windows = backends.input.windows;
  layer->clipboard = backends.input.clipboard;
  layer->keyboard = backends.input.keyboard;
  layer->clock = backends.clock;
  layer->desktop_accessibility =
      std::make_shared<input::DesktopAccessibility>(backends.input.accessibility_setting);
  layer->screen = backends.media.screen;
  layer->ocr_engines = std::make_shared<media::OcrEngineCache>(backends.media.recognizer);
  layer->desktop = backends.media.desktop;
  layer->launcher = backends.media.launcher;
  layer->system = backends.media.system;
  layer->words = backends.media.words;

  start_hook_thread(*layer, backends, events);
  start_hotkey_thread(*layer, backends, events);
  start_ui_automation(*layer, backends);
  start_speech(*layer, backends);
  layer->token_store =
      std::make_shared<media::CredentialTokenStore>(backends.media.secrets, token_target());
  // The label, window and chord state start as declared: empty, empty, "Ctrl+Alt+S".
  layer->ocr_language_cache = media::ocr_languages(*backends.media.recognizer);
  layer->spell = media::spawn_spell_thread(backends.media.spelling);
  layer->capable_device = media::probe_compute_devices(*backends.media.system);
  layer->exe_path = backends.media.system->executable_path().value_or(std::string());
  return layer;
}

std::optional<std::uint64_t> window_handle(const PlatformLayer& layer, const std::string& label) {
  std::lock_guard lock(layer.window_handles_lock);
  const auto found = layer.window_handles.find(label);
  if (found == layer.window_handles.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> installed_ocr_languages(PlatformLayer& layer) {
  {
    std::lock_guard lock(layer.ocr_language_cache_lock);
    if (!layer.ocr_language_cache.empty()) return layer.ocr_language_cache;
  }
  auto fresh = media::ocr_languages(layer.ocr_engines->recognizer());
  std::lock_guard lock(layer.ocr_language_cache_lock);
  layer.ocr_language_cache = fresh;
  return fresh;
}

void refresh_ocr_languages(PlatformLayer& layer) {
  std::lock_guard lock(layer.ocr_language_cache_lock);
  layer.ocr_language_cache = media::ocr_languages(layer.ocr_engines->recognizer());
}

ThemePreferences theme_preferences(PlatformLayer& layer) {
  if (!layer.desktop) return {};
  return layer.desktop->theme_preferences();
}

void speak_aloud(PlatformLayer& layer, const std::string& text, const std::string& language) {
  if (!layer.speaker) return;
  const auto spoken = layer.speaker->speak_text(text, language);
  if (!spoken) log::warn("speech failed: " + spoken.error().display());
}

Result<void, std::string> open_external_url(PlatformLayer& layer, const std::string& address) {
  auto opened = media::open_url_in_shell(*layer.launcher, address);
  if (!opened) return fail(opened.error().display());
  return {};
}

namespace {

void move_and_size(shell::Shell& shell, const std::string& label, const core::ScreenRect& rect) {
  const std::int64_t left = input::round_coordinate(rect.x);
  const std::int64_t top = input::round_coordinate(rect.y);
  const std::int64_t right = input::round_coordinate(rect.x + rect.width);
  const std::int64_t bottom = input::round_coordinate(rect.y + rect.height);
  const double width = static_cast<double>(std::max<std::int64_t>(0, right - left));
  const double height = static_cast<double>(std::max<std::int64_t>(0, bottom - top));
  auto moved =
      shell.move_window(label, {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)});
  // The shell's windows are at least one pixel wide and high.
  const double scale = shell.window_scale(label).value_or(1.0);
  auto resized = moved ? shell.resize_window(
                             label, {std::max(width, 1.0) / scale, std::max(height, 1.0) / scale})
                       : moved;
  if (!resized) log::warn("SetWindowPos failed: " + resized.error().display());
}

}  // namespace

void apply_window_rect(PlatformLayer& layer, shell::Shell& shell, const std::string& label,
                       const core::ScreenRect& rect) {
  if (window_handle(layer, label)) move_and_size(shell, label, rect);
}

void set_window_rect(PlatformLayer& layer, shell::Shell& shell, const std::string& label,
                     const core::ScreenRect& rect) {
  if (!window_handle(layer, label)) return;
  shell.post_to_ui([&shell, label, rect] { move_and_size(shell, label, rect); });
}

}  // namespace quarn::app
