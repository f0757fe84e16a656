/*
 * Checks how a word is matched to the languages whose dictionaries know it. A client hands each
 * question to its own thread, which first tries the dictionaries with made-up probe words, trusts
 * one per language, and then asks the trusted ones. Answers are cached by trimmed word, and idle
 * dictionaries are dropped while the knowledge of which to trust is kept. The fake counts checks,
 * creations and live checkers, and the tests use those counts to tell a cached answer from a fresh
 * one.
 */
#include "quarn/media/spelling.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/base/log.hpp"
#include "quarn/base/testing/eventually.hpp"
#include "quarn/base/testing/send_pause.hpp"
#include "quarn/media/fake/spelling.hpp"

namespace quarn::media {
namespace {

using fake::FakeDictionaries;
using fake::FakeDictionary;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using Languages = std::vector<std::string>;

// Long enough never to be reached by a healthy thread, even under sanitizers.
constexpr SpellOptions kPatient{std::chrono::seconds(30)};

TEST(SpellClient, TextsThatAreNoSingleWordGetNoHintWithoutAskingADictionary) {
  auto dictionaries = FakeDictionaries::create({{"en-US", {"a", "ice"}, true}});
  auto client = spawn_spell_thread(dictionaries, kPatient);
  for (const char* text : {"", "   ", "a", "\u00E9", " x ", "ice cream", "ice\u00A0cream"}) {
    EXPECT_THAT(client->languages_for_word(text), IsEmpty()) << text;
  }
  // Zero includes the probe words, so the dictionaries are not tried out until a real word is
  // asked.
  EXPECT_EQ(dictionaries->total_checks(), 0);
}

TEST(SpellClient, TrustsTheFirstDictionaryOfEachLanguageThatRejectsTheProbes) {
  // Languages are told by the primary subtag, with either - or _ after it. en-US rejects the
  // probes and so speaks for English alone. nl_NL fails on its third probe, which moves the trust
  // to nl-BE. Answers follow the order of this list, so Haus gives en and then de.
  auto dictionaries = FakeDictionaries::create({
      {"en-US", {"colour", "Haus"}},
      {"en-GB", {"colour"}},
      {"de-DE", {"Haus"}},
      {"fr-FR", {"maison"}, true},        // calls every probe word correct
      {"nl_NL", {"huis", "blorftnimp"}},  // calls the third probe word correct
      {"nl-BE", {"huis"}},                // so the next Dutch dictionary is probed
  });
  auto client = spawn_spell_thread(dictionaries, kPatient);
  EXPECT_THAT(client->languages_for_word("colour"), ElementsAre("en"));
  EXPECT_THAT(client->languages_for_word("Haus"), ElementsAre("en", "de"));
  EXPECT_THAT(client->languages_for_word("maison"), IsEmpty());
  EXPECT_THAT(client->languages_for_word("huis"), ElementsAre("nl"));
  EXPECT_EQ(dictionaries->creations("en-GB"), 0) << "a second English dictionary was probed";
  EXPECT_EQ(dictionaries->checks("fr-FR"), 1) << "probing goes on after a probe word was known";
  EXPECT_EQ(dictionaries->checks("nl_NL"), 3) << "an untrusted dictionary was asked about words";
}

TEST(SpellClient, ADictionaryWhoseCheckerCannotBeMadeIsNotTrusted) {
  auto dictionaries = FakeDictionaries::create({
      {"en-US", {"colour"}, false, true},
      {"en-GB", {"colour"}},
  });
  auto client = spawn_spell_thread(dictionaries, kPatient);
  EXPECT_THAT(client->languages_for_word("colour"), ElementsAre("en"));
  // Three probe words and then colour itself: the replacement is tried out like any other
  // dictionary before it is trusted.
  EXPECT_EQ(dictionaries->checks("en-GB"), 3 + 1) << "en-GB stands in for the broken en-US";
}

TEST(SpellClient, CachesTrimmedWordsCaseSensitivelyAndEmptiesTheCacheAt500) {
  auto dictionaries = FakeDictionaries::create({{"en-US", {"hello", "Hello"}}});
  auto client = spawn_spell_thread(dictionaries, kPatient);
  EXPECT_THAT(client->languages_for_word(" hello\n"), ElementsAre("en"));
  // The count is 4 here: three probe words and one check of hello. With a single dictionary, each
  // new word after this costs exactly one check.
  const int after_first = dictionaries->total_checks();
  EXPECT_THAT(client->languages_for_word("hello"), ElementsAre("en"));
  EXPECT_EQ(dictionaries->total_checks(), after_first) << "the trimmed word was not cached";
  EXPECT_THAT(client->languages_for_word("Hello"), ElementsAre("en"));
  EXPECT_EQ(dictionaries->total_checks(), after_first + 1);

  // 498 more words fill the cache to 500; the next new word empties it.
  for (int i = 0; i < 498; ++i) client->languages_for_word("word" + std::to_string(i));
  const int full = dictionaries->total_checks();
  client->languages_for_word("hello");
  EXPECT_EQ(dictionaries->total_checks(), full) << "still cached at 500 words";
  client->languages_for_word("overflow");
  client->languages_for_word("overflow");
  client->languages_for_word("hello");
  // The first overflow empties the cache and costs one check, the second is answered from the
  // cache, and hello has to be checked again, which makes two.
  EXPECT_EQ(dictionaries->total_checks(), full + 2) << "the cache was not emptied whole";
}

using quarn::testing::eventually;

TEST(SpellClient, ReleasesTheDictionariesWhenUnaskedAndLoadsThemAgainForANewWord) {
  auto dictionaries =
      FakeDictionaries::create({{"en-US", {"colour", "flavour"}}, {"de-DE", {"Haus"}}});
  SpellOptions options = kPatient;
  // Only the idle limit is short. The wait for an answer stays at 30 seconds, so a slow machine
  // cannot turn a missed answer into an empty hint.
  options.idle_limit = std::chrono::milliseconds(20);
  auto client = spawn_spell_thread(dictionaries, options);
  log::Capture log;
  EXPECT_THAT(client->languages_for_word("colour"), ElementsAre("en"));
  ASSERT_TRUE(eventually([&] { return dictionaries->live_checkers() == 0; }));
  EXPECT_TRUE(eventually([&] {
    return std::ranges::any_of(log.lines(), [](const std::string& line) {
      return line.ends_with(" INFO released the spelling dictionaries unused for a while");
    });
  }));

  // A cached word needs no dictionary; a new one loads only the checkers
  // of the trusted dictionaries, without calibrating them again.
  const int checks_before = dictionaries->total_checks();
  EXPECT_THAT(client->languages_for_word("colour"), ElementsAre("en"));
  EXPECT_EQ(dictionaries->live_checkers(), 0);
  EXPECT_THAT(client->languages_for_word("flavour"), ElementsAre("en"));
  // One check of flavour in each of the two dictionaries. Trying them out again would have added
  // three probe words apiece.
  EXPECT_EQ(dictionaries->total_checks(), checks_before + 2);
  EXPECT_EQ(dictionaries->creations("en-US"), 2);
  EXPECT_EQ(dictionaries->creations("de-DE"), 2);
}

TEST(SpellClient, AnswersEachOfSeveralCallersAtOnce) {
  auto dictionaries =
      FakeDictionaries::create({{"en-US", {"colour"}}, {"de-DE", {"Haus", "Kind"}}});
  auto client = spawn_spell_thread(dictionaries, kPatient);
  std::vector<std::future<Languages>> answers;
  for (int i = 0; i < 8; ++i) {
    answers.push_back(std::async(std::launch::async, [&client, i] {
      return client->languages_for_word(i % 2 == 0 ? "colour" : "Kind");
    }));
  }
  for (int i = 0; i < 8; ++i) {
    // Neighbouring callers ask different words, so an answer delivered to the wrong caller would
    // show up as the wrong language.
    EXPECT_EQ(answers[i].get(), (i % 2 == 0 ? Languages{"en"} : Languages{"de"}));
  }
}

TEST(SpellClient, ASlowAnswerIsGivenUpAfterTheWaitAndTheThreadGoesOn) {
  auto dictionaries = FakeDictionaries::create({{"en-US", {"colour", "other"}}});
  auto client = spawn_spell_thread(dictionaries, {std::chrono::milliseconds(20)});
  dictionaries->gate.close();
  log::Capture log;
  EXPECT_THAT(client->languages_for_word("colour"), IsEmpty());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], HasSubstr(" WARN the spell checker did not answer in time"));
  dictionaries->gate.open();
  // The stuck request finishes on the thread; later questions are answered.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // An attempt may itself run out of time while the stuck request is finishing, so an empty
    // answer is retried. Each wait is limited to 20 milliseconds, which bounds the loop.
    if (!client->languages_for_word("other").empty()) break;
  }
  EXPECT_THAT(client->languages_for_word("other"), ElementsAre("en"));
}

