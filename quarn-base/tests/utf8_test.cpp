#include "quarn/base/utf8.hpp"

#include <gtest/gtest.h>

namespace quarn::text {
namespace {

struct LossyCase {
  std::string input;
  std::string expected;
};

TEST(Utf8, LossyDecodingReplacesEachMaximalIllFormedSubpart) {
  const std::string fffd = "\xEF\xBF\xBD";
  const LossyCase cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\x80", fffd},                                   // lone continuation
      {"a\xC3", "a" + fffd},                            // truncated at the end
      {"\xE2\x82z", fffd + "z"},                        // truncated 3-byte form is one U+FFFD
      {"\xC0\xAF", fffd + fffd},                        // overlong lead is never valid
      {"\xED\xA0\x80", fffd + fffd + fffd},             // encoded surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},         // emoji stays
      {"\xF0\x9F\x98", fffd},
      {"\xFF\xFE", fffd + fffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_lossy(c.input), c.expected) << c.input;
    EXPECT_TRUE(is_valid_utf8(decode_lossy(c.input)));
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << c.input;
  }
}

TEST(Utf8, CountsScalarsAndUtf16Units) {
  EXPECT_EQ(count_scalars(""), 0u);
  EXPECT_EQ(count_scalars("h\xC3\xA9llo"), 5u);
  EXPECT_EQ(count_scalars("\xF0\x9F\x98\x80"), 1u);
  EXPECT_EQ(count_utf16_units("\xF0\x9F\x98\x80"), 2u);
  EXPECT_EQ(count_utf16_units("a\xE4\xB8\xADz"), 3u);
  EXPECT_EQ(count_scalars("\xE2\x82"), 1u);  // one replacement
}

TEST(Utf8, FirstScalarsCutsOnlyBetweenCharacters) {
  const std::pair<std::size_t, std::string_view> cases[] = {
      {0, ""},
      {1, "h"},
      {2, "h\xC3\xA9"},
      {3, "h\xC3\xA9\xF0\x9F\x98\x80"},
      {4, "h\xC3\xA9\xF0\x9F\x98\x80\xE2\x82"},  // an invalid subpart counts as one
      {9, "h\xC3\xA9\xF0\x9F\x98\x80\xE2\x82z"},
  };
  for (const auto& [count, expected] : cases) {
    EXPECT_EQ(first_scalars("h\xC3\xA9\xF0\x9F\x98\x80\xE2\x82z", count), expected) << count;
  }
}

TEST(Utf8, ConvertsBetweenByteAndUtf16Offsets) {
  const std::string text =
      "a\xF0\x9F\x98\x80"
      "b\xC3\xA9";  // a😀bé
  // bytes: a=0, emoji=1..4, b=5, é=6..7, end=8; utf16: a=0, emoji=1..2, b=3, é=4, end=5
  EXPECT_EQ(utf16_offset_of_byte(text, 0), 0u);
  EXPECT_EQ(utf16_offset_of_byte(text, 1), 1u);
  EXPECT_EQ(utf16_offset_of_byte(text, 3), 1u);  // inside the emoji: its start
  EXPECT_EQ(utf16_offset_of_byte(text, 5), 3u);
  EXPECT_EQ(utf16_offset_of_byte(text, 8), 5u);
  EXPECT_EQ(utf16_offset_of_byte(text, 99), 5u);

  EXPECT_EQ(byte_offset_of_utf16(text, 0), 0u);
  EXPECT_EQ(byte_offset_of_utf16(text, 1), 1u);
  EXPECT_EQ(byte_offset_of_utf16(text, 2), 1u);  // between the surrogate halves
  EXPECT_EQ(byte_offset_of_utf16(text, 3), 5u);
  EXPECT_EQ(byte_offset_of_utf16(text, 4), 6u);
  EXPECT_EQ(byte_offset_of_utf16(text, 5), 8u);
  EXPECT_EQ(byte_offset_of_utf16(text, 50), 8u);
}

TEST(Utf8, CharBoundariesAreFoundInsideCharactersAndInvalidBytes) {
  const std::string text = "x\xE4\xB8\xAD\x80y";  // x 中 <bad> y
  EXPECT_TRUE(is_char_boundary(text, 1));
  EXPECT_FALSE(is_char_boundary(text, 2));
  EXPECT_EQ(floor_char_boundary(text, 3), 1u);
  EXPECT_EQ(ceil_char_boundary(text, 2), 4u);
  EXPECT_TRUE(is_char_boundary(text, 4));  // the stray byte is its own unit
  EXPECT_TRUE(is_char_boundary(text, 5));
  EXPECT_EQ(floor_char_boundary(text, 100), text.size());
}

TEST(Utf8, Utf16RoundTripAndUnpairedSurrogates) {
  const std::string text = "\xE4\xB8\xAD\xF0\x9F\x98\x80!";
  EXPECT_EQ(from_utf16(to_utf16(text)), text);
  const std::u16string lone = {u'a', char16_t(0xD800), u'b', char16_t(0xDC00)};
  EXPECT_EQ(from_utf16(lone),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim("  \t\n word \xE2\x80\x83"), "word");                      // EM SPACE
  EXPECT_EQ(trim("\xE3\x80\x80\xE4\xB8\xAD\xE3\x80\x80"), "\xE4\xB8\xAD");  // ideographic space
  EXPECT_EQ(trim("\xC2\xA0x\xC2\xA0"), "x");          // no-break space is White_Space
  EXPECT_EQ(trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is not
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim(" \n "), "");
  EXPECT_EQ(trim(" \x80 "), "\x80");
  EXPECT_TRUE(is_blank("\t \xE2\x80\xA8"));
  EXPECT_FALSE(is_blank(" a"));
}

TEST(Utf8, AsciiCaseFoldingLeavesOtherBytesAlone) {
  EXPECT_EQ(ascii_lowercase("HeLLo \xC3\x89"), "hello \xC3\x89");
  EXPECT_EQ(ascii_uppercase("abc\xC3\xA9"), "ABC\xC3\xA9");
  EXPECT_TRUE(ascii_equal_ignore_case("Bearer", "bEARER"));
  EXPECT_FALSE(ascii_equal_ignore_case("\xC3\x89", "\xC3\xA9"));
  EXPECT_TRUE(ascii_starts_with_ignore_case("HTTPS://x", "https://"));
}

}  // namespace
}  // namespace quarn::text
