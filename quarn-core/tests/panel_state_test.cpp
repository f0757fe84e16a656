#include "quarn/core/panel_state.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarn::core {
namespace {

using Update = LookupUpdate;

PanelState word_panel(std::optional<std::string_view> context = std::nullopt) {
  return PanelState(7, "bank", context, "zh-Hans", "en");
}

Update field(std::size_t index, std::string value) {
  return {Update::Field{std::move(value), index}};
}

LookupResult word_lookup(std::string headword, std::string sense) {
  LookupResult result;
  result.text = headword;
  result.word = WordEntry{.headword = std::move(headword), .sense_in_context = std::move(sense)};
  return result;
}

// The context's language is detected as the lookup detects it: leaning
// towards the languages the user reads and is answered in.
TEST(PanelStateNew, DetectsTheContextWithTheUsersLanguages) {
  const char* context = "yuan character, in hong kong and taiwan";
  const PanelState reader(1, "yuan", context, "de", "en", {"en"});
  EXPECT_EQ(reader.reading_languages, (std::vector<std::string>{"en"}));
  EXPECT_EQ(reader.context_language, "en");
  // The answer languages count too.
  EXPECT_EQ(PanelState(1, "yuan", context, "en", "de").context_language, "en");
  EXPECT_NE(PanelState(1, "yuan", context, "ja", "ja").context_language, "en");
}

TEST(PanelStateNew, CleansTheCaptureAndStartsLoading) {
  PanelState state(42, "  state-\nment  ", "The bank  raised\r\nits rates.", "zh-Hans", "en");
  EXPECT_EQ(state.text, "statement");
  EXPECT_EQ(state.context, "The bank raised its rates.");
  EXPECT_EQ(state.context_language, "en");
  EXPECT_EQ(state.kind, LookupKind::word);
  EXPECT_EQ(state.word, WordEntry{.headword = "statement"});
  EXPECT_EQ(state.source_language, "en");
  EXPECT_EQ(state.target_language, "zh-Hans");
  EXPECT_EQ(state.answer_language, "zh-Hans");
  EXPECT_EQ(state.second_answer_language, "en");
  EXPECT_EQ(state.save_hotkey_label, "Ctrl+Alt+S");
  EXPECT_EQ(state.lookup_id, 42u);
  EXPECT_TRUE(state.loading);
  EXPECT_TRUE(state.signed_in);
  EXPECT_FALSE(state.requesting || state.pinned || state.saved || state.show_original ||
               state.sentence_translation_requested);
  EXPECT_EQ(state.explain, ExplainThread{});
  EXPECT_FALSE(state.result || state.error || state.toast);
}

TEST(PanelStateNew, TheWordLosesBidirectionalControlsAndTheContextKeepsThem) {
  PanelState state(1, "\u202Etext\u202C", "read \u202Etext\u202C here", "zh-Hans", "en");
  EXPECT_EQ(state.text, "text");
  EXPECT_EQ(state.word.headword, "text");
  EXPECT_EQ(state.context, "read \u202Etext\u202C here");
}

TEST(PanelStateNew, ContextThatCleansToNothingIsNoContext) {
  for (std::optional<std::string_view> context :
       {std::optional<std::string_view>{}, std::optional<std::string_view>{" \r\n\t "},
        std::optional<std::string_view>{""}}) {
    PanelState state = word_panel(context);
    EXPECT_FALSE(state.context.has_value());
    EXPECT_FALSE(state.context_language.has_value());
  }
}

TEST(PanelStateNew, ClassifiesTheText) {
  EXPECT_EQ(PanelState(1, "take off", {}, "en", "zh-Hans").kind, LookupKind::phrase);
  EXPECT_EQ(PanelState(1, "It rained all day.", {}, "en", "zh-Hans").kind, LookupKind::sentence);
  EXPECT_EQ(PanelState(1, "One.\n\nTwo.", {}, "en", "zh-Hans").kind, LookupKind::paragraph);
}

TEST(PanelStateUpdate, StreamedWordFieldsAndStartedFacts) {
  PanelState state(1, "take off", {}, "zh-Hans", "en");
  ASSERT_EQ(state.kind, LookupKind::phrase);
  state.apply_update({Update::Started{"fr", "de", LookupKind::sentence}});
  EXPECT_EQ(state.kind, LookupKind::sentence);
  EXPECT_EQ(state.source_language, "fr");
  EXPECT_EQ(state.target_language, "de");

  state.apply_update(field(2, "  /teɪk ɒf/ "));
  state.apply_update(field(WordEntry::kSenseInContext, "In this sentence, to leave the ground"));
  state.apply_update(field(3, "verb"));
  state.apply_update(field(3, "  "));  // an empty value clears the field
  state.apply_update({Update::Requesting{}});
  EXPECT_EQ(state.word.ipa, "/teɪk ɒf/");
  EXPECT_EQ(state.word.sense_in_context, "to leave the ground");
  EXPECT_FALSE(state.word.pos.has_value());
  EXPECT_TRUE(state.requesting);
  EXPECT_TRUE(state.loading);
}

TEST(PanelStateUpdate, TranslationPiecesAndKeyTermsAccumulateUnchanged) {
  PanelState state(1, "It rained all day.", {}, "zh-Hans", "en");
  for (std::string_view piece : {"下了", " 一整天", "的雨。\n"}) {
    state.apply_update({Update::TranslationDelta{std::string(piece)}});
  }
  state.apply_update({Update::KeyTerm{"rain", "下雨"}});
  state.apply_update({Update::KeyTerm{"all day", "整天"}});
  EXPECT_EQ(state.translation, "下了 一整天的雨。\n");
  EXPECT_EQ(state.key_terms, (std::vector<KeyTerm>{{"rain", "下雨"}, {"all day", "整天"}}));
}

TEST(PanelStateUpdate, DoneKeepsWhatTheResultDoesNotCarry) {
  PanelState word_state = word_panel();
  word_state.apply_update(field(WordEntry::kGeneralMeaning, "a financial institution"));
  LookupResult without_word;
  without_word.text = "bank";
  word_state.apply_update({Update::Done{without_word}});
  EXPECT_EQ(word_state.word.general_meaning, "a financial institution");
  EXPECT_EQ(word_state.result, without_word);
  EXPECT_FALSE(word_state.loading);

  PanelState replaced = word_panel();
  replaced.apply_update(field(WordEntry::kGeneralMeaning, "streamed"));
  const LookupResult with_word = word_lookup("Bank", "the side of a river");
  replaced.apply_update({Update::Done{with_word}});
  EXPECT_EQ(replaced.word, *with_word.word);

  PanelState sentence(1, "It rained.", {}, "zh-Hans", "en");
  sentence.apply_update({Update::TranslationDelta{"下雨"}});
  sentence.apply_update({Update::KeyTerm{"x", "y"}});
  LookupResult with_sentence;
  with_sentence.sentence = SentenceEntry{"下雨了。", {{"rain", "雨"}}};
  sentence.apply_update({Update::Done{with_sentence}});
  EXPECT_EQ(sentence.translation, "下雨了。");
  EXPECT_EQ(sentence.key_terms, with_sentence.sentence->key_terms);
}

TEST(PanelStateUpdate, DoneFillsOnlyAnEmptyDrawer) {
  struct Case {
    std::string drawer_before;
    std::optional<std::string> explanation;
    std::string drawer_after;
  };
  const Case cases[] = {
      {"", "Stored explanation.", "Stored explanation."},
      {"Streamed already.", "Stored explanation.", "Streamed already."},
      {"", std::nullopt, ""},
      {"kept", std::nullopt, "kept"},
  };
  for (const Case& c : cases) {
    PanelState state = word_panel();
    state.explain.answer = c.drawer_before;
    LookupResult result = word_lookup("bank", "sense");
    result.explanation = c.explanation;
    state.apply_update({Update::Done{result}});
    EXPECT_EQ(state.explain.answer, c.drawer_after) << c.drawer_before;
  }
}

TEST(PanelStateUpdate, LaterFailureReplacesTheEarlierOne) {
  PanelState state = word_panel();
  state.apply_update({Update::Failed{LookupError::rate_limited()}});
  state.apply_update({Update::Failed{LookupError::network("reset")}});
  EXPECT_EQ(state.error, LookupError::network("reset"));
  EXPECT_FALSE(state.loading);
}

TEST(PanelStateReset, ClearsTheAnswerAndKeepsThePanel) {
  PanelState state(3, "bank", "The bank raised its rates.", "zh-Hans", "en");
  state.reading_languages = {"en", "zh"};
  state.apply_update({Update::Started{"en", "zh-Hans", LookupKind::word}});
  state.apply_update({Update::Requesting{}});
  state.apply_update(field(WordEntry::kSenseInContext, "a financial institution"));
  state.apply_update({Update::TranslationDelta{"x"}});
  state.apply_update({Update::KeyTerm{"a", "b"}});
  state.apply_update({Update::Done{word_lookup("bank", "institution")}});
  state.apply_update({Update::Failed{LookupError::server_busy()}});
  state.saved_terms.insert("rates");
  state.toast = "Copied";
  state.pinned = state.saved = state.sentence_translation_requested = state.show_original = true;
  state.signed_in = false;
  state.save_hotkey_label = "Ctrl+Shift+S";
  state.explain.answer = "An explanation.";
  state.explain.ask("Why?");
  state.explain.conversation_id = "c-1";
  state.explain.error = LookupError::too_long();
  state.explain.open = state.explain.on_left = true;

  PanelState expected = state;
  expected.lookup_id = 4;
  expected.word = WordEntry{.headword = "bank"};
  expected.translation.clear();
  expected.key_terms.clear();
  expected.loading = true;
  expected.requesting = false;
  expected.error.reset();
  expected.result.reset();
  expected.saved = false;
  expected.sentence_translation_requested = false;
  expected.explain = ExplainThread{.open = true, .on_left = true, .streaming = false};

  state.reset_answer(4);
  EXPECT_EQ(state, expected);
}

TEST(PanelStateCopy, TextForTheClipboard) {
  struct Case {
    std::string_view text;
    std::string headword;
    std::optional<std::string> sense;
    std::optional<std::string> general;
    std::string translation;
    std::string expected;
  };
  const Case cases[] = {
      {"bank", "Bank", "the side of a river", "a financial institution", "",
       "Bank\nthe side of a river\na financial institution"},
      {"bank", "bank", std::nullopt, std::nullopt, "", "bank"},
      {"bank", "", std::nullopt, "a financial institution", "", "bank\na financial institution"},
      {"It rained.", "", std::nullopt, std::nullopt, "  下雨了。\n\n", "下雨了。"},
      {"It rained.", "", std::nullopt, std::nullopt, " \n\t", ""},
  };
  for (const Case& c : cases) {
    PanelState state(1, c.text, {}, "zh-Hans", "en");
    state.word.headword = c.headword;
    state.word.sense_in_context = c.sense;
    state.word.general_meaning = c.general;
    state.translation = c.translation;
    EXPECT_EQ(state.copy_text(), c.expected) << c.text;
  }
}

TEST(PanelStateContext, Treatment) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::optional<std::string_view> context;
    std::optional<std::string> context_language;
    std::string source_language;
    ContextTreatment expected;
  };
  const Case cases[] = {
      {"sentence lookup", "It rained all day.", "It rained all day. Then it stopped.", "en", "en",
       ContextTreatment::Hidden},
      {"no context", "bank", std::nullopt, std::nullopt, "en", ContextTreatment::Hidden},
      {"context equals the text", "take off", "take off", "en", "en", ContextTreatment::Hidden},
      {"context language unknown", "bank", "The bank.", std::nullopt, "en",
       ContextTreatment::Shown},
      {"context language not read", "banque", "La banque.", "fr", "fr", ContextTreatment::Shown},
      {"read, same language", "bank", "The bank.", "en-GB", "EN", ContextTreatment::OnRequest},
      {"read, source unknown", "bank", "The bank.", "en", "", ContextTreatment::OnRequest},
      {"read, other language", "bank", "银行的 bank。", "zh-Hans", "en", ContextTreatment::Shown},
  };
  for (const Case& c : cases) {
    PanelState state(1, c.text, c.context, "zh-Hans", "en");
    state.reading_languages = {"en", "zh"};
    state.context_language = c.context_language;
    state.source_language = c.source_language;
    EXPECT_EQ(state.context_treatment(), c.expected) << c.name;
  }
}