TEST(SpellClient, ReleasingTheClientWaitsForACallerStillInsideItsSend) {
  auto dictionaries = FakeDictionaries::create({{"en-US", {"colour"}}});
  auto client = spawn_spell_thread(dictionaries, kPatient);
  Languages answer;
  quarn::testing::SendPause pause;
  // The raw pointer is taken before the client is reset on another thread. answer is written by
  // this thread and may be read only after the join.
  std::thread caller([&answer, raw = client.get()] { answer = raw->languages_for_word("colour"); });
  pause.wait_until_held();
  // Resetting here and not on the test's own thread leaves that thread free to let the caller go;
  // otherwise the two would wait for each other.
  auto release = std::async(std::launch::async, [&] { client.reset(); });
  EXPECT_TRUE(quarn::testing::still_waiting(release)) << "released under a caller";
  pause.let_go();
  release.get();
  caller.join();
  EXPECT_THAT(answer, ElementsAre("en"));
}

TEST(SpellClient, WithoutDictionariesEveryQuestionGetsNoHintAtOnce) {
  // Capturing begins before the client is made, because the warning may be logged as soon as its
  // thread starts.
  log::Capture log;
  auto client = spawn_spell_thread(
      FakeDictionaries::failing(OsError(os_codes::kFail, "no dictionaries")), kPatient);
  EXPECT_THAT(client->languages_for_word("colour"), IsEmpty());
  EXPECT_THAT(client->languages_for_word("colour"), IsEmpty());
  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines[0], HasSubstr(" WARN spell checking unavailable: no spell checker factory "
                                  "error=no dictionaries (0x80004005)"));
  // With a wait of 30 seconds, a question left unanswered would log a timeout. Its absence shows
  // that both empty answers came without waiting.
  for (const auto& line : lines) EXPECT_THAT(line, ::testing::Not(HasSubstr("in time")));
}

}  // namespace
}  // namespace quarn::media
