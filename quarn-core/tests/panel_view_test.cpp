#include "quarn/core/panel_view.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/base/utf8.hpp"

namespace quarn::core {
namespace {

using Ranges = std::vector<Utf16Range>;

TEST(HighlightMarks, FirstOccurrenceInUtf16Units) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view needle;
    Ranges expected;
  };
  const Case cases[] = {
      {"ignores case", "The Bank raised its rates.", "bank", {{4, 8}}},
      {"first of two", "bank to bank", "bank", {{0, 4}}},
      {"emoji counts two units", "\U0001F600 a bank", "bank", {{5, 9}}},
      {"accented text before", "Café bank", "BANK", {{5, 9}}},
      {"Cyrillic case", "Банк и БАНК", "банк", {{0, 4}}},
      {"not found", "The river.", "bank", {}},
      {"empty needle", "The bank.", "", {}},
      {"needle longer than the text", "ba", "bank", {}},
      // lower-casing İ grows it by a byte: searched case-sensitively
      {"İ in the needle, exact", "in İstanbul", "İstanbul", {{3, 11}}},
      {"İ in the needle, other case", "in istanbul", "İstanbul", {}},
      {"İ in the text only", "İ bank", "BANK", {}},
      // the Kelvin sign shrinks by two bytes and two İ grow by two: the
      // lengths agree, and the range must still come from the original text
      {"Kelvin sign and dotted capitals", "\u212A word \u0130\u0130", "word", {{2, 6}}},
      {"Kelvin sign matched by k", "\u212Aelvin \u0130\u0130", "kelvin", {{0, 6}}},
      // "i" is only the start of İ's lower-case form: no match
      {"half of a lower-cased character", "\u212A \u0130\u0130", "i", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(highlight_marks(c.text, c.needle), c.expected) << c.name;
  }
}

TEST(HighlightMarks, RangesAlwaysCoverWholeCharactersOfTheText) {
  const std::string_view texts[] = {"\u212A word \u0130\u0130",
                                    "a\u00E9\u212A\u0130\u0130b \u212Ab",
                                    "\xC3\xA9t\xC3\xA9",
                                    "x\xE2\x82\xACy",
                                    "\U0001F600\u212Ab \u0130\u0130",
                                    "a\xE2\x82"
                                    "b\xFF"};
  const std::string_view needles[] = {"word", "k", "b", "\xA9", "\x82", "\xC3", "t", "kb", "é"};
  for (std::string_view text : texts) {
    const std::u16string units = text::to_utf16(text);
    for (std::string_view needle : needles) {
      for (const Utf16Range& range : highlight_marks(text, needle)) {
        ASSERT_LE(range.start, range.end);
        ASSERT_LE(range.end, units.size());
        const std::size_t start = text::byte_offset_of_utf16(text, range.start);
        const std::size_t end = text::byte_offset_of_utf16(text, range.end);
        EXPECT_EQ(text::utf16_offset_of_byte(text, start), range.start) << text << " / " << needle;
        EXPECT_EQ(text::utf16_offset_of_byte(text, end), range.end) << text << " / " << needle;
        EXPECT_NE(start, end);
      }
    }
  }
  // a continuation byte alone never matches inside a character
  EXPECT_EQ(highlight_marks("caf\xC3\xA9", "\xA9"), Ranges{});
}

TEST(Utf16Range, CountsUnitsBeforeAndInsideTheByteRange) {
  EXPECT_EQ(utf16_range("abc", 1, 2), (Utf16Range{1, 3}));
  EXPECT_EQ(utf16_range("é\U0001F600x", 2, 4), (Utf16Range{1, 3}));
  EXPECT_EQ(utf16_range("中文字", 3, 6), (Utf16Range{1, 3}));
  EXPECT_EQ(utf16_range("ab", 2, 0), (Utf16Range{2, 2}));
}

TEST(DiffersMeaningfully, WhetherATranslationSaysSomethingNew) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> candidate;
    std::string_view reference;
    bool expected;
  };
  const Case cases[] = {
      {"absent", std::nullopt, "The bank raised its rates.", false},
      {"blank", " \n ", "The bank raised its rates.", false},
      {"equal but case and spaces", "  the BANK raised its rates. ", "The bank raised its rates.",
       false},
      {"few words beside a long context", "银行 提高了 利率", "The bank raised its rates today.",
       true},
      {"different language", "La banque a augmenté ses taux aujourd'hui.",
       "The bank raised its rates today.", true},
      {"eight of ten shared", "one two three four five six seven eight nine ten",
       "one two three four five six seven eight alpha beta", false},
      {"seven of ten shared", "one two three four five six seven eight nine ten",
       "one two three four five six seven alpha beta gamma", true},
      {"sets of different size", "one two three four five", "one two three four five six seven",
       true},  // 5 of 7 shared
      {"punctuation only differs", "one, two; three four!", "one two three four", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(differs_meaningfully(c.candidate, c.reference), c.expected) << c.name;
  }
}

