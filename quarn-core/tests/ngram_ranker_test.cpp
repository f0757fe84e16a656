#include "ngram_ranker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quarn::core::ngram {
namespace {

using Strings = std::vector<std::string>;

TEST(TextFingerprint, RanksBoundedNGramsByCountThenFirstAppearance) {
  // "_ab_ab_": "_" three times, every other n-gram twice, in order of first appearance.
  const Strings expected{"_", "_a", "_ab", "_ab_", "a", "ab", "ab_", "b", "b_"};
  EXPECT_EQ(text_fingerprint("ab ab", 400), expected);
  // Lower-cased; runs of white space and digits are one word break.
  EXPECT_EQ(text_fingerprint("  AB\t42 Ab\n", 400), expected);
  EXPECT_EQ(text_fingerprint("ab ab", 3), (Strings{"_", "_a", "_ab"}));
}

TEST(TextFingerprint, CountsCharactersNotBytesAndStopsAtFiveOrAWordEnd) {
  const Strings grams = text_fingerprint("Жуки", 400);
  auto has = [&](const std::string& gram) {
    return std::find(grams.begin(), grams.end(), gram) != grams.end();
  };
  EXPECT_TRUE(has("_жуки"));    // five characters, ten bytes
  EXPECT_FALSE(has("_жуки_"));  // six characters
  EXPECT_TRUE(has("жуки_"));
  EXPECT_TRUE(has("и_"));
  // An n-gram holds "_" only at its ends: none runs on into the next word.
  for (const std::string& gram : text_fingerprint("ab cd", 400)) {
    const std::size_t inner =
        gram.size() > 2 ? gram.substr(1, gram.size() - 2).find('_') : std::string::npos;
    EXPECT_EQ(inner, std::string::npos) << gram;
  }
}

TEST(Ranker, SumsRankDifferencesAndChargesMissingNGrams) {
  // The text "ab" ranks _ _a _ab _ab_ a ab ab_ b b_ (0 to 8).
  const std::string_view fingerprints[] = {
      "_ 20326\na\t5\nb\n",                                   // counts after the n-gram are ignored
      "x\ny\nz\n",                                            // nothing in common
      "_\nthis-line-is-far-too-long-to-be-an-ngram\na\nb\n",  // the long line is skipped
  };
  const Ranker ranker(fingerprints);
  ASSERT_EQ(ranker.size(), 3u);
  const std::vector<int> distances = ranker.distances("ab");
  // _: |0-0|, a: |1-4|, b: |2-7|, and six n-grams missing at 400 each.
  EXPECT_EQ(distances[0], 0 + 3 + 5 + 6 * kMaxOutOfPlace);
  EXPECT_EQ(distances[1], 9 * kMaxOutOfPlace);
  EXPECT_EQ(distances[2], distances[0]);
}

}  // namespace
}  // namespace quarn::core::ngram
