#include "quarn/core/language.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "quarn/base/utf8.hpp"
#include "quarn/core/text.hpp"

namespace quarn::core {
namespace {

constexpr std::array<AnswerLanguage, 14> kAnswerLanguages{{
    {"zh-Hans", "中文（简体）", "Simplified Chinese"},
    {"zh-Hant", "中文（繁體）", "Traditional Chinese"},
    {"en", "English", "English"},
    {"ja", "日本語", "Japanese"},
    {"ko", "한국어", "Korean"},
    {"es", "Español", "Spanish"},
    {"fr", "Français", "French"},
    {"de", "Deutsch", "German"},
    {"pt", "Português", "Portuguese"},
    {"it", "Italiano", "Italian"},
    {"ru", "Русский", "Russian"},
    {"ar", "العربية", "Arabic"},
    {"vi", "Tiếng Việt", "Vietnamese"},
    {"th", "ไทย", "Thai"},
}};

using Pair = std::pair<std::string_view, std::string_view>;

// English names of languages outside the answer table, by primary subtag.
constexpr std::array<Pair, 20> kFurtherEnglishNames{{
    {"nl", "Dutch"},  {"pl", "Polish"},    {"uk", "Ukrainian"}, {"sv", "Swedish"},
    {"da", "Danish"}, {"nb", "Norwegian"}, {"fi", "Finnish"},   {"tr", "Turkish"},
    {"el", "Greek"},  {"he", "Hebrew"},    {"hi", "Hindi"},     {"id", "Indonesian"},
    {"cs", "Czech"},  {"hu", "Hungarian"}, {"ro", "Romanian"},  {"fa", "Persian"},
    {"ms", "Malay"},  {"bg", "Bulgarian"}, {"ca", "Catalan"},   {"la", "Latin"},
}};

// The preferred voice locale of a primary subtag.
constexpr std::array<Pair, 28> kSpeechLocales{{
    {"en", "en-US"}, {"ja", "ja-JP"}, {"ko", "ko-KR"}, {"es", "es-ES"}, {"fr", "fr-FR"},
    {"de", "de-DE"}, {"pt", "pt-BR"}, {"it", "it-IT"}, {"ru", "ru-RU"}, {"ar", "ar-SA"},
    {"vi", "vi-VN"}, {"th", "th-TH"}, {"nl", "nl-NL"}, {"sv", "sv-SE"}, {"da", "da-DK"},
    {"nb", "nb-NO"}, {"no", "nb-NO"}, {"fi", "fi-FI"}, {"pl", "pl-PL"}, {"tr", "tr-TR"},
    {"id", "id-ID"}, {"hi", "hi-IN"}, {"he", "he-IL"}, {"el", "el-GR"}, {"cs", "cs-CZ"},
    {"hu", "hu-HU"}, {"ro", "ro-RO"}, {"uk", "uk-UA"},
}};

template <std::size_t N>
std::optional<std::string_view> lookup(const std::array<Pair, N>& table, std::string_view key) {
  for (const auto& [from, to] : table) {
    if (from == key) return to;
  }
  return std::nullopt;
}

const AnswerLanguage& answer_row(std::string_view code) {
  for (const AnswerLanguage& row : kAnswerLanguages) {
    if (row.code == code) return row;
  }
  return kAnswerLanguages[0];
}

std::string_view primary_part(std::string_view tag) {
  return tag.substr(0, std::min(tag.find('-'), tag.find('_')));
}

}  // namespace

std::span<const AnswerLanguage> answer_languages() {
  return kAnswerLanguages;
}

std::string primary_subtag(std::string_view tag) {
  return lowercase(primary_part(tag));
}

std::optional<AnswerLanguage> find_answer_language(std::string_view tag) {
  for (const AnswerLanguage& row : kAnswerLanguages) {
    if (text::ascii_equal_ignore_case(row.code, tag)) return row;
  }
  const std::string lower = lowercase(tag);
  if (lower.starts_with("zh")) {
    const bool traditional =
        lower.find("hant") != std::string::npos || lower.ends_with("-tw") || lower.ends_with("-hk");
    return answer_row(traditional ? "zh-Hant" : "zh-Hans");
  }
  const std::string primary = primary_subtag(tag);
  for (const AnswerLanguage& row : kAnswerLanguages) {
    if (primary_subtag(row.code) == primary) return row;
  }
  return std::nullopt;
}

std::string language_english_name(std::string_view tag) {
  if (auto row = find_answer_language(tag)) return std::string(row->english_name);
  if (auto name = lookup(kFurtherEnglishNames, primary_subtag(tag))) return std::string(*name);
  return std::string(tag);
}

std::string language_native_name(std::string_view tag) {
  if (auto row = find_answer_language(tag)) return std::string(row->name);
  return std::string(tag);
}

std::string direction_code(std::string_view tag) {
  const std::string primary = primary_subtag(tag);
  if (primary == "zh") return "中文";
  if (primary == "ja") return "日本語";
  if (primary == "ko") return "한국어";
  return text::ascii_uppercase(primary);
}

std::string direction_label(std::string_view source, std::string_view target) {
  return direction_code(source) + " → " + direction_code(target);
}

bool same_language(std::string_view a, std::string_view b) {
  return primary_subtag(a) == primary_subtag(b);
}

std::optional<std::string> flip_target_language(std::string_view current_target,
                                                std::string_view answer_language,
                                                std::string_view second_answer_language) {
  // A blank second language would flip the panel to no language at all.
  if (text::is_blank(second_answer_language)) return std::nullopt;
  if (same_language(answer_language, second_answer_language)) return std::nullopt;
  if (same_language(current_target, answer_language)) return std::string(second_answer_language);
  return std::string(answer_language);
}

std::string second_language_copy(std::string_view answer_language,
                                 std::string_view second_answer_language) {
  if (same_language(answer_language, second_answer_language)) {
    return "Same as the answer language — the ⇄ chip on the panel is hidden until this differs";
  }
  return "Used when the text you point at is already in " + language_native_name(answer_language) +
         ". The ⇄ chip on the panel switches any entry between the two";
}

std::string speech_locale_for(std::string_view tag) {
  const std::string lower = lowercase(tag);
  if (lower == "zh" || lower == "zh-cn" || lower == "zh-sg" || lower == "zh-hans") return "zh-CN";
  if (lower == "zh-tw" || lower == "zh-hk" || lower == "zh-hant") return "zh-TW";
  if (tag.find('-') != std::string_view::npos) return std::string(tag);
  if (auto locale = lookup(kSpeechLocales, lower)) return std::string(*locale);
  return std::string(tag);
}

std::optional<VoiceInfo> pick_voice(std::span<const VoiceInfo> voices, std::string_view tag) {
  const std::string locale = lowercase(speech_locale_for(tag));
  const std::string primary = locale.substr(0, locale.find('-'));
  auto best_of = [&](auto&& matches) -> const VoiceInfo* {
    const VoiceInfo* best = nullptr;
    for (const VoiceInfo& voice : voices) {
      if (voice.skip || !matches(lowercase(voice.language))) continue;
      if (best == nullptr || voice.score > best->score) best = &voice;
    }
    return best;
  };
  const VoiceInfo* chosen =
      best_of([&](const std::string& language) { return language == locale; });
  if (chosen == nullptr) {
    chosen = best_of([&](const std::string& language) {
      return language.substr(0, language.find('-')) == primary;
    });
  }
  if (chosen == nullptr) return std::nullopt;
  return *chosen;
}

std::vector<std::string> distinct_primary_tags(std::span<const std::string> tags) {
  std::vector<std::string> result;
  for (const std::string& tag : tags) {
    std::string primary = primary_subtag(text::trim(tag));
    if (primary.empty()) continue;
    if (std::find(result.begin(), result.end(), primary) == result.end()) {
      result.push_back(std::move(primary));
    }
  }
  return result;
}

std::vector<std::string> detection_languages(std::span<const std::string> reading_languages,
                                             std::string_view answer_language,
                                             std::string_view second_answer_language) {
  std::vector<std::string> languages(reading_languages.begin(), reading_languages.end());
  languages.emplace_back(answer_language);
  languages.emplace_back(second_answer_language);
  return languages;
}

std::vector<std::string> resolve_reading_languages(std::span<const std::string> reading_languages,
                                                   std::span<const std::string> system_languages,
                                                   std::string_view answer_language) {
  std::vector<std::string> chosen;
  for (const std::string& tag : reading_languages) {
    if (!text::is_blank(tag)) chosen.push_back(tag);
  }
  if (chosen.empty()) {
    chosen.assign(system_languages.begin(), system_languages.end());
    chosen.emplace_back(answer_language);
  }
  return distinct_primary_tags(chosen);
}

bool language_in_list(std::optional<std::string_view> tag,
                      std::span<const std::string> primary_subtags) {
  if (!tag || tag->empty()) return false;
  const std::string primary = primary_subtag(*tag);
  return std::find(primary_subtags.begin(), primary_subtags.end(), primary) !=
         primary_subtags.end();
}

}  // namespace quarn::core