TEST(WordSet, DistinctLowerCasedRunsOfLettersAndNumbers) {
  using Set = std::unordered_set<std::string>;
  EXPECT_EQ(word_set("The cat, the CAT and 3 cats!"), (Set{"the", "cat", "and", "3", "cats"}));
  EXPECT_EQ(word_set("it's x²-ready"), (Set{"it", "s", "x²", "ready"}));
  EXPECT_EQ(word_set("我喜欢猫。Ünïcode"), (Set{"我喜欢猫", "ünïcode"}));
  EXPECT_EQ(word_set(" ... "), Set{});
}

TEST(SplitNonblankLines, TrimsAndDropsBlankLines) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(split_nonblank_lines("A\r\n\r\n  B  \r\n"), (Lines{"A", "B"}));
  EXPECT_EQ(split_nonblank_lines("one\ntwo"), (Lines{"one", "two"}));
  EXPECT_EQ(split_nonblank_lines(" \n\t\n"), Lines{});
  EXPECT_EQ(split_nonblank_lines(""), Lines{});
}

// A word panel with a context the user reads, in the text's own language.
PanelState word_state() {
  PanelState state(5, "bank", "The bank raised its rates.", "zh-Hans", "en");
  state.reading_languages = {"en", "zh"};
  state.context_language = "en";
  state.apply_update({LookupUpdate::Started{"en", "zh-Hans", LookupKind::word}});
  return state;
}

PanelState sentence_state(std::string_view text) {
  PanelState state(9, text, {}, "zh-Hans", "en");
  state.apply_update({LookupUpdate::Started{"en", "zh-Hans", state.kind}});
  return state;
}

void finish(PanelState& state) {
  LookupResult result;
  result.word = state.word;
  result.sentence = SentenceEntry{state.translation, state.key_terms};
  state.apply_update({LookupUpdate::Done{result}});
}

TEST(PanelView, WordCardWhileStreamingAndWhenDone) {
  PanelState state = word_state();
  state.apply_update({LookupUpdate::Requesting{}});
  PanelView streaming = build_panel_view(state);
  EXPECT_EQ(streaming.lookup_id, 5u);
  EXPECT_EQ(streaming.kind, LookupKind::word);
  EXPECT_EQ(streaming.direction_label, "EN → 中文");
  EXPECT_EQ(streaming.width, 380.0);
  EXPECT_EQ(streaming.max_height, 380.0);
  EXPECT_EQ(streaming.drawer_width, 360.0);
  EXPECT_FALSE(streaming.sentence.has_value());
  ASSERT_TRUE(streaming.word.has_value());
  EXPECT_EQ(*streaming.word,
            (WordCard{.headword = "bank", .ipa_pending = true, .show_skeletons = true}));
  EXPECT_EQ(streaming.footer, (SaveBar{.save = true,
                                       .save_hotkey = "Ctrl+Alt+S",
                                       .copy_label = "Copy meaning",
                                       .streaming = true}));

  for (auto [index, value] : {std::pair<std::size_t, std::string>{0, "Bank"},
                              {1, "banks"},
                              {2, "/bæŋk/"},
                              {3, "noun"},
                              {4, "a financial institution"},
                              {5, "an organisation that keeps money"},
                              {7, "I went to the bank."},
                              {8, "我去了银行。"},
                              {9, "neutral"}}) {
    state.apply_update({LookupUpdate::Field{value, index}});
  }
  finish(state);
  PanelView done = build_panel_view(state);
  EXPECT_EQ(*done.word, (WordCard{.headword = "Bank",
                                  .ipa = "/bæŋk/",
                                  .pos = "noun",
                                  .lemma_note = "banks",
                                  .sense = "a financial institution",
                                  .sense_is_model = true,
                                  .general = "an organisation that keeps money",
                                  .example = "I went to the bank.",
                                  .example_translation = "我去了银行。"}));
  EXPECT_TRUE(done.footer.can_save);
  EXPECT_TRUE(done.footer.deeper);
  EXPECT_FALSE(done.footer.streaming);
}

TEST(PanelView, LemmaNoteOnlyWhenItDiffersBeyondCase) {
  struct Case {
    std::string headword;
    std::optional<std::string> lemma;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"Running", "run", "run"},
      {"Run", "run", std::nullopt},
      {"ÉTÉ", "été", std::nullopt},
      {"", "BANK", std::nullopt},  // the looked-up text "bank" stands in for the headword
      {"bank", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    PanelState state = word_state();
    state.word.headword = c.headword;
    state.word.lemma = c.lemma;
    EXPECT_EQ(build_panel_view(state).word->lemma_note, c.expected) << c.headword;
  }
}

