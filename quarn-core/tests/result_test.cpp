#include "quarn/core/result.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quarn::core {
namespace {

using namespace std::string_literals;

TEST(LookupKind, WordsRoundTripAndOnlyExactLowerCaseWordsRead) {
  for (LookupKind kind :
       {LookupKind::word, LookupKind::phrase, LookupKind::sentence, LookupKind::paragraph}) {
    EXPECT_EQ(lookup_kind_from_word(lookup_kind_word(kind)), kind);
  }
  EXPECT_EQ(lookup_kind_word(LookupKind::paragraph), "paragraph");
  EXPECT_EQ(static_cast<int>(LookupKind::sentence), 2);
  for (std::string_view other : {"Word", "PHRASE", "", " word", "words"}) {
    EXPECT_EQ(lookup_kind_from_word(other), std::nullopt) << other;
  }
}

TEST(WordEntry, FieldIndexMatchesNamesExactly) {
  const std::pair<std::string_view, std::optional<std::size_t>> cases[] = {
      {"headword", 0},
      {"ipa", 2},
      {"senseInContext", 4},
      {"generalMeaning", 5},
      {"exampleTranslation", 8},
      {"register", 9},
      {"Headword", std::nullopt},
      {"sense_in_context", std::nullopt},
      {"", std::nullopt},
      {"ipa ", std::nullopt},
  };
  for (const auto& [name, index] : cases) EXPECT_EQ(WordEntry::field_index(name), index) << name;
  for (std::size_t index = 0; index < WordEntry::kFieldCount; ++index) {
    EXPECT_EQ(WordEntry::field_index(WordEntry::kFieldNames[index]), index);
  }
}

TEST(WordEntry, EveryIndexAddressesItsOwnField) {
  WordEntry entry;
  for (std::size_t index = 0; index < WordEntry::kFieldCount; ++index) {
    entry.set_field(index, "value " + std::to_string(index));
  }
  for (std::size_t index = 0; index < WordEntry::kFieldCount; ++index) {
    EXPECT_EQ(entry.field(index), "value " + std::to_string(index)) << index;
  }
  EXPECT_EQ(entry.headword, "value 0");
  EXPECT_EQ(entry.pos, "value 3");
  EXPECT_EQ(entry.register_, "value 9");
}

TEST(WordEntry, IndicesAboveNineAddressTheHeadword) {
  WordEntry entry{.headword = "run"};
  EXPECT_EQ(entry.field(10), "run");
  EXPECT_EQ(entry.field(12), "run");
  EXPECT_EQ(entry.field(static_cast<std::size_t>(-1)), "run");
  entry.set_field(12, "  sprint ");
  EXPECT_EQ(entry.headword, "sprint");
  EXPECT_EQ(entry, (WordEntry{.headword = "sprint"}));
}

TEST(WordEntry, SetFieldTrimsAndEmptyValuesClearOptionalFieldsButNotTheHeadword) {
  WordEntry entry{.headword = "run"};
  entry.set_field(0, "   ");
  EXPECT_EQ(entry.headword, "run");
  entry.set_field(0, "\u3000\t");  // ideographic space is white space too
  EXPECT_EQ(entry.headword, "run");

  entry.set_field(3, "  noun \n");
  EXPECT_EQ(entry.pos, "noun");
  entry.set_field(3, "");
  EXPECT_EQ(entry.pos, std::nullopt);
  EXPECT_EQ(entry.field(3), std::nullopt);
  entry.set_field(7, "example");
  entry.set_field(7, " \u00A0 ");
  EXPECT_EQ(entry.example, std::nullopt);
}

TEST(WordEntry, TheHeadwordLosesBidirectionalControls) {
  WordEntry entry{.headword = "run"};
  entry.set_field(0, " \u202Etext\u202C ");
  EXPECT_EQ(entry.headword, "text");
  entry.set_field(0, "\u2067 \u2069");  // nothing of a word in it
  EXPECT_EQ(entry.headword, "text");
  entry.set_field(7, "\u202Ean example\u202C");  // other fields keep the text they are given
  EXPECT_EQ(entry.example, "\u202Ean example\u202C");
}

TEST(WordEntry, OnlyTheTwoMeaningsLoseAContextPrefix) {
  WordEntry entry{.headword = "bank"};
  entry.set_field(4, "  In this sentence, the side of a river");
  entry.set_field(5, "在这个句子中的意思是：河岸");
  entry.set_field(6, "In this sentence, he sat on the bank.");
  entry.set_field(1, "here: bank");
  EXPECT_EQ(entry.sense_in_context, "the side of a river");
  EXPECT_EQ(entry.general_meaning, "河岸");
  EXPECT_EQ(entry.context_translation, "In this sentence, he sat on the bank.");
  EXPECT_EQ(entry.lemma, "here: bank");
}

TEST(WordEntry, InvalidUtf8IsStoredWithoutCrashing) {
  WordEntry entry;
  entry.set_field(4, "in this case, \xFF\xFE");
  EXPECT_EQ(entry.sense_in_context, "\xFF\xFE");
  entry.set_field(0, "\xC3");
  EXPECT_EQ(entry.headword, "\xC3");
}

TEST(LookupResult, CopiesAreIndependent) {
  LookupResult original{.text = "run",
                        .kind = LookupKind::word,
                        .source_language = "en",
                        .target_language = "zh-Hans",
                        .context_sentence = "We run home.",
                        .word = WordEntry{.headword = "run"},
                        .provider = "quarn",
                        .created_at = 1'700'000'000'000};
  LookupResult copy = original;
  copy.word->set_field(4, "to move fast");
  copy.explanation = "more";
  EXPECT_EQ(original.word->sense_in_context, std::nullopt);
  EXPECT_EQ(original.explanation, std::nullopt);
  EXPECT_NE(copy, original);
}

TEST(StripContextPrefix, RemovesTheFirstMatchingPhrase) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"In this context, it means a bank.", "it means a bank."},
      {"  in this case: a container ", "a container"},
      {"IN THE SENTENCE: bright", "bright"},
      {"As used here, quickly", "quickly"},
      {"here, a place", "a place"},
      {"Here:swift", "swift"},
      {"在这个句子中的意思是：河岸", "河岸"},
      {"在這個句子裡的意思是，河岸", "河岸"},
      {"这句话中的意思是 银行", "银行"},
      {"这句话中指的是 银行", "指的是 银行"},  // {TAIL} starts with 的 or 意思是
      {"在此处为：某地", "为：某地"},  // {TAIL} only follows 在此句/处 with 的 or 意思是
      {"在此处的含义为：某地", "某地"},
      {"此处，快速地", "快速地"},
      {"这里 快速地", "快速地"},
      {"in this sentence\u3000bright", "bright"},  // any Unicode white space
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(strip_context_prefix(input), expected) << input;
  }
}

