#include "cache.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn::lookup {
namespace {

core::LookupResult answer_for(std::string text) {
  core::LookupResult answer;
  answer.text = std::move(text);
  return answer;
}

std::string key_of(int number) {
  return "key-" + std::to_string(number);
}

TEST(AnswerCacheKeyTest, IsTheDigestOfTheFourValuesJoinedByUnitSeparators) {
  // printf 'bank\x1fby the bank\x1fen\x1fzh-Hans' | sha256sum
  EXPECT_EQ(answer_cache_key("bank", "by the bank", "en", "zh-Hans"),
            "0212ec83ab116695cc89cc1f915f11f06d2509e28aaee5bb933b30ba70617d7e");
  // printf 'a\x1f\x1fen\x1fzh' | sha256sum
  EXPECT_EQ(answer_cache_key("a", std::nullopt, "en", "zh"),
            "f47915b9fe0a25bd6d5cb184147faabb20f5d67466781b6a5b2ea2173d286b02");
  EXPECT_EQ(answer_cache_key("a", "", "en", "zh"), answer_cache_key("a", std::nullopt, "en", "zh"));
}

TEST(AnswerCacheKeyTest, DistinguishesWhatWasAsked) {
  const std::string base = answer_cache_key("bank", "by the bank", "en", "zh-Hans");
  struct Case {
    const char* name;
    std::string key;
  };
  const Case cases[] = {
      {"languages swapped", answer_cache_key("bank", "by the bank", "zh-Hans", "en")},
      {"last character of the text moved into the context",
       answer_cache_key("ban", "kby the bank", "en", "zh-Hans")},
      {"other target", answer_cache_key("bank", "by the bank", "en", "ja")},
      {"other context", answer_cache_key("bank", "by the river", "en", "zh-Hans")},
      {"no context", answer_cache_key("bank", std::nullopt, "en", "zh-Hans")},
  };
  for (const Case& c : cases) EXPECT_NE(c.key, base) << c.name;
}

TEST(AnswerCacheTest, GetGivesACopyAndMakesTheKeyMostRecent) {
  AnswerCache cache;
  cache.put("a", answer_for("first"));
  cache.put("b", answer_for("second"));
  std::optional<core::LookupResult> hit = cache.get("a");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->text, "first");
  hit->text = "changed by the caller";
  EXPECT_EQ(cache.get("a")->text, "first");
  EXPECT_EQ(cache.order(), (std::deque<std::string>{"b", "a"}));
}

TEST(AnswerCacheTest, MissLeavesTheOrderAlone) {
  AnswerCache cache;
  EXPECT_FALSE(cache.get("unknown"));
  cache.put("a", answer_for("first"));
  cache.put("b", answer_for("second"));
  EXPECT_FALSE(cache.get("unknown"));
  EXPECT_EQ(cache.order(), (std::deque<std::string>{"a", "b"}));
}

TEST(AnswerCacheTest, PutWithAnExistingKeyReplacesAndMakesItMostRecent) {
  AnswerCache cache;
  cache.put("a", answer_for("old"));
  cache.put("b", answer_for("other"));
  cache.put("a", answer_for("new"));
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.get("a")->text, "new");
  EXPECT_EQ(cache.order(), (std::deque<std::string>{"b", "a"}));
}

TEST(AnswerCacheTest, EvictsTheLeastRecentlyUsedBeyondTwoHundred) {
  struct Case {
    const char* name;
    bool touch_oldest_first;
    std::string evicted;
    std::string kept;
  };
  const Case cases[] = {
      {"plain eviction", false, key_of(0), key_of(1)},
      {"a hit on the oldest saves it", true, key_of(1), key_of(0)},
  };
  for (const Case& c : cases) {
    AnswerCache cache;
    for (int number = 0; number < 200; ++number) cache.put(key_of(number), answer_for("x"));
    ASSERT_EQ(cache.size(), 200u) << c.name;
    if (c.touch_oldest_first) {
      ASSERT_TRUE(cache.get(key_of(0))) << c.name;
    }
    cache.put(key_of(200), answer_for("newest"));
    EXPECT_EQ(cache.size(), 200u) << c.name;
    EXPECT_EQ(cache.order().size(), 200u) << c.name;
    EXPECT_FALSE(cache.get(c.evicted)) << c.name;
    EXPECT_TRUE(cache.get(c.kept)) << c.name;
    EXPECT_TRUE(cache.get(key_of(200))) << c.name;
  }
}

TEST(AnswerCacheTest, TouchAppendsAnUnknownKeyAndMovesAKnownOne) {
  AnswerCache cache;
  cache.put("a", answer_for("1"));
  cache.put("b", answer_for("2"));
  cache.touch("a");
  EXPECT_EQ(cache.order(), (std::deque<std::string>{"b", "a"}));
  cache.touch("c");
  EXPECT_EQ(cache.order(), (std::deque<std::string>{"b", "a", "c"}));
}

TEST(AnswerCacheTest, ClearEmptiesEntriesAndOrder) {
  AnswerCache cache;
  cache.put("a", answer_for("1"));
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_TRUE(cache.order().empty());
  EXPECT_FALSE(cache.get("a"));
}

}  // namespace
}  // namespace quarn::lookup
