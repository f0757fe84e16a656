#include "quarn/input/uia.hpp"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/input/fake/automation.hpp"
#include "quarn/input/fake/clock.hpp"
#include "quarn/input/fake/windows.hpp"

namespace quarn::input {
namespace {

using std::chrono::milliseconds;

const fake::FakeLayout kLayout{.left = 100, .top = 200, .char_width = 10, .line_height = 20};
const ScreenRect kEditorBounds{0, 0, 1000, 800};
const ScreenRect kWindowFrame{2, 0, 996, 798};

class Readers : public ::testing::Test {
 protected:
  Readers() {
    windows.add_window({.id = 5, .rect = {0, 0, 1000, 800}, .frame = IntRect{2, 0, 998, 798}});
    session = std::move(*automation.open());
    state.emplace(UiaThreadState{.automation = *session, .windows = &windows, .clock = clock});
  }

  fake::FakeElement& add_editor(std::string text, fake::FakeElementSpec spec = {}) {
    if (!spec.bounds) spec.bounds = kEditorBounds;
    if (spec.process_id == 0) spec.process_id = 42;
    auto& element = automation.add_element(std::move(spec));
    element.set_document(fake::FakeDocument(std::move(text), kLayout));
    return element;
  }

  static Point at(fake::FakeElement& element, std::string_view needle, std::size_t occurrence = 0) {
    auto point = element.document()->centre_of(needle, occurrence);
    EXPECT_TRUE(point) << needle;
    return point.value_or(Point{});
  }

  UiaPointReply read(Point point) { return serve_text_at_point(*state, point.x, point.y); }

  static UiaWord word_of(const UiaPointReply& reply) {
    EXPECT_TRUE(std::holds_alternative<UiaWord>(reply.result)) << reply.result.index();
    if (auto* word = std::get_if<UiaWord>(&reply.result)) return *word;
    return {};
  }