TEST(ExplainThread, AskMovesTheExchangeIntoTheTurns) {
  ExplainThread fresh;
  fresh.conversation_id = "c-9";
  fresh.error = LookupError::empty_response();
  fresh.ask("What does it mean here?");
  EXPECT_EQ(fresh.turns, (std::vector<ExplainTurn>{{std::nullopt, ""}}));
  EXPECT_EQ(fresh.question, "What does it mean here?");
  EXPECT_TRUE(fresh.answer.empty());
  EXPECT_TRUE(fresh.streaming);
  EXPECT_FALSE(fresh.error.has_value());
  EXPECT_EQ(fresh.conversation_id, "c-9");
  EXPECT_EQ(fresh.plain_text(), "");  // the empty opening exchange is skipped

  fresh.answer = "Because.";
  fresh.ask("And?");
  EXPECT_EQ(fresh.turns.back(), (ExplainTurn{"What does it mean here?", "Because."}));
}

TEST(ExplainThread, PlainTextOfTheConversation) {
  ExplainThread thread;
  thread.answer = "  A  ";
  thread.ask(" Q ");
  thread.answer = "B\n";
  EXPECT_EQ(thread.plain_text(), "A\n\n Q \n\nB");

  thread.ask("Unanswered?");
  thread.answer = "  \n";
  EXPECT_EQ(thread.plain_text(), "A\n\n Q \n\nB");  // a blank answer drops its question too
}

