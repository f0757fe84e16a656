#include "quarn/core/chord.hpp"

#include <string>

#include <gtest/gtest.h>

namespace quarn::core {
namespace {

struct ChordCase {
  std::string_view text;
  std::optional<std::string_view> label;  // none: the text is rejected
};

TEST(ParseHotkeyChord, AcceptedChordsAndTheirLabels) {
  const ChordCase cases[] = {
      {"Ctrl+Alt+S", "Ctrl+Alt+S"},
      {"Alt+Ctrl+K", "Ctrl+Alt+K"},  // the label keeps its own modifier order
      {"control + alt + g", "Ctrl+Alt+G"},
      {"CTRL+SHIFT+k", "Ctrl+Shift+K"},
      {"Ctrl++K", "Ctrl+K"},  // the empty piece is dropped
      {"+Ctrl+K+", "Ctrl+K"},
      {"Win+f5", "Win+f5"},  // only one-character keys are upper-cased
      {"Ctrl+Space", "Ctrl+Space"},
      {"Ctrl+ß", "Ctrl+SS"},  // upper-casing one character can give two
      {"Shift+é", "Shift+É"},
      {"Meta+K", "Win+K"},
      {"windows+shift+alt+ctrl+1", "Ctrl+Alt+Shift+Win+1"},
      {"Ctrl+Meta", "Ctrl+Meta"},  // as the last piece these are key names
      {"Ctrl+Windows", "Ctrl+Windows"},
      {"Ctrl+Ctrl+X", "Ctrl+X"},  // a modifier named twice is simply set
      {"\u3000Ctrl\u00A0+\tX ", "Ctrl+X"},
      {"Ctrl+\xFF", "Ctrl+\xFF"},  // an invalid byte stays as written
  };
  for (const auto& c : cases) {
    std::optional<KeyChord> chord = parse_hotkey_chord(c.text);
    ASSERT_TRUE(chord.has_value()) << c.text;
    EXPECT_EQ(chord_label(*chord), *c.label) << c.text;
  }
}

TEST(ParseHotkeyChord, RejectedTexts) {
  const std::string_view cases[] = {
      "",       " \t ",         "+++",    "K",       "F5",        "Ctrl+Alt",   "Ctrl+Win",
      "Shift",  "Ctrl+alt",     "Fn+K",   "Super+K", "Ctrl+Fn+K", "Strg+Alt+K", "ctrl-K",
      "Ctrl K", "Ctrl+Control", "\xFF+K",
  };
  for (std::string_view text : cases) {
    EXPECT_EQ(parse_hotkey_chord(text), std::nullopt) << text;
  }
}

TEST(ParseHotkeyChord, FlagsAndKeyFieldsAreFilled) {
  EXPECT_EQ(parse_hotkey_chord("Alt+Ctrl+K"),
            (KeyChord{.key = "K", .ctrl = true, .alt = true, .shift = false, .win = false}));
  EXPECT_EQ(
      parse_hotkey_chord("meta + PageDown"),
      (KeyChord{.key = "PageDown", .ctrl = false, .alt = false, .shift = false, .win = true}));
}

TEST(ChordLabel, ParsingALabelGivesTheSameChord) {
  const KeyChord chords[] = {
      {.key = "S", .ctrl = true, .alt = true},
      {.key = "F12", .shift = true, .win = true},
      {.key = "Ω", .alt = true},
  };
  for (const KeyChord& chord : chords) {
    EXPECT_EQ(parse_hotkey_chord(chord_label(chord)), chord) << chord_label(chord);
  }
  EXPECT_EQ(chord_label(KeyChord{.key = "Q"}), "Q");
}

TEST(ParseHotkeyChord, HugeInputIsHandled) {
  std::string text(1 << 20, '+');
  text += "Ctrl+A";
  EXPECT_EQ(parse_hotkey_chord(text).value().key, "A");
  EXPECT_EQ(parse_hotkey_chord(std::string(1 << 20, 'x')), std::nullopt);
}

}  // namespace
}  // namespace quarn::core
