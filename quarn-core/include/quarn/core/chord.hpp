#pragma once
// Shortcut chords such as "Ctrl+Alt+G": parsing a chord text and its
// canonical label, which the settings store and show and the shortcut
// recorder compares to refuse a duplicate.

#include <optional>
#include <string>
#include <string_view>

namespace quarn::core {

struct KeyChord {
  std::string key{};  // the non-modifier key; a one-character key is upper-cased
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool win = false;

  bool operator==(const KeyChord&) const = default;
};

// The chord of a text such as "ctrl + alt + g", or none when it is not an
// acceptable chord (no modifier, an unknown modifier name, a modifier as the
// key). The caller words its own message.
std::optional<KeyChord> parse_hotkey_chord(std::string_view text);

// "Ctrl", "Alt", "Shift", "Win" (those set, in this order) and the key,
// joined with "+".
std::string chord_label(const KeyChord& chord);

}  // namespace quarn::core
