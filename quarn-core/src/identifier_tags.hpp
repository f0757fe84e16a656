#pragma once
// The tag of each identifier language, in the order of IdentifierLanguage:
// the library's tag lookups and the build-time word tables
// (tools/word_table_build.cpp) read the same table.

#include <array>
#include <string_view>

#include "quarn/core/detect_tables.hpp"

namespace quarn::core {

inline constexpr std::array<std::string_view, kIdentifierLanguageCount> kIdentifierTags{
    "eo", "en", "ru", "zh-Hans", "es", "pt", "it", "bn", "fr", "de", "uk", "ka", "ar", "hi",
    "ja", "he", "yi", "pl",      "am", "jv", "ko", "nb", "da", "sv", "fi", "tr", "nl", "hu",
    "cs", "el", "bg", "be",      "mr", "kn", "ro", "sl", "hr", "sr", "mk", "lt", "lv", "et",
    "ta", "vi", "ur", "th",      "gu", "uz", "pa", "az", "id", "te", "fa", "ml", "or", "my",
    "ne", "si", "km", "tk",      "ak", "zu", "sn", "af", "la", "sk", "ca", "tl", "hy"};

}  // namespace quarn::core