  fake::FakeAutomation automation;
  fake::ManualClock clock;
  fake::FakeWindowSystem windows;
  std::unique_ptr<Automation> session;
  std::optional<UiaThreadState> state;
};

TEST_F(Readers, AWordOfTheTextPatternComesWithItsSentenceContextAndRectangle) {
  auto& editor = add_editor("The quick brown fox jumps. Over the lazy dog.\nNext paragraph.");
  UiaPointReply reply = read(at(editor, "brown"));
  UiaWord word = word_of(reply);
  EXPECT_EQ(word.word, "brown");
  EXPECT_EQ(word.source, WordSource::TextPattern);
  EXPECT_EQ(word.sentence, "The quick brown fox jumps.");
  EXPECT_EQ(word.context, "The quick brown fox jumps. Over the lazy dog.");
  EXPECT_EQ(word.rect, (ScreenRect{200, 200, 60, 20}));  // "brown " as the provider's word
  EXPECT_EQ(reply.process_id, 42u);
  EXPECT_FALSE(reply.retried);
}

TEST_F(Readers, ThePointerPastTheEndOfALineStepsBackToTheWordBeforeIt) {
  auto& editor = add_editor("Hello world\nNext line here");
  const Point past_the_end{100 + 10 * 11 + 5, 210};  // on the line's end, after "world"
  EXPECT_EQ(word_of(read(past_the_end)).word, "world");

  editor.faults().moved_by = 0;  // a provider whose move reports nothing moved
  UiaPointReply reply = read(past_the_end);
  ASSERT_TRUE(std::holds_alternative<UiaRegion>(reply.result));
  EXPECT_EQ(std::get<UiaRegion>(reply.result),
            (UiaRegion{.element_rect = kEditorBounds, .window_frame = kWindowFrame}));
}

TEST_F(Readers, ARepeatedWordIsReadWhereThePointerIs) {
  auto& editor = add_editor("A cat sat. The cat ran.");
  EXPECT_EQ(word_of(read(at(editor, "cat", 1))).sentence, "The cat ran.");
  EXPECT_EQ(word_of(read(at(editor, "cat", 0))).sentence, "A cat sat.");
}

TEST_F(Readers, APartOfACompoundWordIsChosenByThePointer) {
  auto& editor = add_editor("A well-known fact.");
  EXPECT_EQ(word_of(read(at(editor, "kno"))).word, "known");
  EXPECT_EQ(word_of(read(at(editor, "wel"))).word, "well");
  EXPECT_EQ(word_of(read(at(editor, "-"))).word, "well");
}

TEST_F(Readers, ANumberFallsBackToTheValueButNeverToTheNameOfItsOwnPatternElement) {
  auto& editor = add_editor("Call 12345 now", {.value = "Submit"});
  UiaWord word = word_of(read(at(editor, "234")));
  EXPECT_EQ(word.word, "Submit");
  EXPECT_EQ(word.source, WordSource::Value);
  EXPECT_EQ(word.rect, kEditorBounds);
  EXPECT_EQ(word.sentence, std::nullopt);

  editor.spec().value.reset();
  editor.spec().name = "Dialer";
  EXPECT_TRUE(std::holds_alternative<UiaRegion>(read(at(editor, "234")).result));
}

TEST_F(Readers, ValuesAndNamesGiveOnlyASingleShortWord) {
  auto& button = automation.add_element({.bounds = ScreenRect{10, 10, 80, 30}, .name = "Save"});
  UiaWord word = word_of(read({20, 20}));
  EXPECT_EQ(word.word, "Save");
  EXPECT_EQ(word.source, WordSource::Name);
  EXPECT_EQ(word.rect, (ScreenRect{10, 10, 80, 30}));

  for (const std::string& name : {std::string("Save all"), std::string(65, 'x')}) {
    button.spec().name = name;
    EXPECT_TRUE(std::holds_alternative<UiaRegion>(read({20, 20}).result)) << name;
  }
  button.spec().name.reset();
  button.spec().value = "OK";
  EXPECT_EQ(word_of(read({20, 20})).source, WordSource::Value);
}

TEST_F(Readers, APasswordFieldOrAChildOfOneIsNeverRead) {
  auto& field = add_editor("secret words", {.password = true});
  EXPECT_TRUE(std::holds_alternative<UiaPassword>(read(at(field, "secret")).result));
  EXPECT_EQ(field.text_reads(), 0u);

  automation.clear();
  auto& outer = add_editor("hidden text", {.password = true});
  outer.add_child({.bounds = ScreenRect{100, 200, 300, 40}, .process_id = 42});
  EXPECT_TRUE(std::holds_alternative<UiaPassword>(read({150, 210}).result));
  EXPECT_EQ(outer.text_reads(), 0u);
}

TEST_F(Readers, ANarrowElementGivesARegionWithoutItsRectangle) {
  automation.add_element({.bounds = ScreenRect{10, 10, 4, 30}, .process_id = 9});
  UiaPointReply reply = read({11, 20});
  EXPECT_EQ(std::get<UiaRegion>(reply.result),
            (UiaRegion{.element_rect = std::nullopt, .window_frame = kWindowFrame}));
  EXPECT_EQ(reply.process_id, 9u);
}

TEST_F(Readers, NothingAtThePointIsNothingWithoutAProcessAndWithoutARetry) {
  UiaPointReply reply = read({5000, 5000});
  EXPECT_TRUE(std::holds_alternative<UiaNothing>(reply.result));
  EXPECT_EQ(reply.process_id, std::nullopt);
  EXPECT_FALSE(reply.retried);
  EXPECT_EQ(clock.slept(), Duration::zero());
}

TEST_F(Readers, TheFirstRegionOfAProcessIsReadAgainAfterAPause) {
  auto& editor = add_editor("Lazy provider text");
  editor.faults().pattern_hidden_for_reads = 1;  // its text appears on the second ask
  UiaPointReply first = read(at(editor, "provider"));
  EXPECT_TRUE(first.retried);
  EXPECT_EQ(word_of(first).word, "provider");
  EXPECT_EQ(first.elapsed, milliseconds(120));

  editor.faults().pattern_hidden_for_reads = 2;  // hidden once more, but 42 had its retry
  UiaPointReply second = read(at(editor, "provider"));
  EXPECT_FALSE(second.retried);
  EXPECT_TRUE(std::holds_alternative<UiaRegion>(second.result));
}

TEST_F(Readers, AReadWhoseCallTimedOutIsReadAgainWhileItsTimeLasts) {
  auto& editor = add_editor("Busy provider text");
  state->retried_processes.insert(42);  // its first-region retry is spent
  editor.faults().calls_timing_out = 3;
  const std::size_t services = automation.services();
  UiaPointReply reply = read(at(editor, "provider"));
  EXPECT_TRUE(reply.retried);
  EXPECT_EQ(word_of(reply).word, "provider");
  EXPECT_GT(automation.services(), services);  // the late answers are taken in first

  // Calls that keep timing out end at the deadline with the area.
  automation.set_call_cost(std::shared_ptr<BlockingClock>(&clock, [](BlockingClock*) {}),
                           milliseconds(250));
  editor.faults().calls_timing_out = 1000;
  reply = read(at(editor, "provider"));
  EXPECT_TRUE(std::holds_alternative<UiaRegion>(reply.result));
  EXPECT_LE(reply.elapsed, kDefaultUiaReadBudget + milliseconds(1000));

  // A region without a time-out is not read again.
  editor.faults().calls_timing_out = 0;
  reply = read({150, 700});  // below the text
  EXPECT_FALSE(reply.retried);
}

// A provider slower than a call's time-out answers a longer wait: each look
// after a time-out waits twice as long, up to a limit.
TEST_F(Readers, ASlowProviderIsWaitedForLongerInEachLook) {
  auto& editor = add_editor("Slow provider text");
  state->retried_processes.insert(42);  // its first-region retry is spent
  struct Case {
    milliseconds reply_time;
    bool read_again;
    bool read;
  };
  for (const Case& c : {Case{milliseconds(200), false, true},   // within the first wait
                        Case{milliseconds(600), true, true},    // within the third
                        Case{milliseconds(1200), true, false}}) {  // beyond the longest
    SCOPED_TRACE(c.reply_time.count());
    editor.faults().reply_time = c.reply_time;
    UiaPointReply reply = read(at(editor, "provider"));
    EXPECT_EQ(reply.retried, c.read_again);
    EXPECT_EQ(std::holds_alternative<UiaWord>(reply.result), c.read);
    EXPECT_LE(reply.elapsed, kDefaultUiaReadBudget + milliseconds(100));
  }
}

TEST_F(Readers, AProviderThatSnapsEmptySpaceToAWordIsRefused) {
  auto& editor = add_editor("Short line");
  editor.faults().snap_to_nearest = true;
  UiaPointReply reply = read({150, 700});
  ASSERT_TRUE(std::holds_alternative<UiaRegion>(reply.result));
  EXPECT_EQ(std::get<UiaRegion>(reply.result).unplaced_text, std::nullopt)
      << "the point is off the text, which is not the provider's fault";
}

TEST_F(Readers, WithoutRectanglesTheWordIsTakenWithoutOne) {
  auto& editor = add_editor("Short line");
  editor.faults().no_rectangles = true;
  UiaWord word = word_of(read(at(editor, "line")));
  EXPECT_EQ(word.word, "line");
  EXPECT_EQ(word.rect, std::nullopt);
}

// A provider that cannot tell the character at a point, but places each
// character right: the character is found from their rectangles.
TEST_F(Readers, WithoutAnOffsetAtThePointTheCharactersRectanglesFindTheWord) {
  const std::string text =
      "The lighthouse keeper watched the northern horizon every night.\n"
      "A gentle breeze carried the scent of pine across the valley.\n\n"
      "Snow covered the quiet village.";
  for (const bool line_feeds_placed : {true, false}) {
    SCOPED_TRACE(line_feeds_placed ? "line feeds placed" : "line feeds without a place");
    automation.clear();
    auto& editor = add_editor(text);
    editor.faults().no_range_from_point = true;
    editor.faults().line_feeds_unplaced = !line_feeds_placed;
    struct Case {
      std::string_view needle;
      std::string word;
      std::string sentence;
    };
    for (const Case& c :
         {Case{"The", "The", "The lighthouse keeper watched the northern horizon every night."},
          Case{"night", "night", "The lighthouse keeper watched the northern horizon every night."},
          Case{"breeze", "breeze", "A gentle breeze carried the scent of pine across the valley."},
          Case{"valley", "valley", "A gentle breeze carried the scent of pine across the valley."},
          Case{"village", "village", "Snow covered the quiet village."}}) {
      SCOPED_TRACE(c.needle);
      const Point point = at(editor, c.needle);
      UiaWord word = word_of(read(point));
      EXPECT_EQ(word.word, c.word);
      EXPECT_EQ(word.sentence, c.sentence);
      ASSERT_TRUE(word.rect);
      EXPECT_TRUE(word.rect->left() <= point.x && point.x < word.rect->right() &&
                  word.rect->top() <= point.y && point.y < word.rect->bottom());
    }
    // Past a line's end: the word before it, as with an offset at the point.
    EXPECT_EQ(word_of(read({100 + 10 * 60 + 5, 230})).word, "valley");

    // Left of the text, on its empty line, below it: no word.
    for (const Point point : {Point{95, 210}, Point{105, 250}, Point{150, 700}}) {
      SCOPED_TRACE(::testing::Message() << point.x << "," << point.y);
      EXPECT_TRUE(std::holds_alternative<UiaRegion>(read(point).result));
    }
  }
}

TEST_F(Readers, WrappedLinesAreFoundRowByRow) {
  auto& editor = automation.add_element({.bounds = kEditorBounds, .process_id = 42});
  editor.set_document(fake::FakeDocument(
      "One long paragraph that wraps. Its second sentence sits on the next rows here.",
      {.left = 100, .top = 200, .char_width = 10, .line_height = 20, .wrap_columns = 20}));
  editor.faults().no_range_from_point = true;
  UiaWord word = word_of(read(at(editor, "sits")));
  EXPECT_EQ(word.word, "sits");
  EXPECT_EQ(word.sentence, "Its second sentence sits on the next rows here.");
}

// A provider that puts every paragraph on the text's first row: the rows
// below the first are refused, and the text comes with the area for
// recognition to find the line in.
TEST_F(Readers, CharactersPlacedOnTheFirstRowGiveTheTextWithTheArea) {
  const std::string text = "First line of text.\nSecond line here.\nThird one.";
  auto& editor = add_editor(text);
  editor.faults().paragraphs_on_first_line = true;
  for (std::string_view needle : {"Second", "here", "Third"}) {
    SCOPED_TRACE(needle);
    UiaPointReply reply = read(at(editor, needle));
    ASSERT_TRUE(std::holds_alternative<UiaRegion>(reply.result));
    EXPECT_EQ(std::get<UiaRegion>(reply.result).unplaced_text, text);
    EXPECT_FALSE(reply.retried) << "the provider gave its text: no second look";
  }
  // On the first row its characters are found, but no word is given there.
  editor.faults().no_word = true;
  UiaPointReply reply = read(at(editor, "line"));
  ASSERT_TRUE(std::holds_alternative<UiaRegion>(reply.result));
  EXPECT_EQ(std::get<UiaRegion>(reply.result).unplaced_text, text);
}

// A provider that gives an offset at the point but no word there, or a word
// without a place (KDE's editor answers 0 at every point and gives its
// characters no height): its text comes with the area, as from a provider
// without an offset.
TEST_F(Readers, AnOffsetWithoutAWordOrAPlaceGivesTheTextWithTheArea) {
  const std::string text = "First line of text.\nSecond line here.";
  struct Case {
    const char* name;
    fake::FakeFaults faults;
  };
  const Case cases[] = {
      {"no word at the offset", {.no_word = true}},
      {"offset 0 at every point, characters without height",
       {.offset_zero_at_every_point = true, .rectangles_without_height = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    automation.clear();
    auto& editor = add_editor(text);
    editor.faults() = c.faults;
    UiaPointReply reply = read(at(editor, "here"));
    ASSERT_TRUE(std::holds_alternative<UiaRegion>(reply.result));
    EXPECT_EQ(std::get<UiaRegion>(reply.result).unplaced_text, text);
    EXPECT_FALSE(reply.retried) << "the provider gave its text: no second look";
  }
}

TEST_F(Readers, AWordBeyondTheParagraphLimitCannotBeLocated) {
  std::string text(16500, 'x');
  text += " target word";
  auto& editor = automation.add_element({.bounds = ScreenRect{0, 0, 1000, 2000}, .process_id = 42});
  editor.set_document(fake::FakeDocument(
      text, {.left = 0, .top = 0, .char_width = 1, .line_height = 20, .wrap_columns = 200}));
  EXPECT_TRUE(std::holds_alternative<UiaRegion>(read(at(editor, "target")).result));
}

TEST_F(Readers, ATextPatternIsFoundUpToEightAncestorsUp) {
  for (int depth : {8, 9}) {
    automation.clear();
    auto* element = &add_editor("Deep text here");
    for (int i = 0; i < depth; ++i) {
      element = &element->add_child({.bounds = kEditorBounds, .process_id = 42});
    }
    element->spec().name = "Leaf";
    UiaPointReply reply = read({115, 210});  // over "Deep"
    if (depth == 8) {
      EXPECT_EQ(word_of(reply).word, "Deep");
    } else {
      EXPECT_EQ(word_of(reply).source, WordSource::Name);  // no pattern: the leaf's name
    }
  }
}

TEST_F(Readers, ASlowProviderIsCutOffAtTheReadDeadline) {
  auto& editor = add_editor("Slow provider text");
  // Each call takes 300 ms: the whole walk would take over 4 s.
  automation.set_call_cost(std::shared_ptr<BlockingClock>(&clock, [](BlockingClock*) {}),
                           milliseconds(300));
  UiaPointReply reply = read(at(editor, "provider"));
  EXPECT_TRUE(std::holds_alternative<UiaRegion>(reply.result));
  EXPECT_LE(reply.elapsed, kDefaultUiaReadBudget + milliseconds(600));
  EXPECT_FALSE(reply.retried);
}

TEST_F(Readers, AProviderThatStopsAnsweringNeverGivesACutSentence) {
  // Whenever the provider stops answering (a call that timed out, and every
  // one after it), the read gives the whole sentence or no word at all.
  const std::string sentence = "The quick brown fox jumps over the lazy dog.";
  auto& editor = add_editor("First one here. " + sentence + " Last one here.\nNext.");
  const Point brown = at(editor, "brown");
  const std::size_t all_calls = [&] {
    read(brown);
    return editor.calls_answered();
  }();
  ASSERT_GT(all_calls, 5u);
  for (std::size_t answered = 0; answered <= all_calls; ++answered) {
    SCOPED_TRACE(answered);
    state->retried_processes.insert(42);  // one read each, no retry
    editor.faults().calls_before_failing = editor.calls_answered() + answered;
    UiaPointReply reply = read(brown);
    if (auto* word = std::get_if<UiaWord>(&reply.result)) {
      EXPECT_EQ(word->word, "brown");
      EXPECT_EQ(word->sentence, sentence);
    } else {
      EXPECT_FALSE(std::holds_alternative<UiaPassword>(reply.result));
    }
  }
}

// Trees whose element at the point answers nothing (a tab list whose hit
// test stops at itself), with the text somewhere below it.
struct TreeBelow {
  std::string_view name;
  std::function<void(fake::FakeElement& tabs)> build;
  std::optional<std::string> word;  // none: no word below
  bool password = false;
};

const ScreenRect kHeaderA{0, 0, 100, 20};
const ScreenRect kHeaderB{100, 0, 100, 20};
const ScreenRect kPage{0, 30, 1000, 770};

fake::FakeElement& add_page(fake::FakeElement& parent, std::string text, bool offscreen = false) {
  auto& pane = parent.add_child({.bounds = kPage, .process_id = 42, .offscreen = offscreen});
  auto& view = pane.add_child({.bounds = kPage, .process_id = 42, .offscreen = offscreen});
  view.set_document(fake::FakeDocument(std::move(text), kLayout));
  return view;
}

TEST_F(Readers, TheTextBelowAnElementThatAnswersNothingIsSearchedWithinBounds) {
  const std::vector<TreeBelow> cases = {
      {"the shown tab's page, after a hidden one",
       [](fake::FakeElement& tabs) {
         add_page(tabs.add_child({.bounds = kHeaderA, .process_id = 42}), "Hidden page words",
                  true);
         add_page(tabs.add_child({.bounds = kHeaderB, .process_id = 42}), "Visible page words");
       },
       "Visible"},
      {"only hidden pages",
       [](fake::FakeElement& tabs) {
         add_page(tabs.add_child({.bounds = kHeaderA, .process_id = 42}), "Hidden page words",
                  true);
       },
       std::nullopt},
      {"a page whose extents are unknown (-1)",
       [](fake::FakeElement& tabs) {
         auto& page = tabs.add_child({.bounds = ScreenRect{-1, -1, -1, -1}, .process_id = 42});
         page.set_document(fake::FakeDocument("Unknown page words", kLayout));
       },
       std::nullopt},
      {"a tab whose extents are unknown (-1), its page holding the point",
       [](fake::FakeElement& tabs) {
         add_page(tabs.add_child({.bounds = ScreenRect{-1, -1, -1, -1}, .process_id = 42}),
                  "Lone page words");
       },
       "Lone"},
      {"a page without extents, its view holding the point",
       [](fake::FakeElement& tabs) {
         add_page(tabs.add_child({.bounds = std::nullopt, .process_id = 42}),
                  "Unplaced page words");
       },
       "Unplaced"},
      {"a page without extents before one shown elsewhere",
       [](fake::FakeElement& tabs) {
         auto& aside = tabs.add_child({.bounds = ScreenRect{0, 900, 200, 50}, .process_id = 42});
         aside.add_child({.bounds = ScreenRect{0, 900, 200, 50}, .process_id = 42})
             .set_document(fake::FakeDocument("Aside words", kLayout));
         add_page(tabs.add_child({.bounds = std::nullopt, .process_id = 42}),
                  "Unplaced page words");
       },
       "Unplaced"},
      {"a password field under the point",
       [](fake::FakeElement& tabs) {
         add_page(tabs.add_child({.bounds = kHeaderB, .process_id = 42}), "Secret words")
             .spec()
             .password = true;
       },
       std::nullopt, true},
      {"text deeper than the search goes",
       [](fake::FakeElement& tabs) {
         fake::FakeElement* pane = &tabs;
         for (int i = 0; i < 6; ++i) pane = &pane->add_child({.bounds = kPage, .process_id = 42});
         add_page(*pane, "Deep page words");
       },
       std::nullopt},
      {"text after more elements than the search looks at",
       [](fake::FakeElement& tabs) {
         for (int i = 0; i < 31; ++i) {  // panes over the point, without text
           auto& pane = tabs.add_child({.bounds = kPage, .process_id = 42});
           for (int j = 0; j < 3; ++j) pane.add_child({.bounds = kPage, .process_id = 42});
         }
         add_page(tabs, "Late page words");
       },
       std::nullopt},
  };
  for (const TreeBelow& tree : cases) {
    SCOPED_TRACE(tree.name);
    automation.clear();
    auto& tabs = automation.add_element({.bounds = kEditorBounds, .process_id = 42});
    tabs.faults().hit_test_stops_here = true;
    tree.build(tabs);
    const std::size_t calls_before = automation.calls();
    UiaPointReply reply = read({115, 210});  // over the first word of a page
    if (tree.word) {
      UiaWord word = word_of(reply);
      EXPECT_EQ(word.word, *tree.word);
      EXPECT_EQ(word.sentence, *tree.word + " page words");
    } else if (tree.password) {
      EXPECT_TRUE(std::holds_alternative<UiaPassword>(reply.result));
    } else {
      EXPECT_TRUE(std::holds_alternative<UiaRegion>(reply.result)) << reply.result.index();
    }
    // Whatever the tree, a read asks a bounded number of questions (two reads
    // when the region is retried).
    EXPECT_LT(automation.calls() - calls_before, 2 * 400u);
  }
}

TEST_F(Readers, NoTextBelowIsReadFromHiddenPagesOrPasswordFields) {
  auto& tabs = automation.add_element({.bounds = kEditorBounds, .process_id = 42});
  tabs.faults().hit_test_stops_here = true;
  auto& hidden =
      add_page(tabs.add_child({.bounds = kHeaderA, .process_id = 42}), "Hidden words", true);
  auto& secret = add_page(tabs.add_child({.bounds = kHeaderB, .process_id = 42}), "Secret words");
  secret.spec().password = true;
  EXPECT_TRUE(std::holds_alternative<UiaPassword>(read({115, 210}).result));
  EXPECT_EQ(hidden.text_reads(), 0u);
  EXPECT_EQ(secret.text_reads(), 0u);
}

class Selection : public Readers {
 protected:
  fake::FakeElement& focused_editor(std::string text, std::vector<std::string> selected) {
    auto& editor = add_editor(std::move(text));
    std::vector<fake::CharRange> ranges;
    for (const std::string& piece : selected) ranges.push_back(*editor.document()->find(piece));
    editor.document()->select(std::move(ranges));
    automation.focus(&editor);
    return editor;
  }
  UiaSelectionReply read_selection() { return serve_selection(*state); }
  static UiaSelectionText text_of(const UiaSelectionReply& reply) {
    EXPECT_TRUE(std::holds_alternative<UiaSelectionText>(reply.result)) << reply.result.index();
    if (auto* text = std::get_if<UiaSelectionText>(&reply.result)) return *text;
    return {};
  }
};

TEST_F(Selection, ASelectionInsideASentenceHasItsSentenceAndContext) {
  focused_editor("First one. The quick brown fox. Last one.\nOther paragraph.", {"quick brown"});
  UiaSelectionReply reply = read_selection();
  EXPECT_EQ(text_of(reply),
            (UiaSelectionText{.text = "quick brown",
                              .sentence = "The quick brown fox.",
                              .context = "First one. The quick brown fox. Last one.",
                              .rect = ScreenRect{250, 200, 110, 20}}));
  EXPECT_EQ(reply.process_id, 42u);
}

TEST_F(Selection, TwoRangesAreJoinedByALineFeedAndCoveredByOneRectangle) {
  focused_editor("alpha beta\ngamma delta", {"beta", "gamma"});
  EXPECT_EQ(text_of(read_selection()), (UiaSelectionText{.text = "beta\ngamma",
                                                         .sentence = std::nullopt,
                                                         .context = std::nullopt,
                                                         .rect = ScreenRect{100, 200, 100, 40}}));
}

TEST_F(Selection, AWholeParagraphHasNeitherSentenceNorContext) {
  auto text = text_of((focused_editor("One. Two.\nThree.", {"One. Two."}), read_selection()));
  EXPECT_EQ(text.text, "One. Two.");
  EXPECT_EQ(text.sentence, std::nullopt);
  EXPECT_EQ(text.context, std::nullopt);
}

TEST_F(Selection, ASelectionAcrossSentencesHasAContextButNoSentence) {
  auto text =
      text_of((focused_editor("One two. Three four. Five.", {"two. Three"}), read_selection()));
  EXPECT_EQ(text.sentence, std::nullopt);
  EXPECT_EQ(text.context, "One two. Three four. Five.");
}

TEST_F(Selection, ACollapsedOrBlankSelectionIsNothing) {
  auto& editor = focused_editor("Some   text", {});
  editor.document()->select({{4, 4}});
  EXPECT_TRUE(std::holds_alternative<UiaNothing>(read_selection().result));
  editor.document()->select({{4, 7}});
  EXPECT_TRUE(std::holds_alternative<UiaNothing>(read_selection().result));
}

TEST_F(Selection, AFocusedPasswordFieldIsNeverRead) {
  auto& field = focused_editor("hunter2 hunter3", {"hunter2"});
  field.spec().password = true;
  EXPECT_TRUE(std::holds_alternative<UiaPassword>(read_selection().result));
  EXPECT_EQ(field.text_reads(), 0u);
}

TEST_F(Selection, WithoutFocusOrTextPatternThereIsNothing) {
  UiaSelectionReply none = read_selection();
  EXPECT_TRUE(std::holds_alternative<UiaNothing>(none.result));
  EXPECT_EQ(none.process_id, std::nullopt);

  auto& label = automation.add_element({.bounds = kEditorBounds, .process_id = 7});
  automation.focus(&label);
  UiaSelectionReply plain = read_selection();
  EXPECT_TRUE(std::holds_alternative<UiaNothing>(plain.result));
  EXPECT_EQ(plain.process_id, 7u);
}

TEST_F(Selection, AHugeSelectionIsReadOnlyUpToItsLimits) {
  std::string text;
  std::vector<fake::CharRange> ranges;
  for (std::size_t i = 0; i < 100; ++i) {
    ranges.push_back({text.size(), text.size() + 4});
    text += "cell ";
  }
  auto& editor = add_editor(text);
  editor.document()->select(ranges);
  automation.focus(&editor);
  const std::string joined = text_of(read_selection()).text;
  EXPECT_EQ(std::count(joined.begin(), joined.end(), '\n'), 63);  // 64 ranges
}

}  // namespace
}  // namespace quarn::input
