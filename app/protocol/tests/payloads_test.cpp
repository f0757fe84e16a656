// The JSON forms the pages receive: the panel view and the failure payload
// in the events, the screen and small event payloads, and the writing rules
// they share. The documents are compared with the fixtures in testdata/ipc
// that the pages' own tests play.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "quarn/app/protocol/events.hpp"
#include "quarn/app/protocol/panel_json.hpp"
#include "quarn/app/testing/ipc_fixtures.hpp"
#include "quarn/core/panel.hpp"

namespace quarn::app {
namespace {

using core::LookupKind;
using core::LookupUpdate;
using testing::compare_with_fixture;
using testing::fixture_event;

void apply(core::PanelState& state, LookupUpdate::Started started) {
  state.apply_update(LookupUpdate{std::move(started)});
}

void set_field(core::PanelState& state, std::size_t field, std::string value) {
  state.apply_update(LookupUpdate{LookupUpdate::Field{std::move(value), field}});
}

// Ends the stream with the answer the state has collected.
void finish(core::PanelState& state) {
  core::LookupResult result;
  result.text = state.text;
  result.kind = state.kind;
  result.source_language = state.source_language;
  result.target_language = state.target_language;
  result.context_sentence = state.context;
  if (state.kind == LookupKind::word || state.kind == LookupKind::phrase) {
    result.word = state.word;
  } else {
    result.sentence = core::SentenceEntry{state.translation, state.key_terms};
  }
  state.apply_update(LookupUpdate{LookupUpdate::Done{std::move(result)}});
}

core::PanelState finished_word_panel() {
  core::PanelState state(7, "verpasst",
                         "Sie hat verschlafen und den ersten Zug nach Berlin verpasst.", "en",
                         "zh-Hans");
  state.reading_languages = {"en"};
  apply(state, {"de", "en", LookupKind::word});
  set_field(state, 1, "verpassen");
  set_field(state, 2, "/fɛɐ̯ˈpast/");
  set_field(state, 3, "verb");
  set_field(state, 4, "missed — here: she did not catch the first train because she overslept");
  set_field(state, 5,
            "To fail to catch, meet or notice something, often because of being too late.");
  set_field(state, 6, "She overslept and missed the first train to Berlin.");
  set_field(state, 7, "Beeil dich, sonst verpassen wir den Anfang des Films!");
  set_field(state, 8, "Hurry up, or we'll miss the start of the film!");
  finish(state);
  return state;
}

core::PanelState finished_sentence_panel() {
  const std::string text =
      "The study shows that urban green spaces can significantly lower surface temperatures "
      "in summer.";
  core::PanelState state(12, text, std::nullopt, "zh-Hans", "");
  apply(state, {"en", "zh-Hans", LookupKind::sentence});
  state.apply_update(LookupUpdate{
      LookupUpdate::TranslationDelta{"这项研究表明，城市绿地可以显著降低夏季的地表温度。"}});
  state.apply_update(LookupUpdate{
      LookupUpdate::KeyTerm{"urban green spaces", "城市绿地：公园、行道树和屋顶花园等"}});
  state.apply_update(LookupUpdate{LookupUpdate::KeyTerm{"surface temperature", "地表温度"}});
  finish(state);
  state.saved_terms.insert("urban green spaces");
  return state;
}

core::PanelState quota_failed_word_panel() {
  core::PanelState state(9, "serendipity",
                         "Finding that little café in the rain was pure serendipity.", "en", "en");
  apply(state, {"en", "de", LookupKind::word});
  LookupUpdate failed{LookupUpdate::Failed{core::LookupError::signed_out()}};
  std::get<LookupUpdate::Failed>(failed.value).error =
      core::LookupError::quota_exceeded("2026-07-01T00:00:00Z", "https://quarn.example/upgrade");
  state.apply_update(failed);
  return state;
}

// The finished word whose save failed for want of space.
core::PanelState save_failed_word_panel() {
  core::PanelState state = finished_word_panel();
  state.save_error = "Couldn't save: the disk is full";
  return state;
}

TEST(PanelViewJson, WordSentenceAndFailedViewsMatchThePageFixtures) {
  struct Case {
    const char* fixture;
    const char* event;
    core::PanelState state;
  };
  const Case cases[] = {
      {"panel-word", "panel:show", finished_word_panel()},
      {"panel-sentence", "panel:show", finished_sentence_panel()},
      {"panel-error", "panel:update", quota_failed_word_panel()},
      {"panel-save-failed", "panel:update", save_failed_word_panel()},
  };
  for (const Case& c : cases) {
    const core::PanelView view = core::build_panel_view(c.state);
    nlohmann::ordered_json events = nlohmann::ordered_json::array();
    events.push_back(fixture_event(c.event, panel_model_payload(view)));
    EXPECT_EQ(compare_with_fixture(c.fixture, events), "") << c.fixture;
  }
}

ScreenLine line(double x, double y, double width, double height, const char* fill, const char* ink,
                bool busy = false) {
  return ScreenLine{{x, y, width, height}, fill, ink, busy};
}

core::PanelView word_view() {
  core::PanelView view;
  view.lookup_id = 7;
  view.kind = core::LookupKind::word;
  view.direction_label = "EN → 中文";
  view.flip = core::FlipChip{"en", "Switch to English — your second answer language"};
  view.width = 380;
  view.max_height = 380;
  view.drawer_width = 360;
  view.word = core::WordCard{.headword = "bank",
                             .ipa = "bæŋk",
                             .sense = "河岸",
                             .sense_is_model = true,
                             .example = "By the bank."};
  view.context = core::SentencePart{"I sat by the bank.", {{9, 13}}, std::nullopt, true};
  view.footer = core::SaveBar{true, false, true, "Ctrl+Alt+S", "Copy meaning", false, false, true};
  view.drawer.headword = "bank";
  return view;
}

TEST(PanelViewJson, WritesEveryKeyInAscendingOrderWithNulls) {
  EXPECT_EQ(
      panel_view_json(word_view()),
      R"({"context":{"explainButton":true,"marks":[[9,13]],"sentence":"I sat by the bank.",)"
      R"("translation":null},"directionLabel":"EN → 中文",)"
      R"("drawer":{"canAsk":false,"canRegenerate":false,"caret":false,"copyEnabled":false,)"
      R"("error":null,"headword":"bank","onLeft":false,"open":false,"paragraphs":[],)"
      R"("question":null,"questionLimit":500,"showSkeletons":false,"turns":[]},)"
      R"("drawerWidth":360.0,"error":null,"flip":{"to":"en","tooltip":"Switch to English — )"
      R"(your second answer language"},"footer":{"canSave":true,"copyLabel":"Copy meaning",)"
      R"("deeper":true,"offline":false,"save":true,"saveError":null,"saveHotkey":"Ctrl+Alt+S",)"
      R"("saved":false,)"
      R"("streaming":false},"kind":"word","lookupId":7,"maxHeight":380.0,"pinned":false,)"
      R"("sentence":null,"toast":null,"width":380.0,"word":{"example":"By the bank.",)"
      R"("exampleTranslation":null,"general":null,"headword":"bank","ipa":"bæŋk",)"
      R"("ipaPending":false,"lemmaNote":null,"pos":null,"sense":"河岸","senseIsModel":true,)"
      R"("showSkeletons":false}})");
}

