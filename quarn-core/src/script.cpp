#include "quarn/core/script.hpp"

#include <array>

#include <unicode/uchar.h>

#include "quarn/base/utf8.hpp"

namespace quarn::core {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

template <std::size_t N>
constexpr bool in_ranges(char32_t c, const std::array<Range, N>& ranges) {
  for (const Range& range : ranges) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

constexpr std::array<Range, 3> kKana{{{0x3040, 0x30FF}, {0x31F0, 0x31FF}, {0xFF66, 0xFF9F}}};
constexpr std::array<Range, 3> kHangul{{{0x1100, 0x11FF}, {0x3130, 0x318F}, {0xAC00, 0xD7AF}}};
constexpr std::array<Range, 4> kHan{
    {{0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF}, {0x20000, 0x2FA1F}}};
constexpr std::array<Range, 1> kCyrillic{{{0x0400, 0x052F}}};
constexpr std::array<Range, 5> kArabic{
    {{0x0600, 0x06FF}, {0x0750, 0x077F}, {0x08A0, 0x08FF}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}}};
constexpr std::array<Range, 2> kHebrew{{{0x0590, 0x05FF}, {0xFB1D, 0xFB4F}}};
constexpr std::array<Range, 2> kGreek{{{0x0370, 0x03FF}, {0x1F00, 0x1FFF}}};
constexpr std::array<Range, 1> kDevanagari{{{0x0900, 0x097F}}};
constexpr std::array<Range, 1> kThai{{{0x0E00, 0x0E7F}}};
constexpr std::array<Range, 2> kLatin{{{0x0041, 0x024F}, {0x1E00, 0x1EFF}}};

bool is_ascii_letter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

}  // namespace

std::string_view script_class_name(ScriptClass script) {
  static constexpr std::array<std::string_view, kScriptClassCount> kNames{
      "Latin",  "Han",   "Kana", "Hangul",     "Cyrillic", "Arabic",
      "Hebrew", "Greek", "Thai", "Devanagari", "Other"};
  return kNames[static_cast<std::size_t>(script)];
}

bool is_letter(char32_t c) {
  if (is_ascii_letter(c)) return true;
  return c >= 0xAA && c <= 0x10FFFF &&
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

std::optional<ScriptClass> script_class_of(char32_t c) {
  if (!is_letter(c)) return std::nullopt;
  // The order matters where ranges overlap (U+FF66.. is kana, U+0041.. Latin).
  if (in_ranges(c, kKana)) return ScriptClass::Kana;
  if (in_ranges(c, kHangul)) return ScriptClass::Hangul;
  if (in_ranges(c, kHan)) return ScriptClass::Han;
  if (in_ranges(c, kCyrillic)) return ScriptClass::Cyrillic;
  if (in_ranges(c, kArabic)) return ScriptClass::Arabic;
  if (in_ranges(c, kHebrew)) return ScriptClass::Hebrew;
  if (in_ranges(c, kGreek)) return ScriptClass::Greek;
  if (in_ranges(c, kDevanagari)) return ScriptClass::Devanagari;
  if (in_ranges(c, kThai)) return ScriptClass::Thai;
  if (in_ranges(c, kLatin)) return ScriptClass::Latin;
  return ScriptClass::Other;
}

std::optional<ScriptClass> dominant_script(std::string_view text) {
  std::array<std::size_t, kScriptClassCount> counts{};
  // Classes in the order of their first letter in the text.
  std::array<ScriptClass, kScriptClassCount> order{};
  int seen = 0;
  text::for_each_scalar(text, [&](char32_t c, std::size_t, std::size_t) {
    std::optional<ScriptClass> script = script_class_of(c);
    if (!script) return;
    std::size_t index = static_cast<std::size_t>(*script);
    if (counts[index]++ == 0) order[seen++] = *script;
  });
  if (seen == 0) return std::nullopt;
  if (counts[static_cast<std::size_t>(ScriptClass::Kana)] > 0) return ScriptClass::Kana;
  ScriptClass best = order[0];
  for (int i = 1; i < seen; ++i) {
    // ">=": on a tie the class that appeared later wins.
    if (counts[static_cast<std::size_t>(order[i])] >= counts[static_cast<std::size_t>(best)]) {
      best = order[i];
    }
  }
  return best;
}

std::vector<LetterRun> letter_runs(std::string_view text) {
  std::vector<LetterRun> runs;
  bool in_word = false;
  bool cased = false;  // the run's first letter with case has been seen
  text::for_each_scalar(text, [&](char32_t c, std::size_t offset, std::size_t length) {
    if (!is_letter(c)) {
      in_word = false;
      return;
    }
    if (!in_word) {
      runs.push_back({offset, offset, false});
      cased = false;
    }
    in_word = true;
    runs.back().end = offset + length;
    const auto scalar = static_cast<UChar32>(c);
    if (!cased && u_hasBinaryProperty(scalar, UCHAR_CASED)) {
      cased = true;
      runs.back().capitalised = u_isupper(scalar) || u_istitle(scalar);
    }
  });
  return runs;
}

}  // namespace quarn::core
