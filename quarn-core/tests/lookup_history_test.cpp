#include "quarn/core/lookup_history.hpp"

#include <gtest/gtest.h>

namespace quarn::core {
namespace {

TEST(UsableAnswer, NeedsAMeaningOrANonBlankTranslation) {
  struct Case {
    const char* name;
    LookupResult answer;
    bool usable;
  };
  const Case cases[] = {
      {"nothing", {}, false},
      {"word with sense", {.word = WordEntry{.sense_in_context = "s"}}, true},
      {"word with general meaning", {.word = WordEntry{.general_meaning = "g"}}, true},
      {"word with an empty general meaning", {.word = WordEntry{.general_meaning = ""}}, true},
      {"word with only a part of speech", {.word = WordEntry{.pos = "noun"}}, false},
      {"blank translation", {.sentence = SentenceEntry{" \u3000\n", {}}}, false},
      {"translation", {.sentence = SentenceEntry{"t", {}}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_usable_answer(c.answer), c.usable) << c.name;
}

}  // namespace
}  // namespace quarn::core
