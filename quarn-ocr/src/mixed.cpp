/*
 * Picks which installed recognizer languages to try on a picture and judges whether the text of a
 * later pass is worth taking. ocr_languages_for_scripts ranks the installed tags by the script in
 * question and the caller's own languages, and plan_ocr_passes walks that ranking for up to two
 * languages that can add a script the first pass lacks. The remaining checks compare finished
 * texts: stretched tokens, letters of the expected script, agreement of the Latin letters.
 * Language comparisons go through parse_language_tag, so tags differing in case, separator or
 * region still meet. The tables are constant, and no call leaves state behind for the next.
 */
#include "quarn/ocr/mixed.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "chars.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn::ocr {
namespace {

// One row of the table. A tag may stand in several rows: "ja" is listed under both Han and Kana,
// while Serbian is split by its script subtag. The views point at string literals, so they stay
// valid for the whole run.
struct ScriptLanguages {
  ScriptClass script;
  std::vector<std::string_view> tags;
};

// The recognizer languages of each script class, in class order (Other has
// none).
const std::vector<ScriptLanguages>& recognizer_languages() {
  // Built once, on the first call, and constant from then on, so references into it may be kept.
  // The order matters twice: scripts_of_ocr_language reports scripts in row order, and
  // ocr_languages_for_scripts adds languages in the order of a row's tags.
  static const std::vector<ScriptLanguages> table = {
      {ScriptClass::Latin,
       {"en", "es", "fr", "de", "it",      "pt", "nl", "sv", "da", "nb", "fi", "pl", "cs",
        "sk", "sl", "hr", "bs", "sr-Latn", "hu", "ro", "tr", "ca", "vi", "id", "ms"}},
      {ScriptClass::Han, {"zh-Hans", "zh-Hant", "ja"}},
      {ScriptClass::Kana, {"ja"}},
      {ScriptClass::Hangul, {"ko"}},
      {ScriptClass::Cyrillic, {"ru", "uk", "bg", "sr-Cyrl"}},
      {ScriptClass::Arabic, {"ar", "fa", "ur"}},
      {ScriptClass::Hebrew, {"he"}},
      {ScriptClass::Greek, {"el"}},
      {ScriptClass::Thai, {"th"}},
      {ScriptClass::Devanagari, {"hi"}},
  };
  return table;
}

const std::vector<std::string_view>& tags_of_script(ScriptClass script) {
  // The function returns a reference, so the empty answer for a class without a row must outlive
  // the call too.
  static const std::vector<std::string_view> none;
  for (const ScriptLanguages& entry : recognizer_languages()) {
    if (entry.script == script) return entry.tags;
  }
  return none;
}

// The script a later pass in this language must add letters of; none for
// Latin-script languages and Thai, whose passes are never judged better.
std::optional<ScriptClass> script_of_pass_language(std::string_view primary) {
  // This map is not the recognizer table turned around: each language has one script here.
  // Japanese needs Kana, so a Japanese pass that brings only Han letters does not count as adding
  // its script. Only the primary subtag is looked up, and it must already be in lower case.
  static const std::pair<std::string_view, ScriptClass> map[] = {
      {"zh", ScriptClass::Han},        {"yue", ScriptClass::Han},
      {"ja", ScriptClass::Kana},       {"ko", ScriptClass::Hangul},
      {"ar", ScriptClass::Arabic},     {"fa", ScriptClass::Arabic},
      {"ur", ScriptClass::Arabic},     {"he", ScriptClass::Hebrew},
      {"iw", ScriptClass::Hebrew},     {"ru", ScriptClass::Cyrillic},
      {"uk", ScriptClass::Cyrillic},   {"bg", ScriptClass::Cyrillic},
      {"sr", ScriptClass::Cyrillic},   {"mk", ScriptClass::Cyrillic},
      {"be", ScriptClass::Cyrillic},   {"el", ScriptClass::Greek},
      {"hi", ScriptClass::Devanagari}, {"mr", ScriptClass::Devanagari},
      {"ne", ScriptClass::Devanagari},
  };
  for (const auto& [language, script] : map) {
    if (language == primary) return script;
  }
  return std::nullopt;
}

bool is_separator(char c) {
  return c == '-' || c == '_';
}

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The result is a view into the caller's text. A tag without a separator is returned whole, and
// one that begins with a separator gives an empty view.
std::string_view primary_subtag(std::string_view tag) {
  const auto end = std::find_if(tag.begin(), tag.end(), is_separator);
  return tag.substr(0, static_cast<std::size_t>(end - tag.begin()));
}

// At the top of each round start stands on a separator. For "zh-Hant-TW" it is 2, then 7, which
// yields "hant" and "tw". Doubled or trailing separators give empty subtags, which the callers'
// length checks pass over.
std::vector<std::string> later_subtags(std::string_view tag) {
  std::vector<std::string> subtags;
  std::size_t start = primary_subtag(tag).size();
  while (start < tag.size()) {
    ++start;  // past the separator
    std::size_t end = start;
    while (end < tag.size() && !is_separator(tag[end])) ++end;
    subtags.push_back(text::ascii_lowercase(tag.substr(start, end - start)));
    start = end;
  }
  return subtags;
}

// Expects subtags already in lower case and answers in lower case, because the result is compared
// with script subtags that parse_language_tag also lowered.
std::optional<std::string> chinese_script_of_region(const std::vector<std::string>& subtags) {
  for (const std::string& subtag : subtags) {
    if (subtag.size() != 2) continue;
    if (subtag == "cn" || subtag == "sg" || subtag == "my") return "hans";
    if (subtag == "tw" || subtag == "hk" || subtag == "mo") return "hant";
    // The first two-letter subtag is taken as the region and settles the matter. An unlisted one
    // ends the search instead of letting a later subtag decide.
    return std::nullopt;
  }
  return std::nullopt;
}

// The installed languages, parsed once, collected into a list without two
// entries of the same key.
class LanguageList {
 public:
  // Fills installed_ completely before anything is added to out_. That order must stay: out_ holds
  // pointers into installed_, and a later push_back could move the entries.
  explicit LanguageList(std::span<const std::string> installed) {
    for (const std::string& tag : installed) {
      const std::string_view trimmed = text::trim(tag);
      // Parsing uses the trimmed tag, but the entry keeps the untrimmed text, so texts() returns
      // the tag just as the caller listed it. Blank tags are dropped.
      if (!trimmed.empty()) installed_.push_back({parse_language_tag(trimmed), tag});
    }
  }