TEST(PanelViewJson, SentenceViewsTurnsAndRealsThatAreNotFinite) {
  core::PanelView view;
  view.kind = core::LookupKind::paragraph;
  view.width = std::numeric_limits<double>::quiet_NaN();
  view.max_height = std::numeric_limits<double>::infinity();
  view.sentence = core::TranslationPart{.translation = "Ein Satz.",
                                        .original = "A sentence.\n\nAnother.",
                                        .collapsible = true,
                                        .paragraph_count = 2,
                                        .key_terms = {{"sentence", "Satz", true}}};
  view.drawer.turns = {core::Turn{std::nullopt, {"First."}},
                       core::Turn{"why?", {"Because.", "So."}}};
  view.drawer.question = "and?";
  view.drawer.error =
      core::ErrorPayload{"Sign in to continue.", false, core::ErrorAction::sign_in, {}};
  view.toast = "Copied";
  const nlohmann::json value = nlohmann::json::parse(panel_view_json(view));
  EXPECT_TRUE(value["word"].is_null());
  EXPECT_TRUE(value["context"].is_null());
  EXPECT_EQ(value["kind"], "paragraph");
  EXPECT_EQ(quarn::json::write(value["width"]), "null");
  EXPECT_EQ(quarn::json::write(value["maxHeight"]), "null");
  EXPECT_EQ(quarn::json::write(value["sentence"]),
            R"({"caret":false,"collapsible":true,"keyTerms":[{"meaning":"Satz","saved":true,)"
            R"("term":"sentence"}],"original":"A sentence.\n\nAnother.","paragraphCount":2,)"
            R"("showOriginal":false,"showSkeletons":false,"translation":"Ein Satz."})");
  EXPECT_EQ(quarn::json::write(value["drawer"]["turns"]),
            R"([{"paragraphs":["First."],"question":null},)"
            R"({"paragraphs":["Because.","So."],"question":"why?"}])");
  EXPECT_EQ(value["drawer"]["question"], "and?");
  EXPECT_EQ(value["drawer"]["error"]["action"], "signIn");
  EXPECT_EQ(value["toast"], "Copied");
}