TEST(ExplainThread, CanAskOnlyAfterAFinishedAnswer) {
  struct Case {
    std::string answer;
    bool streaming;
    std::optional<LookupError> error;
    bool expected;
  };
  const Case cases[] = {
      {"An answer.", false, std::nullopt, true},
      {"An answer.", true, std::nullopt, false},
      {"An answer.", false, LookupError::network("x"), false},
      {" \n ", false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    ExplainThread thread{.answer = c.answer, .error = c.error, .streaming = c.streaming};
    EXPECT_EQ(thread.can_ask(), c.expected) << c.answer;
  }
}

TEST(ExplainThread, StreamUpdatesAndReset) {
  ExplainThread thread{.open = true, .on_left = true, .streaming = true};
  thread.apply_update({ExplainUpdate::Requesting{}});
  EXPECT_EQ(thread, (ExplainThread{.open = true, .on_left = true, .streaming = true}));
  thread.apply_update({ExplainUpdate::Conversation{"c-1"}});
  thread.apply_update({ExplainUpdate::Delta{"Par"}});
  thread.apply_update({ExplainUpdate::Delta{"tial"}});
  EXPECT_EQ(thread.answer, "Partial");
  EXPECT_TRUE(thread.streaming);
  thread.apply_update({ExplainUpdate::Done{"Whole answer."}});
  EXPECT_EQ(thread.answer, "Whole answer.");
  EXPECT_EQ(thread.conversation_id, "c-1");
  EXPECT_FALSE(thread.streaming);

  thread.ask("Why?");
  thread.apply_update({ExplainUpdate::Failed{LookupError::server_busy()}});
  EXPECT_EQ(thread.error, LookupError::server_busy());
  EXPECT_FALSE(thread.streaming);

  thread.streaming = true;
  thread.reset();
  EXPECT_EQ(thread, (ExplainThread{.open = true, .on_left = true, .streaming = true}));
}

}  // namespace
}  // namespace quarn::core
