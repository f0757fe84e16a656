// Floors for the default identifier on snippets of the tuning declaration,
// and for detection on the tuning everyday texts (tests/data/langid):
// deterministic, and quick enough for every run.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "langid_corpus.hpp"
#include "quarn/core/detect.hpp"
#include "quarn/core/identifier.hpp"
#include "quarn/core/language.hpp"

namespace quarn::core {
namespace {

struct Tally {
  int right = 0;
  int total = 0;
  double share() const { return total == 0 ? 0.0 : static_cast<double>(right) / total; }
};

// Per tag, how often the identifier names the language in snippets of 5 to 8 words.
std::map<std::string, Tally> accuracy_by_tag() {
  const std::vector<langid::CorpusText> texts =
      langid::load_corpus(langid::corpus_dir() / "udhr-tuning.tsv");
  std::map<std::string, Tally> by_tag;
  const LanguageIdentifier& identifier = default_language_identifier();
  for (const langid::Snippet& snippet : langid::cut_snippets(texts, 8, 6)) {
    if (snippet.words < 5) continue;
    const auto answer = identifier.identify(snippet.text, std::nullopt);
    Tally& tally = by_tag[snippet.tag];
    tally.right += answer && same_language(identifier_language_tag(answer->language), snippet.tag);
    ++tally.total;
  }
  return by_tag;
}

TEST(IdentifierAccuracy, HoldsOnTheTuningDeclaration) {
  const std::map<std::string, Tally> by_tag = accuracy_by_tag();
  ASSERT_FALSE(by_tag.empty()) << "no corpus at " << langid::corpus_dir();
  Tally all;
  for (const auto& [tag, tally] : by_tag) {
    all.right += tally.right;
    all.total += tally.total;
  }
  EXPECT_GE(all.share(), 0.9);
  // The languages only one engine can name, which the combination once lost.
  for (const char* tag : {"eo", "la", "tk", "ak", "zu", "sn", "jv", "te"}) {
    ASSERT_TRUE(by_tag.count(tag)) << tag;
    EXPECT_GE(by_tag.at(tag).share(), 0.75)
        << tag << ": " << by_tag.at(tag).right << " of " << by_tag.at(tag).total;
  }
}

// Single everyday words are where an outsider language or the compact
// detector's guess for unknown words most easily wins; a reader of the
// text's language (and English) gets more of them right.
TEST(DetectionAccuracy, HoldsOnTheTuningEverydayTexts) {
  const std::vector<langid::Snippet> texts = langid::load_everyday("tuning");
  ASSERT_FALSE(texts.empty()) << "no corpus at " << langid::corpus_dir();
  Tally all;
  Tally single;
  Tally read_all;
  Tally read_single;
  for (const langid::Snippet& text : texts) {
    const bool right = same_language(detect_language(text.text).value_or("-"), text.tag);
    const std::vector<std::string> reader{text.tag, "en"};
    const bool read_right =
        same_language(detect_language(text.text, reader).value_or("-"), text.tag);
    all.right += right;
    read_all.right += read_right;
    ++all.total;
    ++read_all.total;
    if (text.words == 1) {
      single.right += right;
      read_single.right += read_right;
      ++single.total;
      ++read_single.total;
    }
  }
  EXPECT_GE(all.share(), 0.81) << all.right << " of " << all.total;
  EXPECT_GE(single.share(), 0.73) << single.right << " of " << single.total;
  EXPECT_GE(read_all.share(), 0.91) << read_all.right << " of " << read_all.total;
  EXPECT_GE(read_single.share(), 0.885) << read_single.right << " of " << read_single.total;
}

}  // namespace
}  // namespace quarn::core