TEST(PanelView, AbsentHeadwordFallsBackToTheLookedUpText) {
  PanelState state = word_state();
  state.word.headword.clear();
  const PanelView view = build_panel_view(state);
  EXPECT_EQ(view.word->headword, "bank");
  EXPECT_EQ(view.drawer.headword, "bank");
  ASSERT_TRUE(view.context.has_value());
  EXPECT_EQ(view.context->marks, (Ranges{{4, 8}}));
}

TEST(PanelView, ContextPartFollowsTheTreatmentAndTheRequest) {
  struct Case {
    std::string_view name;
    std::optional<std::string> context_language;
    std::optional<std::string> translation;
    bool requested;
    std::optional<std::string> shown;
    bool button;
  };
  const std::string translated = "银行提高了利率。";
  const Case cases[] = {
      {"on request, waiting", "en", translated, false, std::nullopt, true},
      {"on request, asked for", "en", translated, true, translated, false},
      {"shown at once", "fr", translated, false, translated, false},
      {"translation says nothing new", "fr", "The bank raised its rates.", false, std::nullopt,
       false},
      {"no translation yet", "en", std::nullopt, false, std::nullopt, false},
      {"no translation yet, asked for", "en", std::nullopt, true, std::nullopt, false},
  };
  for (const Case& c : cases) {
    PanelState state = word_state();
    state.context_language = c.context_language;
    state.word.context_translation = c.translation;
    state.sentence_translation_requested = c.requested;
    const PanelView view = build_panel_view(state);
    ASSERT_TRUE(view.context.has_value()) << c.name;
    EXPECT_EQ(view.context->sentence, "The bank raised its rates.");
    EXPECT_EQ(view.context->marks, (Ranges{{4, 8}}));
    EXPECT_EQ(view.context->translation, c.shown) << c.name;
    EXPECT_EQ(view.context->explain_button, c.button) << c.name;
  }

  PanelState without_context(5, "bank", {}, "zh-Hans", "en");
  EXPECT_FALSE(build_panel_view(without_context).context.has_value());
  PanelState context_is_text(5, "take off", "take off", "zh-Hans", "en");
  EXPECT_FALSE(build_panel_view(context_is_text).context.has_value());
}

TEST(PanelView, WidthAndHeightByKindAndDrawer) {
  struct Case {
    std::string_view text;
    bool drawer_open;
    double width;
    double max_height;
  };
  const Case cases[] = {
      {"take off", false, 380.0, 380.0},
      {"take off", true, 380.0, 520.0},
      {"It rained all day.", false, 400.0, 380.0},
      {"One.\n\nTwo.", true, 400.0, 520.0},
  };
  for (const Case& c : cases) {
    PanelState state = sentence_state(c.text);
    state.explain.open = c.drawer_open;
    const PanelView view = build_panel_view(state);
    EXPECT_EQ(view.width, c.width) << c.text;
    EXPECT_EQ(view.max_height, c.max_height) << c.text;
    EXPECT_EQ(view.word.has_value(), !view.sentence.has_value()) << c.text;
  }
}

TEST(PanelView, FlipChip) {
  PanelState state = word_state();
  EXPECT_EQ(build_panel_view(state).flip,
            (FlipChip{"en", "Switch to English — your second answer language"}));
  state.target_language = "en";
  EXPECT_EQ(build_panel_view(state).flip,
            (FlipChip{"zh-Hans", "Switch to 中文（简体） — your second answer language"}));
  PanelState same(1, "bank", {}, "en", "en-GB");
  EXPECT_FALSE(build_panel_view(same).flip.has_value());
}

TEST(PanelView, SentenceTranslationWhileStreamingAndWhenDone) {
  PanelState state = sentence_state("It rained all day.");
  PanelView before = build_panel_view(state);
  EXPECT_FALSE(before.word || before.context);
  ASSERT_TRUE(before.sentence.has_value());
  EXPECT_TRUE(before.sentence->show_skeletons);
  EXPECT_FALSE(before.sentence->caret);
  EXPECT_EQ(before.footer.copy_label, "Copy translation");
  EXPECT_FALSE(before.footer.save || before.footer.can_save);

  state.apply_update({LookupUpdate::TranslationDelta{"  下了一整天的雨。\n "}});
  state.apply_update({LookupUpdate::KeyTerm{"all day", "整天"}});
  state.apply_update({LookupUpdate::KeyTerm{"rained", "下雨"}});
  state.saved_terms.insert("rained");
  PanelView streaming = build_panel_view(state);
  EXPECT_EQ(*streaming.sentence,
            (TranslationPart{.translation = "  下了一整天的雨。",
                             .caret = true,
                             .original = "It rained all day.",
                             .show_original = true,
                             .paragraph_count = 1,
                             .key_terms = {{"all day", "整天", false}, {"rained", "下雨", true}}}));
  finish(state);
  EXPECT_FALSE(build_panel_view(state).sentence->caret);
  EXPECT_FALSE(build_panel_view(state).footer.can_save);
}

