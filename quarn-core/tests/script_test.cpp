/*
 * Checks how code points and whole UTF-8 texts are assigned to a script. One table feeds single
 * characters to script_class_of, another feeds texts to dominant_script, and both expect nullopt
 * where there is no letter to classify. A separate test ties four enumerators to fixed integers.
 */
#include "quarn/core/script.hpp"

#include <gtest/gtest.h>

namespace quarn::core {

// GoogleTest finds this overload by argument-dependent lookup, so it must stay outside the unnamed
// namespace below.
void PrintTo(ScriptClass script, std::ostream* out) {
  *out << script_class_name(script);
}

namespace {

TEST(ScriptClassOf, ClassifiesLettersByTheirBlock) {
  struct Case {
    char32_t character;
    std::optional<ScriptClass> expected;
  };
  // Other and nullopt are different answers: Lao is a letter without a class of its own, while a
  // digit or U+FFFD is no letter. The last row is one past the highest code point, U+10FFFF.
  const Case cases[] = {
      {U'a', ScriptClass::Latin},
      {U'Z', ScriptClass::Latin},
      {U'é', ScriptClass::Latin},
      {U'ẞ', ScriptClass::Latin},
      {U'ª', ScriptClass::Latin},  // the first non-ASCII letter, inside the Latin range
      {U'ʰ', ScriptClass::Other},  // a modifier letter past the Latin ranges
      {U'あ', ScriptClass::Kana},
      {U'ア', ScriptClass::Kana},
      {U'ｱ', ScriptClass::Kana},  // half-width katakana, before the Latin test
      {U'ㇰ', ScriptClass::Kana},
      {U'한', ScriptClass::Hangul},
      {U'ㄱ', ScriptClass::Hangul},
      {U'中', ScriptClass::Han},
      {U'\U00020001', ScriptClass::Han},
      {U'ж', ScriptClass::Cyrillic},
      {U'ع', ScriptClass::Arabic},
      {U'ﻻ', ScriptClass::Arabic},
      {U'ש', ScriptClass::Hebrew},
      {U'λ', ScriptClass::Greek},
      {U'ἀ', ScriptClass::Greek},
      {U'क', ScriptClass::Devanagari},
      {U'ก', ScriptClass::Thai},
      {U'ລ', ScriptClass::Other},  // Lao
      {U'ა', ScriptClass::Other},  // Georgian
      {U'1', std::nullopt},
      {U' ', std::nullopt},
      {U'.', std::nullopt},
      {U'。', std::nullopt},
      {U'ー', ScriptClass::Kana},  // the prolonged sound mark is alphabetic
      {U'\uFFFD', std::nullopt},
      {char32_t{0x110000}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(script_class_of(c.character), c.expected)
        << "U+" << std::hex << unsigned(c.character);
  }
}

TEST(ScriptClass, OrdinalsAreFixed) {
  EXPECT_EQ(static_cast<int>(ScriptClass::Latin), 0);
  EXPECT_EQ(static_cast<int>(ScriptClass::Kana), 2);
  EXPECT_EQ(static_cast<int>(ScriptClass::Devanagari), 9);
  EXPECT_EQ(static_cast<int>(ScriptClass::Other), 10);
}

TEST(DominantScript, PicksTheMostFrequentClass) {
  struct Case {
    const char* text;
    std::optional<ScriptClass> expected;
  };
  // "Later" means later in the text: four Latin and four Cyrillic letters give whichever class
  // comes second, and a fifth Latin letter decides for Latin. Kana overrides the count, so one カ
  // beats eight ideographs.
  const Case cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"12345 !?", std::nullopt},
      {"hello", ScriptClass::Latin},
      {"abcdжзий", ScriptClass::Cyrillic},  // a tie goes to the later class
      {"жзийabcd", ScriptClass::Latin},
      {"abcdeжзий", ScriptClass::Latin},
      {"中文中文中文中文カ", ScriptClass::Kana},  // any kana wins
      {"ab 中文字", ScriptClass::Han},
      {"Привет, world", ScriptClass::Cyrillic},
      {"\xff\xfe", std::nullopt},  // invalid UTF-8 has no letters
      {"a\xff"
       "b",
       ScriptClass::Latin},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dominant_script(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace quarn::core
