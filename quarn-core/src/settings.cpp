#include "quarn/core/settings.hpp"

#include <array>
#include <type_traits>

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
  nlohmann::json object = nlohmann::json::object();
  for_each_gesture_field(gestures, [&object](std::string_view name, const auto& value) {
    object[std::string(name)] = value;
  });
  return object;
}

nlohmann::json settings_to_json(const Settings& settings) {
  nlohmann::json object = nlohmann::json::object();
  for_each_settings_field(settings, [&object](std::string_view name, const auto& value) {
    using Value = std::decay_t<decltype(value)>;
    nlohmann::json& member = object[std::string(name)];
    if constexpr (std::is_same_v<Value, GestureSettings>) {
      member = gesture_settings_to_json(value);
    } else if constexpr (std::is_same_v<Value, std::optional<std::int64_t>>) {
      member = value ? nlohmann::json(*value) : nlohmann::json(nullptr);
    } else {
      member = value;
    }
  });
  return object;
}

namespace {

// Values nested deeper than the strict reader allows are refused before the
// recursive conversion sees them.
std::optional<SettingsError> too_deep(const nlohmann::json& value) {
  if (!json::nests_deeper_than(value, json::kMaxDepth)) return std::nullopt;
  return SettingsError("recursion limit exceeded");
}

}  // namespace

Result<Settings, SettingsError> settings_from_json(const nlohmann::json& value) {
  if (auto deep = too_deep(value)) return fail(std::move(*deep));
  Settings settings;
  if (auto read = read_settings(json::from_nlohmann(value), settings); !read) {
    return fail(settings_error(read.error()));
  }
  return settings;
}

Result<GestureSettings, SettingsError> gesture_settings_from_json(const nlohmann::json& value) {
  if (auto deep = too_deep(value)) return fail(std::move(*deep));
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
  if (auto deep = too_deep(patch)) return fail(std::move(*deep));
  // Only an object changes members; any other value would replace the whole
  // record and reset every setting, the service address included.
  if (!patch.is_object()) {
    return fail(
        SettingsError(json::invalid_type(json::from_nlohmann(patch), "struct Settings").message()));
  }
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
