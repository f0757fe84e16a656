// Screen translation from the screen shortcut to the streamed blocks, and the
// races of closing or starting again while a translation captures or
// streams, on the virtual clock with the real lookup engine's page
// translation over a provider the test feeds piece by piece.

#include "quarn/app/flow/trigger/screen_translation.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/app/protocol/events.hpp"
#include "quarn/base/channel.hpp"
#include "quarn/lookup/lookup_engine.hpp"
#include "support/trigger_fixture.hpp"

namespace quarn::app {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::TriggerFixture;

// A page-translation backend whose answer arrives as the test sends it; the
// answer ends when the test sends an empty piece.
class FedPageProvider final : public lookup::LookupProvider {
 public:
  FedPageProvider() {
    auto [sender, receiver] = channel<std::string>();
    feed_ = std::move(sender);
    pieces_ = std::make_shared<Receiver<std::string>>(std::move(receiver));
  }
  void feed(std::string piece) { feed_.send(std::move(piece)); }
  std::size_t requests() const { return requests_; }

  std::string name() const override { return "Quarn"; }
  lookup::ProviderOperation lookup_word(const lookup::WordRequest&,
                                        lookup::StreamSink) const override {
    return refuse();
  }
  lookup::ProviderOperation translate(const lookup::TranslateRequest&,
                                      lookup::StreamSink) const override {
    return refuse();
  }
  lookup::ProviderOperation translate_page(const lookup::PageRequest&,
                                           lookup::StreamSink sink) const override {
    ++requests_;
    return play(pieces_, std::move(sink));
  }
  lookup::ProviderOperation explain(const lookup::ExplainRequest&,
                                    lookup::StreamSink) const override {
    return refuse();
  }

 private:
  static lookup::ProviderOperation refuse() { co_return fail(core::LookupError::empty_response()); }
  static lookup::ProviderOperation play(std::shared_ptr<Receiver<std::string>> pieces,
                                        lookup::StreamSink sink) {
    bool any = false;
    while (std::optional<std::string> piece = co_await pieces->recv()) {
      if (piece->empty()) break;
      any = true;
      sink(lookup::StreamEvent{lookup::StreamEvent::Delta{*piece}});
    }
    if (!any) co_return fail(core::LookupError::empty_response());
    co_return Result<void, core::LookupError>{};
  }

  Sender<std::string> feed_;
  std::shared_ptr<Receiver<std::string>> pieces_;
  mutable std::atomic<std::size_t> requests_{0};
};

class ScreenTranslationTest : public ::testing::Test {
 protected:
  ScreenTranslationTest() {
    app.state->engine =
        lookup::LookupEngine::create(app.runtime, provider, nullptr, nullptr);
    app.fake.screen->add_line("Open the file menu now.", 200, 200);
    app.fake.screen->add_line("Save every change you make.", 200, 300);
    app.fake.input.windows->set_cursor(input::Point{400, 250});
  }

  // The screen shortcut, then a drag over both lines.
  void drag_over_the_text() {
    app.send(InputEvent::hotkey(HotkeyAction::Screen));
    app.triggers->complete_area_selection(180, 180, 400, 160);
    app.settle();
  }

  std::vector<std::string> screen_events() const { return app.event_names_to("screentranslate"); }

  TriggerFixture app;
  std::shared_ptr<FedPageProvider> provider = std::make_shared<FedPageProvider>();
};

TEST_F(ScreenTranslationTest, OpensOverTheAreaAndStreamsEachBlockAsItArrives) {
  drag_over_the_text();
  EXPECT_FALSE(app.shell.has_window("screentranslate"));
  app.advance(60ms);

  const shell::HeadlessWindow* window = app.shell.window("screentranslate");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->focused);
  EXPECT_EQ(window->position, (shell::PhysicalPosition{180, 180}));
  EXPECT_EQ(window->size, (shell::PhysicalSize{400, 160}));
  EXPECT_TRUE(app.triggers->screen_translation_open());
  EXPECT_THAT(screen_events(), ElementsAre("screen:show"));
  EXPECT_TRUE(app.pointer_watch_commands().back().value);
  const ScreenTranslationTexts texts = app.triggers->screen_translation_texts();
  ASSERT_EQ(texts.block_texts.size(), 2u);