  // Appends the installed entries that match the tag.
  void add_matching(std::string_view tag) { add_matching(parse_language_tag(tag)); }

  // Every installed entry, matched by its parsed (trimmed) tag: the raw text
  // may come with padding that would not parse.
  void add_all_installed() {
    // An entry matches its own tag, so no key is left out. Those already in the list keep their
    // earlier, better place, and only the rest go to the end.
    for (const Entry& entry : installed_) add_matching(entry.parsed);
  }

 private:
  void add_matching(const ParsedTag& wanted) {
    for (const Entry& entry : installed_) {
      if (!entry.parsed.matches(wanted)) continue;
      // Matching is looser than sameness: "zh" matches both "zh-Hans" and "zh-Hant", and both are
      // added. Equality of the parsed tags decides duplicates, so of "en-US" and "en-GB", which
      // both parse to "en" without a script, the first installed one stays.
      const bool known = std::any_of(out_.begin(), out_.end(),
                                     [&](const Entry* e) { return e->parsed == entry.parsed; });
      if (!known) out_.push_back(&entry);
    }
  }

 public:
  std::vector<std::string> texts() const {
    std::vector<std::string> texts;
    texts.reserve(out_.size());
    for (const Entry* entry : out_) texts.push_back(entry->text);
    return texts;
  }

 private:
  struct Entry {
    ParsedTag parsed;
    std::string text;
  };
  std::vector<Entry> installed_;
  // In order of preference. The pointers refer to this object's installed_, so a copied list would
  // still point into the one it was copied from.
  std::vector<const Entry*> out_;
};

bool contains_letter_of_right_to_left_or_unspaced_script(std::string_view line) {
  bool found = false;
  text::for_each_scalar(line, [&](char32_t c, std::size_t, std::size_t) {
    // The visit goes on to the end of the line, so once a letter is found the remaining characters
    // are passed over here.
    if (found) return;
    const auto script = core::script_class_of(c);
    if (!script) return;
    switch (*script) {
      case ScriptClass::Han:
      case ScriptClass::Kana:
      case ScriptClass::Hangul:
      case ScriptClass::Arabic:
      case ScriptClass::Hebrew:
      case ScriptClass::Thai:
        found = true;
        break;
      default:
        break;
    }
  });
  return found;
}

bool has_alphanumeric(std::string_view text) {
  return chars::first_alphanumeric(text).has_value();
}

// Compares the width per character of each token with the line's median. With widths of 10, 10 and
// 19 the median is 10 and the limit 18, so the third token counts as stretched. Below three tokens
// the test could not succeed: of two widths the median taken here is the larger, and neither can
// reach 1.8 times that.
bool line_has_stretched_token(const OcrTextLine& line) {
  if (line.tokens.size() < 3) return false;
  if (contains_letter_of_right_to_left_or_unspaced_script(line.text)) return false;
  std::vector<double> widths;
  widths.reserve(line.tokens.size());
  for (const OcrToken& token : line.tokens) {
    // An empty token counts as one character, which keeps the division below from dividing by
    // zero.
    const auto count = std::max<std::size_t>(text::count_scalars(token.text), 1);
    widths.push_back(token.rect.width / static_cast<double>(count));
  }
  std::vector<double> sorted = widths;
  std::sort(sorted.begin(), sorted.end(), total_order_less);
  const double median = sorted[sorted.size() / 2];
  // Without a positive median the limit would be zero or less, and ordinary widths would all pass
  // it.
  if (median <= 0.0) return false;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    // Tokens without a letter or digit, such as a long dash, may be wide without meaning anything,
    // so they still shape the median but cannot trigger the result.
    if (widths[i] >= 1.8 * median && has_alphanumeric(line.tokens[i].text)) return true;
  }
  return false;
}

