#include "quarn/app/protocol/settings_view.hpp"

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

// ------------------------------------------------ text form, declared order

void write_gestures(json::Writer& out, const core::GestureSettings& gestures) {
  out.begin_object()
      .field("hoverEnabled", gestures.hover_enabled)
      .field("tapMode", core::enum_word(gestures.tap_mode))
      .field("triggerKey", core::enum_word(gestures.trigger_key))
      .field("areaHoldEnabled", gestures.area_hold_enabled)
      .field("selectionHotkey", gestures.selection_hotkey)
      .field("areaHotkey", gestures.area_hotkey)
      .field("screenHotkey", gestures.screen_hotkey)
      .field("saveHotkey", gestures.save_hotkey)
      .end_object();
}

void write_settings(json::Writer& out, const core::Settings& settings) {
  out.begin_object()
      .field("answerLanguage", settings.answer_language)
      .field("secondAnswerLanguage", settings.second_answer_language)
      .field("readingLanguages", settings.reading_languages)
      .key("gestures");
  write_gestures(out, settings.gestures);
  out.field("excludedApps", settings.excluded_apps)
      .field("historyRetention", core::enum_word(settings.history_retention))
      .field("launchAtLogin", settings.launch_at_login)
      .field("appearance", core::enum_word(settings.appearance))
      .field("pausedUntil", settings.paused_until)
      .field("onboardingCompleted", settings.onboarding_completed)
      .field("serviceUrl", settings.service_url)
      .end_object();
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

void write_account(json::Writer& out, const AccountStatus& account) {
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

}  // namespace

std::string_view account_state_word(AccountState state) {
  switch (state) {
    case AccountState::signed_out:
      return "signedOut";
    case AccountState::signing_in:
      return "signingIn";
    case AccountState::signed_in:
      return "signedIn";
    case AccountState::internal:
      return "internal";
  }
  return "signedOut";
}

AccountStatus AccountStatus::internal_build() {
  AccountStatus status;
  status.state = AccountState::internal;
  status.message = std::string(kInternalBuildMessage);
  return status;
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

std::string write_settings_view_json(const SettingsView& view) {
  json::Writer out;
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
  write_account(out, view.account);
  out.field("secondLanguageCopy", view.second_language_copy)
      .field("version", view.version)
      .field("build", view.build)
      .field("internalBuild", view.internal_build)
      .end_object();
  return std::move(out).take();
}

// The value form holds the text form's keys and values; read back into an
// in-memory value, its objects list them sorted.
nlohmann::json settings_view_to_json(const SettingsView& view) {
  return nlohmann::json::parse(write_settings_view_json(view));
}

nlohmann::json account_status_to_json(const AccountStatus& account) {
  json::Writer out;
  write_account(out, account);
  return nlohmann::json::parse(std::move(out).take());
}

std::string account_status_json(const AccountStatus& account) {
  return json::write(account_status_to_json(account));
}

}  // namespace quarn::app
