#include "quarn/app/protocol/settings_view.hpp"

#include <string_view>
#include <type_traits>

#include "quarn/app/model/flow.hpp"
#include "quarn/app/protocol/events.hpp"
#include "quarn/base/json.hpp"
#include "quarn/shell/config.hpp"
#include "quarn/shell/shell.hpp"

namespace quarn::app {

namespace {

bool pack_installed(std::string_view language, const std::vector<std::string>& installed) {
  for (const std::string& tag : installed) {
    if (core::same_language(tag, language)) return true;
  }
  return false;
}

void write_gestures(json::Writer& out, const core::GestureSettings& gestures) {
  out.begin_object();
  core::for_each_gesture_field(
      gestures, [&out](std::string_view name, const auto& value) { out.field(name, value); });
  out.end_object();
}

void write_settings(json::Writer& out, const core::Settings& settings) {
  out.begin_object();
  core::for_each_settings_field(settings, [&out](std::string_view name, const auto& value) {
    out.key(name);
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, core::GestureSettings>) {
      write_gestures(out, value);
    } else {
      out.value(value);
    }
  });
  out.end_object();
}

void write_hotkey(json::Writer& out, const HotkeyStatus& status) {
  out.begin_object()
      .field("chord", status.chord)
      .field("registered", status.registered)
      .field("error", status.error)
      .end_object();
}

void write_hotkeys(json::Writer& out, const HotkeyStatuses& hotkeys) {
  out.begin_object().key("selection");
  write_hotkey(out, hotkeys.selection);
  out.key("area");
  write_hotkey(out, hotkeys.area);
  out.key("screen");
  write_hotkey(out, hotkeys.screen);
  out.key("save");
  write_hotkey(out, hotkeys.save);
  out.end_object();
}

}  // namespace

void write_account_status(json::Writer& out, const AccountStatus& account) {
  out.begin_object()
      .field("state", account_state_word(account.state))
      .field("email", account.email)
      .field("plan", account.plan)
      .field("used", account.used)
      .field("limit", account.limit)
      .field("resetsAt", account.resets_at)
      .key("sync");
  if (account.sync) {
    out.begin_object()
        .field("lastSyncedAt", account.sync->last_synced_at)
        .field("pending", account.sync->pending)
        .field("lastError", account.sync->last_error)
        .end_object();
  } else {
    out.null();
  }
  out.field("message", account.message).end_object();
}

SettingsView build_settings_view(AppState& state) {
  SettingsView view;
  view.settings = current_settings(state);
  view.account = state.account ? state.account->status() : AccountStatus::internal_build();
  const std::vector<std::string> installed = state.flow->installed_ocr_languages();
  view.hotkeys = state.flow->hotkey_statuses();
  view.reading_resolved = core::resolve_reading_languages(
      view.settings.reading_languages, state.ui_languages, view.settings.answer_language);
  view.ocr_packs.reserve(view.reading_resolved.size());
  for (const std::string& language : view.reading_resolved) {
    view.ocr_packs.push_back(
        {language, core::language_english_name(language), pack_installed(language, installed)});
  }
  view.second_language_copy = core::second_language_copy(view.settings.answer_language,
                                                         view.settings.second_answer_language);
  view.languages = core::answer_languages();
  view.version = std::string(shell::kAppFacts.version);
  view.build = std::string(kBuildText);
  view.internal_build = false;
  view.platform_words = state.platform_words;
  return view;
}

SettingsView broadcast_settings_changed(AppState& state) {
  SettingsView view = build_settings_view(state);
  const std::string payload = settings_changed_payload(view);
  for (const char* label : {"settings", "onboarding"}) {
    state.shell->emit_to(label, kSettingsChanged, payload);
  }
  return view;
}

void write_settings_view(json::Writer& out, const SettingsView& view) {
  out.begin_object().key("settings");
  write_settings(out, view.settings);
  out.key("languages").begin_array();
  for (const core::AnswerLanguage& language : view.languages) {
    out.begin_object()
        .field("code", language.code)
        .field("name", language.name)
        .field("englishName", language.english_name)
        .end_object();
  }
  out.end_array().field("readingResolved", view.reading_resolved).key("ocrPacks").begin_array();
  for (const OcrPackStatus& pack : view.ocr_packs) {
    out.begin_object()
        .field("language", pack.language)
        .field("name", pack.name)
        .field("installed", pack.installed)
        .end_object();
  }
  out.end_array().key("hotkeys");
  write_hotkeys(out, view.hotkeys);
  out.key("account");
  write_account_status(out, view.account);
  out.field("secondLanguageCopy", view.second_language_copy)
      .field("version", view.version)
      .field("build", view.build)
      .field("internalBuild", view.internal_build)
      .key("platformWords")
      .begin_object();
  media::for_each_platform_word(
      view.platform_words,
      [&out](std::string_view key, std::string_view word) { out.field(key, word); });
  out.end_object().end_object();
}

std::string write_settings_view_json(const SettingsView& view) {
  json::Writer out;
  write_settings_view(out, view);
  return std::move(out).take();
}

std::string account_status_json(const AccountStatus& account) {
  json::Writer out(json::Writer::KeyOrder::sorted);
  write_account_status(out, account);
  return std::move(out).take();
}

}  // namespace quarn::app