// Edit distance over bytes, with two rows instead of the full matrix. At the start of round i,
// previous[j] is the distance between the first i - 1 bytes of a and the first j bytes of b. The
// time grows with the product of the two lengths.
std::size_t levenshtein(std::string_view a, std::string_view b) {
  std::vector<std::size_t> previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    std::swap(previous, current);
  }
  // The swap has put the finished row into previous. For an empty a this is still the starting
  // row, which gives b.size().
  return previous[b.size()];
}

// One minus the edit distance over the longer length, so the result lies between 0 and 1. "hello"
// and "help" are 2 edits apart, giving 1 - 2/5 = 0.6. Two empty texts are settled first because
// they would divide zero by zero.
double similarity(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  const double distance = static_cast<double>(levenshtein(a, b));
  return 1.0 - distance / static_cast<double>(std::max(a.size(), b.size()));
}

std::size_t count_letters(std::string_view text) {
  std::size_t count = 0;
  text::for_each_scalar(text, [&](char32_t c, std::size_t, std::size_t) {
    if (chars::is_letter(c)) ++count;
  });
  return count;
}

}  // namespace

// A tag without a script matches any script of its language. The relation therefore does not carry
// over: "zh" matches "zh-hans" and "zh-hant", which do not match each other. Do not use it where
// equality is needed.
bool ParsedTag::matches(const ParsedTag& other) const {
  if (language != other.language) return false;
  return !script || !other.script || *script == *other.script;
}

// Everything stored is lower case. "sr-Latn-RS" gives "sr" with "latn", "zh_TW" gives "zh" with
// "hant", and "en-US" gives "en" with no script.
ParsedTag parse_language_tag(std::string_view tag) {
  ParsedTag parsed;
  parsed.language = text::ascii_lowercase(primary_subtag(tag));
  const std::vector<std::string> subtags = later_subtags(tag);
  for (const std::string& subtag : subtags) {
    if (subtag.size() == 4 && std::all_of(subtag.begin(), subtag.end(), is_ascii_alpha)) {
      parsed.script = subtag;
      return parsed;
    }
  }
  // Reached only when no four-letter script subtag was found, so a written script wins over the
  // region: "zh-Hans-HK" stays "hans".
  if (parsed.language == "zh") parsed.script = chinese_script_of_region(subtags);
  return parsed;
}

// Because a missing script matches any, plain "sr" belongs to both Latin and Cyrillic, while
// "sr-Latn" belongs to Latin alone.
bool ocr_tag_in_script(const ParsedTag& tag, ScriptClass script) {
  const auto& tags = tags_of_script(script);
  return std::any_of(tags.begin(), tags.end(), [&](std::string_view entry) {
    return parse_language_tag(entry).matches(tag);
  });
}

// Gives Han and Kana for "ja", and an empty list for a language the table does not know, such as
// "mk". Callers must treat empty as unknown.
std::vector<ScriptClass> scripts_of_ocr_language(std::string_view tag) {
  const ParsedTag parsed = parse_language_tag(tag);
  std::vector<ScriptClass> scripts;
  for (const ScriptLanguages& entry : recognizer_languages()) {
    if (ocr_tag_in_script(parsed, entry.script)) scripts.push_back(entry.script);
  }
  return scripts;
}

