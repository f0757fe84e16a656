#pragma once
// Lookup results to record in tests.

#include <string>

#include "quarn/core/result.hpp"

namespace quarn::store::testing {

// A word answer with a sense in context.
inline core::LookupResult word_result(std::string text, std::string sense = "a meaning") {
  core::LookupResult result;
  result.text = text;
  result.kind = core::LookupKind::word;
  result.source_language = "en";
  result.target_language = "de";
  result.word = core::WordEntry{};
  result.word->headword = std::move(text);
  result.word->sense_in_context = std::move(sense);
  result.provider = "Quarn";
  result.created_at = 1'700'000'000'000;
  return result;
}

// A sentence answer with a translation and no key terms.
inline core::LookupResult sentence_result(std::string text, std::string translation) {
  core::LookupResult result;
  result.text = std::move(text);
  result.kind = core::LookupKind::sentence;
  result.source_language = "en";
  result.target_language = "de";
  result.sentence = core::SentenceEntry{std::move(translation), {}};
  result.provider = "Quarn";
  result.created_at = 5;
  return result;
}

}  // namespace quarn::store::testing
