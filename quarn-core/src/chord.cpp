#include "quarn/core/chord.hpp"

#include <vector>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "quarn/base/utf8.hpp"

namespace quarn::core {
namespace {

// The pieces between "+" signs, trimmed, empty ones dropped.
std::vector<std::string_view> chord_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  while (true) {
    std::size_t plus = text.find('+');
    std::string_view piece = text::trim(text.substr(0, plus));
    if (!piece.empty()) pieces.push_back(piece);
    if (plus == std::string_view::npos) break;
    text.remove_prefix(plus + 1);
  }
  return pieces;
}

// Sets the flag a modifier name stands for; false when it names none.
bool set_modifier(KeyChord& chord, std::string_view piece) {
  std::string name = text::ascii_lowercase(piece);
  if (name == "ctrl" || name == "control") {
    chord.ctrl = true;
  } else if (name == "alt") {
    chord.alt = true;
  } else if (name == "shift") {
    chord.shift = true;
  } else if (name == "win" || name == "windows" || name == "meta") {
    chord.win = true;
  } else {
    return false;
  }
  return true;
}

// Names that cannot be the key. "windows" and "meta" are not among them: as
// the last piece they are taken as key names.
bool is_modifier_key_name(std::string_view piece) {
  std::string name = text::ascii_lowercase(piece);
  return name == "ctrl" || name == "control" || name == "alt" || name == "shift" || name == "win";
}

// A one-character key in full Unicode upper case ("ß" gives "SS"); a longer
// key, or a single invalid byte, as written.
std::string key_text(std::string_view piece) {
  text::Decoded first = text::decode_at(piece, 0);
  bool one_character = first.length == piece.size() && text::is_valid_utf8(piece);
  if (!one_character) return std::string(piece);
  icu::UnicodeString units = icu::UnicodeString::fromUTF8(
      icu::StringPiece(piece.data(), static_cast<std::int32_t>(piece.size())));
  units.toUpper(icu::Locale::getRoot());
  std::string upper;
  units.toUTF8String(upper);
  return upper;
}

}  // namespace

std::optional<KeyChord> parse_hotkey_chord(std::string_view text) {
  std::vector<std::string_view> pieces = chord_pieces(text);
  if (pieces.empty()) return std::nullopt;
  KeyChord chord;
  for (std::size_t index = 0; index + 1 < pieces.size(); ++index) {
    if (!set_modifier(chord, pieces[index])) return std::nullopt;
  }
  std::string_view key = pieces.back();
  if (is_modifier_key_name(key)) return std::nullopt;
  if (!chord.ctrl && !chord.alt && !chord.shift && !chord.win) return std::nullopt;
  chord.key = key_text(key);
  return chord;
}

std::string chord_label(const KeyChord& chord) {
  std::string label;
  for (auto [set, name] : {std::pair{chord.ctrl, "Ctrl+"}, std::pair{chord.alt, "Alt+"},
                           std::pair{chord.shift, "Shift+"}, std::pair{chord.win, "Win+"}}) {
    if (set) label += name;
  }
  label += chord.key;
  return label;
}

}  // namespace quarn::core