TEST(StripContextPrefix, LeavesTextAloneWhenNothingMatchesOrNothingWouldRemain) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"here", "here"},            // pattern 8 needs a comma or colon
      {"here:", "here:"},          // nothing would be left
      {"hereafter", "hereafter"},  // not a prefix phrase
      {"in this sentence", "in this sentence"},
      {"In this sentence,   ", "In this sentence,"},
      {"  a plain meaning \n", "a plain meaning"},
      {"the sense here, now", "the sense here, now"},
      {"", ""},
      {" \t ", ""},
      {"在这个句子中", "在这个句子中"},
      {"\xFF in this case, x", "\xFF in this case, x"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(strip_context_prefix(input), expected) << input;
  }
}

TEST(StripContextPrefix, KeepsInvalidUtf8AfterThePrefixByteForByte) {
  EXPECT_EQ(strip_context_prefix("here: \xC3(\xFF"), "\xC3(\xFF");
  EXPECT_EQ(strip_context_prefix("在此句中\xE2\x82"), "\xE2\x82");
}

TEST(StripContextPrefix, HandlesAMegabyteOfText) {
  const std::string body(1 << 20, 'a');
  EXPECT_EQ(strip_context_prefix("Here: " + body), body);
  EXPECT_EQ(strip_context_prefix(body + " "), body);
}

TEST(StripContextPrefix, SafeToCallFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (std::size_t index = 0; index < results.size(); ++index) {
    threads.emplace_back([&results, index] {
      for (int round = 0; round < 50; ++round) {
        results[index] = strip_context_prefix("In this sentence, fast");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, "fast");
}

}  // namespace
}  // namespace quarn::core
