#pragma once
// The user's settings: the records, their defaults and JSON form, reading a
// JSON value back with exact failure texts, the all-or-nothing patch that the
// pages send, the filling of empty language settings at start-up and the
// excluded-application test. Pure: no I/O, no clock, no locks, no logging.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quarn/base/error.hpp"

#ifndef QUARN_DEFAULT_SERVICE_URL
#define QUARN_DEFAULT_SERVICE_URL "https://quarn.app"
#endif

namespace quarn::core {

// The service's base address this build starts with.
inline constexpr std::string_view kDefaultServiceUrl = QUARN_DEFAULT_SERVICE_URL;

// Enumerations; the ordinal is the enumerator's value, the JSON form its word.
enum class TapMode : std::uint8_t { single = 0, double_ = 1 };
enum class TriggerKey : std::uint8_t { ctrl = 0, right_ctrl = 1 };
enum class Appearance : std::uint8_t { system = 0, light = 1, dark = 2 };
enum class HistoryRetention : std::uint8_t {
  forever = 0,
  days90 = 1,
  days30 = 2,
  days7 = 3,
  none = 4
};

// "single", "rightCtrl", "dark", "days90", ...
std::string_view enum_word(TapMode value);
std::string_view enum_word(TriggerKey value);
std::string_view enum_word(Appearance value);
std::string_view enum_word(HistoryRetention value);

// Pointing gestures and the four global shortcut chords (stored as written).
struct GestureSettings {
  bool hover_enabled = true;
  TapMode tap_mode = TapMode::single;
  TriggerKey trigger_key = TriggerKey::ctrl;
  bool area_hold_enabled = true;
  std::string selection_hotkey = "Ctrl+Alt+G";
  std::string area_hotkey = "Ctrl+Alt+A";
  std::string screen_hotkey = "Ctrl+Alt+T";
  std::string save_hotkey = "Ctrl+Alt+S";

  static GestureSettings defaults() { return {}; }

  bool operator==(const GestureSettings&) const = default;
};

// The reason a JSON value could not be read as settings, e.g.
// "unknown variant `Dark`, expected one of `system`, `light`, `dark`".
class SettingsError {
 public:
  explicit SettingsError(std::string message) : message_(std::move(message)) {}
  const std::string& display() const { return message_; }
  bool operator==(const SettingsError&) const = default;

 private:
  std::string message_;
};

struct Settings {
  std::string answer_language{};                 // "answerLanguage"; filled at start-up when empty
  std::string second_answer_language{};          // "secondAnswerLanguage"
  std::vector<std::string> reading_languages{};  // "readingLanguages"
  GestureSettings gestures{};                    // "gestures"
  std::vector<std::string> excluded_apps{};      // "excludedApps": executable file names
  HistoryRetention history_retention = HistoryRetention::forever;  // "historyRetention"
  bool launch_at_login = false;                                    // "launchAtLogin"
  Appearance appearance = Appearance::system;                      // "appearance"
  std::optional<std::int64_t> paused_until{};  // "pausedUntil": Unix ms; paused while now < it
  bool onboarding_completed = false;           // "onboardingCompleted"
  std::string service_url = std::string(kDefaultServiceUrl);  // "serviceUrl"

  static Settings defaults() { return {}; }

  // The settings with `patch` merged into their JSON form (merge_json_patch)
  // and read back. On failure the first failure's text; nothing of the patch
  // takes effect then.
  Result<Settings, SettingsError> apply_patch(const nlohmann::json& patch) const;

  // Whether an entry of excludedApps equals the executable name with ASCII
  // letters compared regardless of case (whole texts, same byte length).
  bool is_excluded_app(std::string_view executable) const;

  bool operator==(const Settings&) const = default;
};

// The members of the records as their JSON forms name them, in the records'
// declared order: `field(name, value)` is called once per member, an enum's
// value given as its word, an absent pausedUntil as an empty optional and
// the gestures as the GestureSettings record (listed by
// for_each_gesture_field). Every writer of the settings lists them here.
template <typename Field>
void for_each_gesture_field(const GestureSettings& gestures, Field&& field) {
  field("hoverEnabled", gestures.hover_enabled);
  field("tapMode", enum_word(gestures.tap_mode));
  field("triggerKey", enum_word(gestures.trigger_key));
  field("areaHoldEnabled", gestures.area_hold_enabled);
  field("selectionHotkey", gestures.selection_hotkey);
  field("areaHotkey", gestures.area_hotkey);
  field("screenHotkey", gestures.screen_hotkey);
  field("saveHotkey", gestures.save_hotkey);
}

template <typename Field>
void for_each_settings_field(const Settings& settings, Field&& field) {
  field("answerLanguage", settings.answer_language);
  field("secondAnswerLanguage", settings.second_answer_language);
  field("readingLanguages", settings.reading_languages);
  field("gestures", settings.gestures);
  field("excludedApps", settings.excluded_apps);
  field("historyRetention", enum_word(settings.history_retention));
  field("launchAtLogin", settings.launch_at_login);
  field("appearance", enum_word(settings.appearance));
  field("pausedUntil", settings.paused_until);
  field("onboardingCompleted", settings.onboarding_completed);
  field("serviceUrl", settings.service_url);
}

// The JSON object form; members in ascending byte order of their keys.
nlohmann::json settings_to_json(const Settings& settings);
nlohmann::json gesture_settings_to_json(const GestureSettings& gestures);

// Reads a record from its object form (members taken in ascending key order,
// unknown keys skipped, missing ones defaulted) or its array form (by
// position). Fails with the text of the first member that does not read.
Result<Settings, SettingsError> settings_from_json(const nlohmann::json& value);
Result<GestureSettings, SettingsError> gesture_settings_from_json(const nlohmann::json& value);

// Merges `patch` into `target`: objects member by member (recursing where
// both sides are objects); every other value, null included, replaces.
void merge_json_patch(nlohmann::json& target, const nlohmann::json& patch);

// At start-up: an empty answer language becomes the answer-table code of the
// first system language the table knows (else "en"); then an empty second
// answer language becomes "zh-Hans" when the answer language is English,
// else "en".
void fill_language_defaults(Settings& settings, std::span<const std::string> system_languages);

}  // namespace quarn::core