// Ranks the installed languages in stages, and the first stage to add a language fixes its place.
// With en, ru and uk installed, en and uk as reading languages and Cyrillic as the script, uk
// comes first as a reading language of that script, ru follows from the table, and en comes last.
std::vector<std::string> ocr_languages_for_scripts(std::span<const std::string> installed,
                                                   std::span<const std::string> reading,
                                                   std::span<const std::string> answers,
                                                   std::optional<ScriptClass> script) {
  LanguageList list(installed);
  // Reading languages go before answer languages at every stage. The views borrow the callers'
  // strings, which outlive this call.
  std::vector<std::string_view> wanted(reading.begin(), reading.end());
  wanted.insert(wanted.end(), answers.begin(), answers.end());
  if (script) {
    for (std::string_view tag : wanted) {
      if (ocr_tag_in_script(parse_language_tag(tag), *script)) list.add_matching(tag);
    }
    for (std::string_view tag : tags_of_script(*script)) list.add_matching(tag);
  }
  for (std::string_view tag : wanted) list.add_matching(tag);
  list.add_all_installed();
  return list.texts();
}

// Drops candidates that match the first language and those whose scripts it already covers. After
// "zh-Hans", "ja" is kept because it adds Kana; after "ja", "zh-Hans" is skipped because Han is
// covered.
std::vector<std::string> plan_ocr_passes(std::span<const std::string> installed,
                                         std::span<const std::string> reading,
                                         std::span<const std::string> answers,
                                         std::optional<ScriptClass> script,
                                         std::string_view first) {
  const ParsedTag first_tag = parse_language_tag(first);
  const std::vector<ScriptClass> first_scripts = scripts_of_ocr_language(first);
  std::vector<std::string> passes;
  for (std::string& candidate : ocr_languages_for_scripts(installed, reading, answers, script)) {
    if (parse_language_tag(candidate).matches(first_tag)) continue;
    const std::vector<ScriptClass> scripts = scripts_of_ocr_language(candidate);
    // The emptiness check matters because all_of is true for an empty list: a language the table
    // does not know would otherwise be dropped as adding nothing.
    const bool adds_no_script =
        !scripts.empty() && std::all_of(scripts.begin(), scripts.end(), [&](ScriptClass s) {
          return std::find(first_scripts.begin(), first_scripts.end(), s) != first_scripts.end();
        });
    if (adds_no_script) continue;
    passes.push_back(std::move(candidate));
    if (passes.size() == 2) break;
  }
  return passes;
}

// Stops at the first line with a stretched token; the result tells only whether there is one, not
// how many.
bool count_stretched_tokens(std::span<const OcrTextLine> lines) {
  return std::any_of(lines.begin(), lines.end(), line_has_stretched_token);
}

// Accepts the candidate when it holds a letter of the pass's script and its ASCII letters agree
// with the current text. "Hello wrld" against "Hello world" followed by Cyrillic compares
// "hellowrld" with "helloworld": one edit in ten gives 0.9, above 0.75. If neither text has ASCII
// letters the similarity is 1; if only one has them it is 0 and the pass is refused.
bool evaluate_script_pass(std::string_view current, std::string_view candidate,
                          std::string_view tag) {
  const std::string primary = text::ascii_lowercase(primary_subtag(tag));
  if (primary.empty()) return false;
  const auto script = script_of_pass_language(primary);
  if (!script || candidate.empty()) return false;
  bool adds_script = false;
  text::for_each_scalar(candidate, [&](char32_t c, std::size_t, std::size_t) {
    // Both sides are optionals. The script is known to be set here, so a character without a class
    // cannot compare equal to it.
    adds_script = adds_script || core::script_class_of(c) == script;
  });
  if (!adds_script) return false;
  return similarity(ascii_letters(current), ascii_letters(candidate)) >= 0.75;
}

// Characters without a script class, which digits or signs may be, do not count either way.
// Exactly half is enough, so 3 of 6 passes. A text with no classed character gives false, as does
// a language without a known script.
bool mostly_in_script_of(std::string_view text, std::string_view tag) {
  const std::vector<ScriptClass> scripts = scripts_of_ocr_language(tag);
  std::size_t letters = 0;
  std::size_t in_script = 0;
  text::for_each_scalar(text, [&](char32_t c, std::size_t, std::size_t) {
    const auto of = core::script_class_of(c);
    if (!of) return;
    ++letters;
    if (std::find(scripts.begin(), scripts.end(), *of) != scripts.end()) ++in_script;
  });
  return letters > 0 && 2 * in_script >= letters;
}

// A tie gives false, so the current text stays unless the candidate has strictly more letters.
bool has_more_letters(std::string_view current, std::string_view candidate) {
  return count_letters(candidate) > count_letters(current);
}

std::string ascii_letters(std::string_view text) {
  std::string letters;
  for (char c : text) {
    // Setting bit 0x20 lowers an ASCII letter: 'A' is 0x41 and becomes 0x61. Going byte by byte is
    // fine for UTF-8, since the bytes of longer characters are all 0x80 or above and fail the
    // test.
    if (is_ascii_alpha(c)) letters += static_cast<char>(c | 0x20);
  }
  return letters;
}

}  // namespace quarn::ocr
