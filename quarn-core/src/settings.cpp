#include "quarn/core/settings.hpp"

#include <array>

#include "quarn/base/enum_words.hpp"
#include "quarn/base/json_reader.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/language.hpp"

namespace quarn::core {
namespace {

constexpr std::array<std::string_view, 2> kTapModeWords = {"single", "double"};
constexpr std::array<std::string_view, 2> kTriggerKeyWords = {"ctrl", "rightCtrl"};
constexpr std::array<std::string_view, 3> kAppearanceWords = {"system", "light", "dark"};
constexpr std::array<std::string_view, 5> kHistoryRetentionWords = {"forever", "days90", "days30",
                                                                    "days7", "none"};

json::JsonResult<void> read_gestures(const json::Value& value, GestureSettings& out) {
  GestureSettings gestures = GestureSettings::defaults();
  auto read = json::RecordReader("GestureSettings")
                  .defaulted("hoverEnabled", gestures.hover_enabled)
                  .defaulted("tapMode", json::variant(gestures.tap_mode, kTapModeWords))
                  .defaulted("triggerKey", json::variant(gestures.trigger_key, kTriggerKeyWords))
                  .defaulted("areaHoldEnabled", gestures.area_hold_enabled)
                  .defaulted("selectionHotkey", gestures.selection_hotkey)
                  .defaulted("areaHotkey", gestures.area_hotkey)
                  .defaulted("screenHotkey", gestures.screen_hotkey)
                  .defaulted("saveHotkey", gestures.save_hotkey)
                  .read(value);
  if (!read) return read;
  out = std::move(gestures);
  return {};
}

json::JsonResult<void> read_settings(const json::Value& value, Settings& out) {
  Settings settings = Settings::defaults();
  auto gestures = [&settings](const json::Value& member) {
    return read_gestures(member, settings.gestures);
  };
  auto read = json::RecordReader("Settings")
                  .defaulted("answerLanguage", settings.answer_language)
                  .defaulted("secondAnswerLanguage", settings.second_answer_language)
                  .defaulted("readingLanguages", settings.reading_languages)
                  .defaulted("gestures", json::FieldReader(gestures))
                  .defaulted("excludedApps", settings.excluded_apps)
                  .defaulted("historyRetention",
                             json::variant(settings.history_retention, kHistoryRetentionWords))
                  .defaulted("launchAtLogin", settings.launch_at_login)
                  .defaulted("appearance", json::variant(settings.appearance, kAppearanceWords))
                  .defaulted("pausedUntil", settings.paused_until)
                  .defaulted("onboardingCompleted", settings.onboarding_completed)
                  .defaulted("serviceUrl", settings.service_url)
                  .read(value);
  if (!read) return read;
  out = std::move(settings);
  return {};
}

// In-memory values carry no place in a text, so the message is the whole text.
SettingsError settings_error(const json::JsonError& error) {
  return SettingsError(error.message());
}

}  // namespace

std::string_view enum_word(TapMode value) {
  return ordinal_word(value, kTapModeWords);
}
std::string_view enum_word(TriggerKey value) {
  return ordinal_word(value, kTriggerKeyWords);
}
std::string_view enum_word(Appearance value) {
  return ordinal_word(value, kAppearanceWords);
}
std::string_view enum_word(HistoryRetention value) {
  return ordinal_word(value, kHistoryRetentionWords);
}

nlohmann::json gesture_settings_to_json(const GestureSettings& gestures) {
  return nlohmann::json{
      {"hoverEnabled", gestures.hover_enabled},
      {"tapMode", enum_word(gestures.tap_mode)},
      {"triggerKey", enum_word(gestures.trigger_key)},
      {"areaHoldEnabled", gestures.area_hold_enabled},
      {"selectionHotkey", gestures.selection_hotkey},
      {"areaHotkey", gestures.area_hotkey},
      {"screenHotkey", gestures.screen_hotkey},
      {"saveHotkey", gestures.save_hotkey},
  };
}

nlohmann::json settings_to_json(const Settings& settings) {
  return nlohmann::json{
      {"answerLanguage", settings.answer_language},
      {"secondAnswerLanguage", settings.second_answer_language},
      {"readingLanguages", settings.reading_languages},
      {"gestures", gesture_settings_to_json(settings.gestures)},
      {"excludedApps", settings.excluded_apps},
      {"historyRetention", enum_word(settings.history_retention)},
      {"launchAtLogin", settings.launch_at_login},
      {"appearance", enum_word(settings.appearance)},
      {"pausedUntil",
       settings.paused_until ? nlohmann::json(*settings.paused_until) : nlohmann::json(nullptr)},
      {"onboardingCompleted", settings.onboarding_completed},
      {"serviceUrl", settings.service_url},
  };
}

Result<Settings, SettingsError> settings_from_json(const nlohmann::json& value) {
  Settings settings;
  if (auto read = read_settings(json::from_nlohmann(value), settings); !read) {
    return fail(settings_error(read.error()));
  }
  return settings;
}

Result<GestureSettings, SettingsError> gesture_settings_from_json(const nlohmann::json& value) {
  GestureSettings gestures;
  if (auto read = read_gestures(json::from_nlohmann(value), gestures); !read) {
    return fail(settings_error(read.error()));
  }
  return gestures;
}

void merge_json_patch(nlohmann::json& target, const nlohmann::json& patch) {
  if (!target.is_object() || !patch.is_object()) {
    target = patch;
    return;
  }
  for (const auto& [key, value] : patch.items()) {
    auto existing = target.find(key);
    if (existing != target.end() && existing->is_object() && value.is_object()) {
      merge_json_patch(*existing, value);
    } else {
      target[key] = value;
    }
  }
}

Result<Settings, SettingsError> Settings::apply_patch(const nlohmann::json& patch) const {
  nlohmann::json merged = settings_to_json(*this);
  merge_json_patch(merged, patch);
  return settings_from_json(merged);
}

bool Settings::is_excluded_app(std::string_view executable) const {
  for (const std::string& entry : excluded_apps) {
    if (text::ascii_equal_ignore_case(entry, executable)) return true;
  }
  return false;
}

void fill_language_defaults(Settings& settings, std::span<const std::string> system_languages) {
  if (settings.answer_language.empty()) {
    settings.answer_language = "en";
    for (const std::string& tag : system_languages) {
      if (auto row = find_answer_language(tag)) {
        settings.answer_language = std::string(row->code);
        break;
      }
    }
  }
  if (settings.second_answer_language.empty()) {
    settings.second_answer_language =
        same_language(settings.answer_language, "en") ? "zh-Hans" : "en";
  }
}

}  // namespace quarn::core
