// The commands of the settings and onboarding pages. Every one that changes
// the settings commits them (commit_settings: computed from the current
// settings, saved, replaced and applied, with no change lost to another made
// at the same time) and answers with the settings view it broadcast.

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "call.hpp"
#include "dialogs.hpp"
#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/settings_commit.hpp"
#include "quarn/app/protocol/events.hpp"
#include "quarn/app/protocol/settings_view.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/chord.hpp"
#include "quarn/lookup/lookup_engine.hpp"
#include "quarn/store/history.hpp"

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with
// the frame's sized operator delete when it inlines both into a large frame,
// and warns; Asio frees that memory with its matching aligned_delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn::app {

namespace {

using SettingsResult = Result<core::Settings, std::string>;

// The settings a page may change, and the gesture keys among them. Chords
// change through settings_record_hotkey, onboardingCompleted through
// onboarding_complete, pausedUntil from the tray, serviceUrl never from a page.
constexpr std::array<std::string_view, 8> kPageSettings = {
    "answerLanguage", "secondAnswerLanguage", "readingLanguages", "gestures",
    "excludedApps",   "historyRetention",     "launchAtLogin",    "appearance"};
constexpr std::array<std::string_view, 4> kPageGestures = {"hoverEnabled", "tapMode", "triggerKey",
                                                           "areaHoldEnabled"};

template <std::size_t N>
bool allowed(const std::array<std::string_view, N>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string not_editable(std::string_view key) {
  return fmt::format("the setting `{}` can't be changed from a page",
                     value_for_message(nlohmann::json(std::string(key))).as_string());
}

std::string not_a_map(const nlohmann::json& value) {
  return json::invalid_type(value_for_message(value), "a map").display();
}

// A patch the pages may send: an object of the page settings, whose
// gestures (if given) is an object of the page gestures.
Result<void, std::string> check_page_patch(const nlohmann::json& patch) {
  if (!patch.is_object()) return fail(not_a_map(patch));
  for (const auto& [key, value] : patch.items()) {
    if (!allowed(kPageSettings, key)) return fail(not_editable(key));
    if (key != "gestures") continue;
    if (!value.is_object()) return fail(not_a_map(value));
    for (const auto& [gesture, ignored] : value.items()) {
      if (!allowed(kPageGestures, gesture)) return fail(not_editable("gestures." + gesture));
    }
  }
  return {};
}

void answer_broadcast(Call& call) {
  call.answer(write_settings_view_json(broadcast_settings_changed(call.state)));
}

// The four shortcuts by kind, in the order of the command's `which` words.
constexpr std::string_view kHotkeyKinds[] = {"selection", "area", "screen", "save"};

std::string& chord_of(core::GestureSettings& gestures, std::size_t kind) {
  switch (kind) {
    case 0:
      return gestures.selection_hotkey;
    case 1:
      return gestures.area_hotkey;
    case 2:
      return gestures.screen_hotkey;
    default:
      return gestures.save_hotkey;
  }
}

// Whether a stored chord is the chord `label` names: the same label once
// parsed, or the same text ignoring ASCII case for one that does not parse.
bool same_chord(const std::string& stored, std::string_view label) {
  if (std::optional<core::KeyChord> chord = core::parse_hotkey_chord(stored)) {
    return core::chord_label(*chord) == label;
  }
  return text::ascii_equal_ignore_case(stored, label);
}

// The other three kinds' chords must differ from `label`; the kind's own
// chord is not compared, so recording it again is accepted.
Result<void, std::string> check_not_taken(const core::Settings& settings, std::size_t kind,
                                          std::string_view label) {
  core::GestureSettings gestures = settings.gestures;
  for (std::size_t other = 0; other < std::size(kHotkeyKinds); ++other) {
    if (other != kind && same_chord(chord_of(gestures, other), label)) {
      return fail(fmt::format("{} is already one of Quarn's shortcuts.", label));
    }
  }
  return {};
}

}  // namespace

void settings_get(Call& call) {
  AppState& state = call.state;
  state.flow->refresh_ocr_languages();
  if (state.account) {
    // The pages get the refreshed account a moment after this answer.
    state.runtime->spawn([shared = call.shared]() -> Task<void> {
      co_await shared->account->refresh();
      broadcast_settings_changed(*shared);
    });
  }
  call.answer(write_settings_view_json(build_settings_view(state)));
}

void onboarding_state(Call& call) {
  call.state.flow->refresh_ocr_languages();
  call.answer(write_settings_view_json(build_settings_view(call.state)));
}

void settings_set(Call& call) {
  auto patch = call.args().any("patch");
  if (!patch) return call.reject(patch.error());
  const nlohmann::json& changes = **patch;
  if (auto checked = check_page_patch(changes); !checked) return call.reject(checked.error());
  auto committed =
      commit_settings(call.state, [&](const core::Settings& current) -> SettingsResult {
        auto patched = current.apply_patch(changes);
        if (!patched) return fail(patched.error().display());
        return std::move(*patched);
      });
  if (!committed) return call.reject(committed.error());
  if (changes.contains("launchAtLogin")) call.state.launch_at_login_chosen = true;
  answer_broadcast(call);
}

void settings_record_hotkey(Call& call) {
  const Arguments args = call.args();
  auto kind = args.word("which", kHotkeyKinds);
  if (!kind) return call.reject(kind.error());
  auto chord_text = args.text("chord");
  if (!chord_text) return call.reject(chord_text.error());
  AppState& state = call.state;

  std::optional<core::KeyChord> chord = core::parse_hotkey_chord(*chord_text);
  if (!chord) {
    // Quoted as received; only a text no key recorder sends is cut short.
    const std::string quoted = value_for_message(nlohmann::json(*chord_text)).as_string();
    return call.reject(
        fmt::format("{} isn't a shortcut Quarn can use. Include Ctrl, Alt, Shift or Win.", quoted));
  }
  const std::string label = core::chord_label(*chord);
  if (auto free = check_not_taken(current_settings(state), *kind, label); !free) {
    return call.reject(free.error());
  }
  if (auto usable = state.flow->record_hotkey(label); !usable) return call.reject(usable.error());
  auto committed = commit_settings(state, [&](const core::Settings& current) -> SettingsResult {
    // Checked again under the commit lock, against the settings it changes.
    if (auto free = check_not_taken(current, *kind, label); !free) return fail(free.error());
    core::Settings next = current;
    chord_of(next.gestures, *kind) = label;
    return next;
  });
  if (!committed) return call.reject(committed.error());
  answer_broadcast(call);
}

void settings_hotkey_recording(Call& call) {
  auto active = call.args().flag("active");
  if (!active) return call.reject(active.error());
  call.state.flow->set_hotkey_recording(*active);
  call.answer_null();
}

void settings_clear_history(Call& call) {
  AppState& state = call.state;
  store::History history(*state.store);
  if (auto cleared = history.clear(); !cleared) return call.reject(cleared.error().display());
  if (state.engine) state.engine->clear_cache();
  state.flow->refresh_tray();
  answer_broadcast(call);
}

Task<void> settings_add_excluded_app(std::shared_ptr<AppState> state,
                                     shell::Invocation invocation) {
  shell::OpenFileDialog dialog;
  dialog.title = "Choose an app Quarn should ignore";
  dialog.filters = {{"Programs", {"exe"}}};
  auto chosen = co_await choose_file_to_open(*state->shell, dialog);
  if (!chosen) co_return invocation.responder.reject(JobError::cancelled().display());
  // Only the file name is kept; the file itself is never opened.
  if (*chosen && (*chosen)->has_filename()) {
    auto commit = [state, name = text::decode_lossy((*chosen)->filename().string())] {
      return commit_settings(*state, [&](const core::Settings& current) -> SettingsResult {
        core::Settings next = current;
        if (!next.is_excluded_app(name)) next.excluded_apps.push_back(name);
        return next;
      });
    };
    auto committed = co_await state->runtime->run_blocking(std::move(commit));
    if (!committed) co_return invocation.responder.reject(committed.error().display());
    if (!*committed) co_return invocation.responder.reject(committed->error());
  }
  invocation.responder.answer(write_settings_view_json(broadcast_settings_changed(*state)));
}

void settings_open_ocr_languages(Call& call) {
  // Opening the Settings page is best effort; the page learns nothing of it.
  (void)call.state.flow->open_external_url("ms-settings:regionlanguage");
  call.state.flow->refresh_ocr_languages();
  call.answer_null();
}

void onboarding_complete(Call& call) {
  AppState& state = call.state;
  const bool keep_choice = state.launch_at_login_chosen;
  auto committed = commit_settings(state, [&](const core::Settings& current) -> SettingsResult {
    core::Settings next = current;
    // A choice the user made on a page stands; otherwise Quarn starts at login.
    if (!keep_choice) next.launch_at_login = true;
    next.onboarding_completed = true;
    return next;
  });
  if (!committed) return call.reject(committed.error());
  // apply_settings wrote the entry when the value changed; write it once
  // otherwise, so a removed entry comes back.
  const bool launch = committed->current.launch_at_login;
  if (launch && committed->previous.launch_at_login == launch) {
    state.flow->apply_launch_at_login(true);
  }
  if (state.shell->has_window("onboarding")) (void)state.shell->close_window("onboarding");
  call.answer_null();
}

}  // namespace quarn::app
