#include "quarn/app/model/hotkeys.hpp"

#include <algorithm>

#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/core/chord.hpp"
#include "quarn/input/keys.hpp"

namespace quarn::app {
namespace {

void forget_label(PlatformLayer& layer, std::uint16_t id) {
  std::lock_guard lock(layer.hotkey_labels_lock);
  std::erase_if(layer.hotkey_labels, [id](const HotkeyLabel& entry) { return entry.id == id; });
}

std::string invalid_chord(const std::string& chord) {
  return chord + " isn't a valid shortcut";
}

std::string refusal(const std::string& label, const input::HotkeyError& error) {
  if (error.kind() == input::HotkeyError::Kind::AlreadyRegistered) {
    return label + " is used by another app";
  }
  return label + " couldn't be registered: " + error.display();
}

bool panel_shown(AppState& state) {
  return state.flow && state.flow->panel_geometry().has_value();
}

}  // namespace

HotkeyStatus register_hotkey(PlatformLayer& layer, std::uint16_t id, const std::string& chord) {
  if (!layer.hotkeys) return {chord, false, std::string(kHotkeysUnavailable)};
  (void)layer.hotkeys->unregister(id);
  forget_label(layer, id);
  const auto parsed = core::parse_hotkey_chord(chord);
  if (!parsed) return {chord, false, invalid_chord(chord)};
  const std::string label = core::chord_label(*parsed);
  const auto registered = layer.hotkeys->register_(id, *parsed);
  if (!registered) return {label, false, refusal(label, registered.error())};
  {
    std::lock_guard lock(layer.hotkey_labels_lock);
    layer.hotkey_labels.push_back({id, label});
  }
  return {label, true, std::nullopt};
}

std::optional<std::string> record_hotkey(PlatformLayer& layer, const std::string& chord) {
  const auto parsed = core::parse_hotkey_chord(chord);
  if (!parsed) return invalid_chord(chord);
  const std::string label = core::chord_label(*parsed);
  {
    std::lock_guard lock(layer.hotkey_labels_lock);
    const bool own = std::any_of(layer.hotkey_labels.begin(), layer.hotkey_labels.end(),
                                 [&](const HotkeyLabel& entry) { return entry.label == label; });
    if (own) return std::nullopt;
  }
  if (!layer.hotkeys) return std::nullopt;
  const auto trial = layer.hotkeys->register_(input::kTrialHotkeyId, *parsed);
  if (!trial) return refusal(label, trial.error());
  (void)layer.hotkeys->unregister(input::kTrialHotkeyId);
  return std::nullopt;
}

HotkeyStatuses register_hotkeys(PlatformLayer& layer, const core::GestureSettings& gestures) {
  HotkeyStatuses statuses;
  statuses.selection = register_hotkey(layer, input::kSelectionHotkeyId, gestures.selection_hotkey);
  statuses.area = register_hotkey(layer, input::kAreaHotkeyId, gestures.area_hotkey);
  statuses.screen = register_hotkey(layer, input::kScreenHotkeyId, gestures.screen_hotkey);
  // Without a hotkey thread the save shortcut cannot work either, whatever
  // its chord: it says so like the other three.
  if (!layer.hotkeys) {
    statuses.save = {gestures.save_hotkey, false, std::string(kHotkeysUnavailable)};
  } else {
    auto refused = record_hotkey(layer, gestures.save_hotkey);
    statuses.save = {gestures.save_hotkey, !refused.has_value(), std::move(refused)};
  }
  return statuses;
}

void set_save_hotkey_registered(PlatformLayer& layer, bool on) {
  if (on) {
    std::string chord;
    {
      std::lock_guard lock(layer.save_chord_lock);
      chord = layer.save_chord;
    }
    (void)register_hotkey(layer, input::kSaveHotkeyId, chord);
    return;
  }
  if (!layer.hotkeys) return;
  (void)layer.hotkeys->unregister(input::kSaveHotkeyId);
  forget_label(layer, input::kSaveHotkeyId);
}

void set_hotkey_recording(AppState& state, bool recording) {
  PlatformLayer& layer = *state.platform;
  if (recording) {
    if (layer.hotkeys) {
      for (const std::uint16_t id : {input::kSelectionHotkeyId, input::kAreaHotkeyId,
                                     input::kScreenHotkeyId, input::kSaveHotkeyId}) {
        (void)layer.hotkeys->unregister(id);
      }
    }
    std::lock_guard lock(layer.hotkey_labels_lock);
    layer.hotkey_labels.clear();
    return;
  }
  const HotkeyStatuses statuses = register_hotkeys(layer, current_settings(state).gestures);
  {
    std::lock_guard lock(state.hotkeys_lock);
    state.hotkeys = statuses;
  }
  if (panel_shown(state)) set_save_hotkey_registered(layer, true);
}

HotkeyStatuses hotkey_statuses(AppState& state) {
  {
    std::lock_guard lock(state.hotkeys_lock);
    if (state.hotkeys) return *state.hotkeys;
  }
  return register_hotkeys(*state.platform, current_settings(state).gestures);
}

}  // namespace quarn::app