TEST(PanelViewJson, AnErrorPayloadAlone) {
  EXPECT_EQ(error_payload_json({"Your plan's lookups are used up.", false,
                                core::ErrorAction::upgrade, "https://u"}),
            R"({"action":"upgrade","message":"Your plan's lookups are used up.",)"
            R"("retryable":false,"upgradeUrl":"https://u"})");
  EXPECT_EQ(error_payload_json({"Offline.", true, std::nullopt, std::nullopt}),
            R"({"action":null,"message":"Offline.","retryable":true,"upgradeUrl":null})");
}

TEST(EventPayloads, ScreenTranslationToastAndOverlayMatchThePageFixtures) {
  // The captured picture is the fixture's own; everything else is written here.
  const std::string picture =
      testing::read_fixture("screen-translation")[0]["payload"]["read"]["picture"];
  ScreenRead read;
  read.picture = picture;
  read.width = 480;
  read.height = 200;
  read.blocks = {
      {"Die Stadt der kurzen Wege",
       {24, 18, 432, 30},
       {line(22, 18, 338, 30, "#fbfaf7", "#1a1a1a")},
       30,
       ocr::BlockAlignment::Leading,
       true,
       false},
      {"Immer mehr Städte planen Viertel, in denen Schule,\nArbeit und Einkauf in fünfzehn "
       "Minuten zu Fuß\nerreichbar sind. Das spart Zeit und senkt den Verkehr.",
       {24, 58, 430, 66},
       {line(22, 59, 403, 21, "#fbfaf7", "#33373d"), line(22, 81, 366, 21, "#fbfaf7", "#33373d"),
        line(22, 103, 420, 21, "#fbfaf7", "#33373d")},
       22,
       ocr::BlockAlignment::Leading,
       false,
       false},
      {"Weiterlesen",
       {24, 136, 112, 26},
       {line(24, 136, 112, 26, "#1f4fe0", "#ffffff", true)},
       26,
       ocr::BlockAlignment::Center,
       true,
       false},
  };
  nlohmann::ordered_json screen = nlohmann::ordered_json::array();
  screen.push_back(fixture_event("screen:show", screen_show_payload(read, false)));
  screen.push_back(
      fixture_event("screen:block", screen_block_payload(0, "The city of short distances")));
  screen.push_back(fixture_event(
      "screen:block",
      screen_block_payload(1,
                           "More and more cities are planning neighbourhoods where school, "
                           "work and shopping are a fifteen-minute walk away. It saves time "
                           "and cuts traffic.")));
  screen.push_back(fixture_event("screen:block", screen_block_payload(2, "Read more")));
  screen.push_back(fixture_event("screen:done", screen_done_payload(3, 0)));
  EXPECT_EQ(compare_with_fixture("screen-translation", screen), "");

  nlohmann::ordered_json toast = nlohmann::ordered_json::array();
  toast.push_back(fixture_event("toast:show", toast_show_payload("Select some text first")));
  EXPECT_EQ(compare_with_fixture("toast", toast), "");

  nlohmann::ordered_json overlay = nlohmann::ordered_json::array();
  overlay.push_back(fixture_event(
      "overlay:show", overlay_show_payload(false, "Drag over what to translate · Esc to cancel")));
  EXPECT_EQ(compare_with_fixture("overlay", overlay), "");
}

// Whether every object in the text lists its keys in ascending byte order.
bool keys_sorted_everywhere(const nlohmann::ordered_json& value) {
  if (value.is_object()) {
    const std::string* previous = nullptr;
    for (const auto& [key, member] : value.items()) {
      if (previous && !(*previous < key)) return false;
      if (!keys_sorted_everywhere(member)) return false;
      previous = &key;
    }
  } else if (value.is_array()) {
    for (const auto& element : value) {
      if (!keys_sorted_everywhere(element)) return false;
    }
  }
  return true;
}

TEST(EventPayloads, ObjectsListTheirKeysSortedAndRealsKeepAFraction) {
  // A view with every optional part present: word, context, drawer turns, error.
  core::PanelState state = finished_word_panel();
  state.explain.open = true;
  state.explain.turns = {{std::nullopt, "first\n\nanswer"}, {"why?", "because"}};
  state.explain.error = core::LookupError::rate_limited();
  core::PanelView view = core::build_panel_view(state);
  view.error = core::ErrorPayload::from_error(core::LookupError::signed_out());
  view.toast = "Copied";
  const std::string text = panel_view_json(view);
  EXPECT_TRUE(keys_sorted_everywhere(nlohmann::ordered_json::parse(text))) << text;
  EXPECT_NE(text.find(R"("width":380.0)"), std::string::npos);
  EXPECT_NE(text.find(R"("maxHeight":520.0)"), std::string::npos);
  EXPECT_NE(text.find(R"("questionLimit":500,)"), std::string::npos);
  EXPECT_NE(text.find(R"("turns":[{"paragraphs":["first","answer"],"question":null})"),
            std::string::npos);
  // Read back as a value and written again, it is the same document.
  EXPECT_EQ(quarn::json::write(nlohmann::json::parse(text)), text);

  const ScreenRead odd{"data:", std::nan(""), std::numeric_limits<double>::infinity(), {}};
  EXPECT_EQ(screen_show_payload(odd, true),
            R"({"dark":true,"read":{"blocks":[],"height":null,"picture":"data:","width":null}})");
  view.width = -std::numeric_limits<double>::infinity();
  EXPECT_NE(panel_view_json(view).find(R"("width":null)"), std::string::npos);
}

TEST(EventPayloads, FailurePayloadsNameTheirAction) {
  struct Case {
    core::LookupError error;
    const char* json;
  };
  const Case cases[] = {
      {core::LookupError::signed_out(),
       R"({"action":"signIn","message":"Sign in to Quarn to look things up.","retryable":false,"upgradeUrl":null})"},
      {core::LookupError::quota_exceeded(std::nullopt, std::nullopt),
       R"({"action":"upgrade","message":"You've used this month's lookups.","retryable":false,"upgradeUrl":null})"},
      {core::LookupError::network("reset"),
       R"({"action":null,"message":"Can't reach Quarn. Check your connection.","retryable":true,"upgradeUrl":null})"},
  };
  for (const Case& c : cases) {
    const core::ErrorPayload payload = core::ErrorPayload::from_error(c.error);
    nlohmann::json expected = nlohmann::json::parse(c.json);
    expected["message"] = payload.message;  // the wording belongs to the model
    EXPECT_EQ(error_payload_json(payload), quarn::json::write(expected));
    EXPECT_EQ(nlohmann::json::parse(error_payload_json(payload)), expected);
  }
  EXPECT_EQ(screen_failed_payload(core::ErrorPayload::from_error(core::LookupError::signed_out()))
                .substr(0, 20),
            R"({"error":{"action":")");
}

TEST(EventPayloads, ThemeFollowsTheAppearanceAndTheWindowsPreferences) {
  struct Case {
    core::Appearance appearance;
    ThemePreferences preferences;
    const char* json;
  };
  const Case cases[] = {
      {core::Appearance::system, {true, true}, R"({"dark":false,"reduceTransparency":false})"},
      {core::Appearance::system, {false, true}, R"({"dark":true,"reduceTransparency":false})"},
      {core::Appearance::system, {true, false}, R"({"dark":false,"reduceTransparency":true})"},
      {core::Appearance::light, {false, false}, R"({"dark":false,"reduceTransparency":true})"},
      {core::Appearance::dark, {true, true}, R"({"dark":true,"reduceTransparency":false})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(theme_payload_json(resolve_theme(c.appearance, c.preferences)), c.json);
  }
}

TEST(EventPayloads, ValueFieldWritersKeepRealsAndNullTheRest) {
  nlohmann::json rect = screen_rect_to_json({1.5, 2, std::nan(""), 4});
  EXPECT_EQ(quarn::json::write(rect), R"({"height":4.0,"width":null,"x":1.5,"y":2.0})");
  nlohmann::json object = nlohmann::json::object();
  put_string_field(object, "text", "a\"b");
  put_bool_field(object, "busy", true);
  put_f64_field(object, "size", std::numeric_limits<double>::infinity());
  EXPECT_EQ(quarn::json::write(object), R"({"busy":true,"size":null,"text":"a\"b"})");
}

}  // namespace
}  // namespace quarn::app
