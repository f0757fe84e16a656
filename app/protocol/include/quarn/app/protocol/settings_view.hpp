#pragma once
// The settings view: the one model the settings and onboarding pages draw
// from (the user's settings with the facts only the running program knows:
// the reading languages in effect, the installed text-recognition packs, the
// shortcuts' registration, the account, the version, the words the platform
// uses for itself in the pages' texts), built fresh on every
// request, and its broadcast to both pages after a change.
//
// Two JSON forms written by one writer: the text a command answers with
// (keys in the records' own order) and the one sent inside
// "settings:changed" (keys sorted, events.hpp). They hold the same keys and
// values.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/app/model/account.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/base/json.hpp"
#include "quarn/core/language.hpp"
#include "quarn/core/settings.hpp"
#include "quarn/media/words.hpp"

namespace quarn::app {

// Whether Windows can recognise text in one of the reading languages.
struct OcrPackStatus {
  std::string language;  // a primary subtag of readingResolved
  std::string name;      // its English name
  bool installed = false;
  bool operator==(const OcrPackStatus&) const = default;
};

inline constexpr std::string_view kBuildText =
    "x64 \xc2\xb7 release \xc2\xb7 20261010.1045-5c4f09b";

struct SettingsView {
  core::Settings settings;
  std::span<const core::AnswerLanguage> languages;  // the fixed answer-language table
  std::vector<std::string> reading_resolved;
  std::vector<OcrPackStatus> ocr_packs;  // one per entry of reading_resolved
  HotkeyStatuses hotkeys;
  AccountStatus account;
  std::string second_language_copy;
  std::string version;
  std::string build;
  bool internal_build = false;
  media::PlatformWords platform_words;
};

// Builds the view from the state. Takes the settings read lock, the
// account's locks, the recognition-language cache and the hotkey statuses
// one at a time, each only for a copy. Callable from any thread.
SettingsView build_settings_view(AppState& state);

// Builds the view once, sends {"view": ...} as "settings:changed" to the
// "settings" and then the "onboarding" window (a missing window receives
// nothing), and returns what it sent. Callable from any thread.
SettingsView broadcast_settings_changed(AppState& state);

// Appends the view to a writer, in the key order the writer was made with.
void write_settings_view(::quarn::json::Writer& out, const SettingsView& view);
// The text form (records' own key order).
std::string write_settings_view_json(const SettingsView& view);
// Appends the account view to a writer, as in the settings view and the
// payload {"account": ...} of "account:changed".
void write_account_status(::quarn::json::Writer& out, const AccountStatus& account);
// The account view as text, keys sorted, as "account:changed" carries it.
std::string account_status_json(const AccountStatus& account);

}  // namespace quarn::app