  provider->feed("<<0>> Öffne jetzt das Dateimenü.\n<<1");
  app.settle();
  provider->feed(">> Speichere jede Änderung.\n");
  app.settle();
  EXPECT_THAT(screen_events(), ElementsAre("screen:show", "screen:block"));
  provider->feed("");
  app.settle();
  const auto sent = app.shell.sent_to("screentranslate");
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[1].payload_json, screen_block_payload(0, "Öffne jetzt das Dateimenü."));
  EXPECT_EQ(sent[2].payload_json, screen_block_payload(1, "Speichere jede Änderung."));
  EXPECT_EQ(sent[3].event, "screen:done");
  EXPECT_EQ(sent[3].payload_json, screen_done_payload(2, 0));
  EXPECT_THAT(app.log_lines(), Contains("screen translated translated=2 left_over=0"));

  const auto replay = app.triggers->screen_translation_replay();
  ASSERT_TRUE(replay.has_value());
  EXPECT_EQ(replay->show_payload_json, sent[0].payload_json);
  EXPECT_EQ(replay->translations.size(), 2u);
  // Still open once the stream has ended.
  EXPECT_TRUE(app.visible("screentranslate"));
}

TEST_F(ScreenTranslationTest, EscapeWhileBlocksArriveStopsTheStreamAndEmptiesEverything) {
  drag_over_the_text();
  app.advance(60ms);
  provider->feed("<<0>> Öffne jetzt das Dateimenü.\n<<1");
  app.settle();
  app.send(InputEvent::at(InputEventKind::Escape, 0, 0));
  provider->feed(">> Speichere jede Änderung.\n");
  provider->feed("");
  app.advance(1s);

  EXPECT_FALSE(app.visible("screentranslate"));
  EXPECT_FALSE(app.triggers->screen_translation_open());
  EXPECT_EQ(app.triggers->screen_translation_texts(), ScreenTranslationTexts{});
  EXPECT_EQ(app.triggers->screen_translation_replay(), std::nullopt);
  EXPECT_THAT(screen_events(), ElementsAre("screen:show"));
  EXPECT_THAT(app.log_lines(), Not(Contains(HasSubstr("screen translated"))));
  EXPECT_FALSE(app.pointer_watch_commands().back().value);
}

TEST_F(ScreenTranslationTest, ClosingDuringTheWaitOpensNothingLater) {
  drag_over_the_text();
  app.advance(30ms);
  app.triggers->close_screen_translation();  // the page's close
  app.advance(500ms);
  EXPECT_FALSE(app.shell.has_window("screentranslate"));
  EXPECT_FALSE(app.triggers->screen_translation_open());
  EXPECT_EQ(provider->requests(), 0u);
}

TEST_F(ScreenTranslationTest, ClosingWhileTheAreaIsReadDropsTheSnapshot) {
  testing::RecognitionGate gate(app.fake);
  drag_over_the_text();
  app.clock->advance_to(app.clock->monotonic() + 60ms);
  app.runtime.run_ready();
  gate.wait_started();
  app.triggers->close_screen_translation();
  gate.release();
  app.advance(500ms);
  EXPECT_FALSE(app.shell.has_window("screentranslate"));
  EXPECT_FALSE(app.triggers->screen_translation_open());
  EXPECT_EQ(app.triggers->screen_translation_replay(), std::nullopt);
  EXPECT_EQ(provider->requests(), 0u);
}

