#include "quarn/core/result.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "quarn/base/enum_words.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/text.hpp"

namespace quarn::core {
namespace {

// Leading phrases models put before a meaning, tried in this order.
constexpr std::string_view kTail = "(?:的(?:意思|用法|含义|含義)(?:是|指的是|指|为|為)?|意思是)?";
constexpr std::array<std::string_view, 8> kContextPrefixPatterns = {
    "^在(?:这|這)(?:个|個)?(?:句子|句话|句話|句|话|話)(?:中|里|裡)?{TAIL}[，,：:\\s]*",
    "^(?:这|這)(?:个|個)?(?:句子|句话|句話|句)(?:中|里|裡){TAIL}[，,：:\\s]*",
    "^在此(?:句|处|處)(?:中)?{TAIL}[，,：:\\s]*",
    "^(?:此处|此處|這裡|这里)[，,：:\\s]*",
    "^in this (?:sentence|context|case)[,:\\s]+",
    "^in the sentence[,:\\s]+",
    "^as used here[,:\\s]+",
    "^here[,:]\\s*",
};

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

[[noreturn]] void fatal(const char* message) {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

using CompiledPatterns = std::vector<std::unique_ptr<icu::RegexPattern>>;

CompiledPatterns compile_context_prefix_patterns() {
  CompiledPatterns compiled;
  for (std::string_view pattern : kContextPrefixPatterns) {
    std::string source = "(?i)" + replace_all(std::string(pattern), "{TAIL}", kTail);
    // \s is meant as Unicode White_Space; ICU's \s leaves some of it out.
    source = replace_all(std::move(source), "\\s", "\\p{White_Space}");
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    std::unique_ptr<icu::RegexPattern> regex(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), 0, where, status));
    if (U_FAILURE(status) || regex == nullptr) fatal("static regex");
    compiled.push_back(std::move(regex));
  }
  return compiled;
}

// Compiled once, on first use; RegexPattern is safe to share read-only.
const CompiledPatterns& context_prefix_patterns() {
  static const CompiledPatterns compiled = compile_context_prefix_patterns();
  return compiled;
}

// The UTF-16 length of the prefix the pattern matches at the start, or none.
std::optional<std::int32_t> prefix_match_length(const icu::RegexPattern& pattern,
                                                const icu::UnicodeString& units) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(units, status));
  if (U_FAILURE(status) || !matcher->lookingAt(status) || U_FAILURE(status)) {
    return std::nullopt;
  }
  std::int32_t end = matcher->end(status);
  if (U_FAILURE(status)) return std::nullopt;
  return end;
}

}  // namespace

std::string_view lookup_kind_word(LookupKind kind) {
  return ordinal_word(kind, kLookupKindWords);
}

std::optional<LookupKind> lookup_kind_from_word(std::string_view word) {
  return ordinal_of_word<LookupKind>(word, kLookupKindWords);
}

std::optional<std::size_t> WordEntry::field_index(std::string_view name) {
  for (std::size_t index = 0; index < kFieldCount; ++index) {
    if (kFieldNames[index] == name) return index;
  }
  return std::nullopt;
}

template <typename Entry>
auto* WordEntry::optional_field(Entry& entry, std::size_t index) {
  switch (index) {
    case 1:
      return &entry.lemma;
    case 2:
      return &entry.ipa;
    case 3:
      return &entry.pos;
    case 4:
      return &entry.sense_in_context;
    case 5:
      return &entry.general_meaning;
    case 6:
      return &entry.context_translation;
    case 7:
      return &entry.example;
    case 8:
      return &entry.example_translation;
    case 9:
      return &entry.register_;
    default:
      return static_cast<decltype(&entry.lemma)>(nullptr);  // the headword
  }
}

std::optional<std::string_view> WordEntry::field(std::size_t index) const {
  const std::optional<std::string>* slot = optional_field(*this, index);
  if (slot == nullptr) return std::string_view(headword);
  if (!slot->has_value()) return std::nullopt;
  return std::string_view(**slot);
}

void WordEntry::set_field(std::size_t index, std::string_view value) {
  std::string_view trimmed = text::trim(value);
  std::optional<std::string>* slot = optional_field(*this, index);
  if (slot == nullptr) {
    // The headword is a word of the notebook: no bidirectional controls.
    std::string cleaned = remove_bidi_controls(trimmed);
    if (!text::is_blank(cleaned)) headword = std::string(text::trim(cleaned));
    return;
  }
  std::optional<std::string>& target = *slot;
  if (trimmed.empty()) {
    target.reset();
  } else if (index == kSenseInContext || index == kGeneralMeaning) {
    target = strip_context_prefix(trimmed);
  } else {
    target = std::string(trimmed);
  }
}

namespace {

// Whether any context prefix pattern could match at the start of `text`: each
// begins with 在, 这, 這 or 此, or with a, h or i in either case. Only a, h and
// i themselves and their capitals fold to a, h or i alone, and the
// ideographs have no case, so any other ASCII character or CJK ideograph
// first rules every pattern out without running them.
bool may_start_context_prefix(std::string_view text) {
  char32_t scalar = text::decode_at(text, 0).scalar;
  if (scalar < 0x80) {
    char32_t lower = scalar | 0x20;  // only the capitals A, H and I fold onto a, h and i
    return lower == 'a' || lower == 'h' || lower == 'i';
  }
  bool ideograph = scalar >= 0x4E00 && scalar <= 0x9FFF;
  return !ideograph || scalar == U'在' || scalar == U'这' || scalar == U'這' || scalar == U'此';
}

}  // namespace

std::string strip_context_prefix(std::string_view text) {
  std::string_view trimmed = text::trim(text);
  if (!may_start_context_prefix(trimmed)) return std::string(trimmed);
  std::u16string utf16 = text::to_utf16(trimmed);
  // Read-only alias: no copy of the text's units.
  icu::UnicodeString units(false, utf16.data(), static_cast<std::int32_t>(utf16.size()));
  for (const auto& pattern : context_prefix_patterns()) {
    std::optional<std::int32_t> matched = prefix_match_length(*pattern, units);
    if (!matched) continue;
    std::size_t cut = text::byte_offset_of_utf16(trimmed, static_cast<std::size_t>(*matched));
    std::string_view rest = text::trim(trimmed.substr(cut));
    return std::string(rest.empty() ? trimmed : rest);
  }
  return std::string(trimmed);
}

}  // namespace quarn::core
