// Links, later launches and window events on the headless shell.

#include "links.hpp"

#include <gtest/gtest.h>

#include "quarn/app/model/flow.hpp"
#include "support/fakes.hpp"

namespace quarn::app {
namespace {

using testing::StartedApp;
using testing::StartOptions;

constexpr const char* kLink = "quarn://auth?grant=g-123";

shell::WindowOptions page_window(std::string page) {
  shell::WindowOptions options;
  options.page = std::move(page);
  return options;
}

TEST(DeepLinks, OnlyASignInCallbackLinkReachesTheAccount) {
  const std::pair<const char*, bool> cases[] = {
      {kLink, true},
      {"quarn://auth?grant=abc&theme=dark", true},
      {"quarn://AUTH?grant=x", true},
      {"QUARN://auth?grant=x", false},  // the raw text must begin with "quarn://"
      {"quarn://", false},
      {"quarn://auth", false},
      {"quarn://auth?grant=", false},
      {"quarn://auth?grant=a&grant=b", false},
      {"quarn://auth?Grant=a", false},
      {"quarn://settings?grant=a", false},
      {"quarn://auth?grant=a b", false},
      {"quarn://auth?grant=a\nb", false},
      {"https://quarn.app/auth?grant=a", false},
      {"--autostart", false},
  };
  StartedApp started;
  ASSERT_TRUE(started.start());
  for (const auto& [link, reaches] : cases) {
    auto before = started.account->completions().size();
    handle_deep_link(*started.app, link);
    started.pump();
    auto completions = started.account->completions();
    EXPECT_EQ(completions.size(), before + (reaches ? 1 : 0)) << link;
    if (reaches && !completions.empty()) {
      EXPECT_EQ(completions.back(), link);
    }
  }
}

TEST(DeepLinks, NeedTheStateAndTheAccount) {
  StartedApp before;  // not started: no state registered yet
  handle_deep_link(*before.app, kLink);
  before.pump();
  EXPECT_TRUE(before.account->completions().empty());

  StartOptions options;
  options.with_account = false;
  StartedApp without(options);
  ASSERT_TRUE(without.start());
  handle_deep_link(*without.app, kLink);  // nothing to hand it to, nothing fails
  without.pump();
}

TEST(DeepLinks, TheFirstLaunchsOwnLinkReachesTheAccount) {
  StartOptions options;
  options.args = {"/opt/quarn/bin/quarn", kLink};
  StartedApp started(options);
  ASSERT_TRUE(started.start());
  EXPECT_EQ(started.account->completions(), std::vector<std::string>{kLink});
}

TEST(SecondLaunch, HandsALinkToTheSignInOnceAndStartsNothingElse) {
  StartedApp started;
  ASSERT_TRUE(started.start());
  // The shell raises the deep-link event and then reports the launch.
  started.shell.second_launch({"/usr/bin/quarn", kLink});
  started.pump();
  EXPECT_EQ(started.account->completions(), std::vector<std::string>{kLink});

  // Several arguments raise no event; each reaches the link handler.
  started.shell.second_launch({"/usr/bin/quarn", "--smoke-test", kLink, "--autostart"});
  started.pump();
  EXPECT_EQ(started.account->completions(), (std::vector<std::string>{kLink, kLink}));
  // A later launch's switches start no smoke test and open no window.
  started.advance(std::chrono::seconds(100));
  EXPECT_FALSE(started.shell.exit_code());
  EXPECT_EQ(started.shell.window_labels(), (std::vector<std::string>{"panel", "toast", "overlay"}));
}

TEST(DeepLinks, ALinkEventWhosePayloadIsNotAnArrayOfAddressesDoesNothing) {
  const char* payloads[] = {"[]", "not json", "{\"url\":\"quarn://auth?grant=a\"}",
                            "[\"quarn://auth?grant=a\", 5]",
                            "[\"no address\", \"quarn://auth?grant=a\"]"};
  StartedApp started;
  ASSERT_TRUE(started.start());
  for (const char* payload : payloads) {
    on_deep_link_urls(*started.app, payload);
    started.pump();
    EXPECT_TRUE(started.account->completions().empty()) << payload;
  }
  on_deep_link_urls(*started.app, R"(["quarn://auth?grant=a","quarn://auth?grant=b"])");
  started.pump();
  EXPECT_EQ(started.account->completions(),
            (std::vector<std::string>{"quarn://auth?grant=a", "quarn://auth?grant=b"}));
}

TEST(WindowEvents, ThePermanentWindowsRefuseToCloseAndHideInstead) {
  StartedApp started;
  ASSERT_TRUE(started.start());
  for (const char* label : {"panel", "toast", "overlay"}) {
    ASSERT_TRUE(started.shell.show_window(label));
    EXPECT_FALSE(started.shell.user_close(label)) << label;
    started.pump();
    ASSERT_TRUE(started.shell.has_window(label)) << label;
    EXPECT_FALSE(started.shell.is_window_visible(label)) << label;
  }
  // The panel's page is told; the toast's is not.
  auto to_panel = started.shell.sent_to("panel");
  EXPECT_TRUE(
      std::ranges::any_of(to_panel, [](const auto& sent) { return sent.event == "panel:hide"; }));
  EXPECT_TRUE(started.shell.sent_to("toast").empty());

  // Closing them before the state exists keeps them too.
  StartedApp early;
  ASSERT_TRUE(early.shell.create_window("panel", page_window("/panel.html")));
  EXPECT_FALSE(early.shell.user_close("panel"));
  // Other windows close as usual.
  ASSERT_TRUE(started.shell.create_window("notebook", page_window("/notebook.html")));
  EXPECT_TRUE(started.shell.user_close("notebook"));
}

TEST(WindowEvents, ClosingTheSettingsWindowEndsShortcutRecording) {
  StartedApp started;
  ASSERT_TRUE(started.start());
  auto state = started.state();
  auto& hotkeys = *started.fake->input.hotkeys;
  ASSERT_EQ(hotkeys.registrations().size(), 3u);  // the save shortcut waits for a panel
  state->flow->set_hotkey_recording(true);
  EXPECT_TRUE(hotkeys.registrations().empty());
  ASSERT_TRUE(started.shell.create_window("settings", page_window("/settings.html")));
  EXPECT_TRUE(started.shell.user_close("settings"));
  EXPECT_EQ(hotkeys.registrations().size(), 3u);
  EXPECT_TRUE(hotkeys.press("Ctrl+Alt+A"));
}

TEST(WindowEvents, DraggingThePanelByTwoPixelsPinsItWhereItWasLeft) {
  StartOptions options;
  // A second monitor to the right, at 144 dpi; the panel opens on the first.
  options.platform.monitors.push_back(
      {.id = 7, .bounds = {1920, 0, 4480, 1440}, .work_area = {1920, 0, 4480, 1400}, .dpi = 144});
  StartedApp started(options);
  ASSERT_TRUE(started.start());
  auto& flow = *started.state()->flow;
  Capture capture;
  capture.request.text = "drift";
  capture.anchor = {1800, 100, 40, 20};
  flow.show_capture(capture);
  started.pump();
  auto placed = flow.panel_geometry();
  ASSERT_TRUE(placed);
  started.shell.clear_sent_events();

  // Where the program put it, and a pixel off: nothing changes.
  const shell::PhysicalPosition at{static_cast<int>(placed->window.x),
                                   static_cast<int>(placed->window.y)};
  started.shell.user_move("panel", at);
  started.shell.user_move("panel", {at.x + 1, at.y - 1});
  started.pump();
  EXPECT_FALSE(flow.panel_geometry()->pinned);
  EXPECT_TRUE(started.shell.sent_to("panel").empty());

  started.shell.user_move("panel", {2000, at.y + 2});  // its centre on the second monitor
  started.pump();
  auto pinned = flow.panel_geometry();
  ASSERT_TRUE(pinned);
  EXPECT_TRUE(pinned->pinned);
  EXPECT_EQ(pinned->window.x, 2000);
  EXPECT_EQ(pinned->window.y, at.y + 2);
  EXPECT_EQ(pinned->monitor, (core::ScreenRect{1920, 0, 2560, 1440}));
  EXPECT_EQ(pinned->scale, 1.5);
  auto sent = started.shell.sent_to("panel");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, "panel:update");
  EXPECT_EQ(nlohmann::json::parse(sent[0].payload_json)["model"]["pinned"], true);

  // Later drags only move it.
  started.shell.user_move("panel", {at.x + 50, at.y + 50});
  started.pump();
  EXPECT_EQ(flow.panel_geometry()->window.x, at.x + 50);
  EXPECT_EQ(started.shell.sent_to("panel").size(), 1u);
}

}  // namespace
}  // namespace quarn::app