TEST_F(ScreenTranslationTest, EscapeClosesTheTranslationBeforeItTouchesThePanel) {
  drag_over_the_text();
  app.advance(60ms);
  app.presenter.put_panel(PanelGeometry{});  // a lookup from the tray over the translation
  app.presenter.clear();
  app.send(InputEvent::at(InputEventKind::Escape, 0, 0));
  EXPECT_FALSE(app.visible("screentranslate"));
  EXPECT_THAT(app.presenter.calls(), IsEmpty());
  // The panel keeps the pointer watch.
  EXPECT_TRUE(app.pointer_watch_commands().back().value);
  app.send(InputEvent::at(InputEventKind::Escape, 0, 0));
  EXPECT_THAT(app.presenter.calls(), ElementsAre("escape_panel"));
}

TEST_F(ScreenTranslationTest, AWindowThatWasClosedBeforeItCouldOpenStaysClosed) {
  drag_over_the_text();
  app.runtime.advance(60ms);  // the snapshot is stored; the window's opening waits on the UI queue
  ASSERT_TRUE(app.triggers->screen_translation_open());
  app.triggers->close_screen_translation();
  provider->feed("<<0>> Öffne jetzt das Dateimenü.\n");
  provider->feed("");
  app.advance(100ms);
  EXPECT_FALSE(app.shell.has_window("screentranslate"));
  EXPECT_THAT(screen_events(), IsEmpty());
}

TEST_F(ScreenTranslationTest, EscapeDuringTheCaptureGoesToWhatIsShownInstead) {
  drag_over_the_text();
  app.presenter.put_panel(PanelGeometry{});
  app.send(InputEvent::at(InputEventKind::Escape, 0, 0));
  EXPECT_THAT(app.presenter.calls(), Contains("escape_panel"));
  app.advance(60ms);
  EXPECT_TRUE(app.triggers->screen_translation_open());
}

TEST_F(ScreenTranslationTest, OnlyTheNewestOfTwoTranslationsOpens) {
  drag_over_the_text();
  app.advance(30ms);
  // A second drag over the first line only, before the first one captured.
  app.send(InputEvent::hotkey(HotkeyAction::Screen));
  app.triggers->complete_area_selection(180, 180, 400, 60);
  app.advance(200ms);
  EXPECT_THAT(screen_events(), ElementsAre("screen:show"));
  EXPECT_EQ(app.triggers->screen_translation_texts().block_texts.size(), 1u);
  EXPECT_EQ(app.shell.window("screentranslate")->size, (shell::PhysicalSize{400, 60}));
}

TEST_F(ScreenTranslationTest, ATapClosesTheTranslationAndWaitsBeforeReading) {
  drag_over_the_text();
  app.advance(60ms);
  app.presenter.clear();
  app.send(InputEvent::tap(220, 210));
  EXPECT_FALSE(app.triggers->screen_translation_open());
  app.settle();
  EXPECT_FALSE(app.visible("screentranslate"));
  EXPECT_THAT(app.presenter.calls(), IsEmpty());
  app.advance(60ms);
  EXPECT_THAT(app.presenter.calls(), ElementsAre("show_capture \"Open\" hover=true"));
}

TEST_F(ScreenTranslationTest, AFailureToastIsShownOnlyForTheCurrentTranslation) {
  app.fake.screen->clear_text();
  drag_over_the_text();
  app.presenter.clear();
  app.advance(60ms);
  EXPECT_THAT(app.presenter.calls(),
              ElementsAre("show_toast \"No readable text here\" at 380 260"));
  EXPECT_FALSE(app.shell.has_window("screentranslate"));

  drag_over_the_text();
  app.presenter.clear();
  app.advance(30ms);
  app.triggers->close_screen_translation();
  app.advance(100ms);
  EXPECT_THAT(app.presenter.calls(), IsEmpty());
}

TEST_F(ScreenTranslationTest, AFailedPageTranslationKeepsTheWindowWithThePicture) {
  drag_over_the_text();
  app.advance(60ms);
  provider->feed("");
  app.settle();
  EXPECT_THAT(screen_events(), ElementsAre("screen:show", "screen:failed"));
  EXPECT_THAT(app.log_lines(), Contains(HasSubstr("screen translation failed error=")));
  EXPECT_TRUE(app.visible("screentranslate"));
}

}  // namespace
}  // namespace quarn::app