TEST(PanelView, ParagraphOriginalFoldsAfterTheAnswer) {
  PanelState state = sentence_state("First part.\n\nSecond part.");
  ASSERT_EQ(state.kind, LookupKind::paragraph);
  state.text = "First part.\n\nSecond part.\n\n";  // a trailing blank line is no paragraph
  const TranslationPart streaming = *build_panel_view(state).sentence;
  EXPECT_TRUE(streaming.collapsible);
  EXPECT_TRUE(streaming.show_original);
  EXPECT_EQ(streaming.paragraph_count, 2u);

  finish(state);
  EXPECT_FALSE(build_panel_view(state).sentence->show_original);
  state.show_original = true;
  EXPECT_TRUE(build_panel_view(state).sentence->show_original);

  PanelState blank_pieces = sentence_state("One.\n\nTwo.");
  blank_pieces.text = "One.\n\n \n\nTwo.\n\nThree.";
  EXPECT_EQ(build_panel_view(blank_pieces).sentence->paragraph_count, 3u);
}

TEST(PanelView, FooterAfterFailures) {
  struct Case {
    LookupError error;
    bool offline;
    bool retryable;
  };
  const Case cases[] = {
      {LookupError::network("reset"), true, true},
      {LookupError::rate_limited(), false, true},
      {LookupError::signed_out(), false, false},
  };
  for (const Case& c : cases) {
    PanelState state = word_state();
    state.apply_update({LookupUpdate::Failed{c.error}});
    const PanelView view = build_panel_view(state);
    EXPECT_EQ(view.footer.offline, c.offline);
    EXPECT_FALSE(view.footer.deeper);
    EXPECT_FALSE(view.word->ipa_pending);
    ASSERT_TRUE(view.error.has_value());
    EXPECT_EQ(*view.error, ErrorPayload::from_error(c.error));
    EXPECT_EQ(view.error->retryable, c.retryable);
  }
}

TEST(PanelView, DeeperNeedsAFinishedAnswerASignedInUserAndAClosedDrawer) {
  PanelState state = word_state();
  state.apply_update({LookupUpdate::Field{"a financial institution", WordEntry::kSenseInContext}});
  EXPECT_FALSE(build_panel_view(state).footer.deeper);  // still loading
  finish(state);
  EXPECT_TRUE(build_panel_view(state).footer.deeper);
  state.explain.open = true;
  EXPECT_FALSE(build_panel_view(state).footer.deeper);
  state.explain.open = false;
  state.signed_in = false;
  EXPECT_FALSE(build_panel_view(state).footer.deeper);
  state.saved = true;
  EXPECT_FALSE(build_panel_view(state).footer.can_save);
  EXPECT_TRUE(build_panel_view(state).footer.saved);
}

TEST(PanelView, Drawer) {
  PanelState state = word_state();
  state.pinned = true;
  state.toast = "Copied";
  state.explain.open = true;
  state.explain.on_left = true;
  state.explain.streaming = true;
  AskPart waiting = build_panel_view(state).drawer;
  EXPECT_TRUE(waiting.show_skeletons);
  EXPECT_FALSE(waiting.caret || waiting.copy_enabled || waiting.can_ask || waiting.can_regenerate);

  state.explain.apply_update({ExplainUpdate::Delta{"A\r\n\r\n  B  \r\n"}});
  AskPart streaming = build_panel_view(state).drawer;
  EXPECT_EQ(streaming.paragraphs, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(streaming.caret);
  EXPECT_FALSE(streaming.show_skeletons);

  state.explain.apply_update({ExplainUpdate::Done{"First answer."}});
  state.explain.ask("Why?");
  state.explain.apply_update({ExplainUpdate::Failed{LookupError::server_busy()}});
  const PanelView view = build_panel_view(state);
  EXPECT_TRUE(view.pinned);
  EXPECT_EQ(view.toast, "Copied");
  EXPECT_EQ(view.drawer, (AskPart{.open = true,
                                  .on_left = true,
                                  .headword = "bank",
                                  .copy_enabled = true,
                                  .error = ErrorPayload::from_error(LookupError::server_busy()),
                                  .turns = {Turn{std::nullopt, {"First answer."}}},
                                  .question = "Why?",
                                  .can_ask = false,
                                  .can_regenerate = true,
                                  .question_limit = 500}));
}

}  // namespace
}  // namespace quarn::core
