// The set-up hook and the program's windows on the headless shell.

#include "windows.hpp"

#include <gtest/gtest.h>

#include "quarn/app/model/platform.hpp"
#include "support/fakes.hpp"
#include "tray.hpp"

namespace quarn::app {
namespace {

using shell::WindowKind;
using shell::WindowOptions;
using testing::StartedApp;
using testing::StartOptions;

struct Expected {
  const char* label;
  const char* title;
  const char* page;
  shell::LogicalSize size;
  std::optional<shell::LogicalSize> min_size;
  bool visible, focus, focusable, transparent, decorations, on_top, skip_taskbar, resizable,
      maximisable, minimisable, centred;
  WindowKind kind;
  std::optional<shell::CardShape> card;  // what the window is cut to without a compositor
  bool own_page_process = false;         // its page's memory goes when it closes
};

// visible focus focusable transparent decorations on_top skip_taskbar resizable maximisable
// minimisable centred
const Expected kWindows[] = {
    {"panel",
     "Quarn",
     "/panel.html",
     {380, 220},
     std::nullopt,
     false,
     false,
     false,
     true,
     false,
     true,
     true,
     false,
     false,
     false,
     false,
     WindowKind::tool,
     shell::CardShape{.inset = 0, .radius = 12}},
    {"toast",
     "Quarn",
     "/toast.html",
     {240, 40},
     std::nullopt,
     false,
     false,
     false,
     true,
     false,
     true,
     true,
     false,
     true,
     true,
     false,
     WindowKind::notification,
     shell::CardShape{.inset = 10, .radius = 8}},
    {"overlay",
     "Quarn — read an area",
     "/overlay.html",
     {800, 600},
     std::nullopt,
     false,
     false,
     true,
     true,
     false,
     true,
     true,
     false,
     true,
     true,
     false,
     WindowKind::tool,
     std::nullopt},
    {"notebook",
     "Quarn Notebook",
     "/notebook.html",
     {900, 640},
     shell::LogicalSize{720, 480},
     true,
     true,
     true,
     false,
     true,
     false,
     false,
     true,
     true,
     true,
     true,
     WindowKind::normal,
     std::nullopt,
     true},
    {"settings",
     "Quarn Settings",
     "/settings.html",
     {760, 620},
     shell::LogicalSize{640, 520},
     true,
     true,
     true,
     false,
     true,
     false,
     false,
     true,
     true,
     true,
     true,
     WindowKind::normal,
     std::nullopt,
     true},
    {"onboarding",
     "Welcome to Quarn",
     "/onboarding.html",
     {640, 520},
     shell::LogicalSize{640, 520},
     true,
     true,
     true,
     false,
     true,
     false,
     false,
     false,
     false,
     true,
     true,
     WindowKind::normal,
     std::nullopt},
};

void expect_options(const WindowOptions& options, const Expected& expected) {
  SCOPED_TRACE(expected.label);
  EXPECT_EQ(options.title, expected.title);
  EXPECT_EQ(options.page, expected.page);
  EXPECT_EQ(options.size, expected.size);
  EXPECT_EQ(options.min_size, expected.min_size);
  EXPECT_EQ(options.visible, expected.visible);
  EXPECT_EQ(options.focus_on_show, expected.focus);
  EXPECT_EQ(options.focusable, expected.focusable);
  EXPECT_EQ(options.transparent, expected.transparent);
  EXPECT_EQ(options.decorations, expected.decorations);
  EXPECT_EQ(options.always_on_top, expected.on_top);
  EXPECT_EQ(options.skip_taskbar, expected.skip_taskbar);
  EXPECT_EQ(options.resizable, expected.resizable);
  EXPECT_EQ(options.maximisable, expected.maximisable);
  EXPECT_EQ(options.minimisable, expected.minimisable);
  EXPECT_EQ(options.centred, expected.centred);
  EXPECT_EQ(options.kind, expected.kind);
  EXPECT_EQ(options.card, expected.card);
  EXPECT_EQ(options.own_page_process, expected.own_page_process);
  EXPECT_FALSE(options.position);
}

TEST(SetUp, CreatesThePanelToastAndOverlayHiddenWithTheirOptionsAndRecordsTheirIds) {
  StartedApp started;
  ASSERT_TRUE(started.start());
  EXPECT_EQ(started.shell.window_labels(), (std::vector<std::string>{"panel", "toast", "overlay"}));
  for (const auto& expected : std::span(kWindows).first(3)) {
    const auto* window = started.shell.window(expected.label);
    ASSERT_NE(window, nullptr) << expected.label;
    expect_options(window->options, expected);
    EXPECT_FALSE(window->visible);
    EXPECT_FALSE(window->focused);
    EXPECT_EQ(window_handle(*started.state()->platform, expected.label), window->native_id);
  }
  // Clicks fall through the toast to the window below.
  EXPECT_TRUE(started.shell.window("toast")->click_through);
  EXPECT_FALSE(started.shell.window("panel")->click_through);
  ASSERT_NE(started.shell.tray("quarn"), nullptr);
}

TEST(SetUp, OpensTheWindowsOnDemandWithTheirOptions) {
  for (const auto& expected : std::span(kWindows).subspan(3))
    expect_options(window_options(expected.label), expected);
  // An unknown label gets the onboarding window's page and sizes.
  expect_options(window_options("elsewhere"), kWindows[5]);

  StartedApp started;
  ASSERT_TRUE(started.start());
  ASSERT_TRUE(open_secondary_window(*started.app, "settings"));
  const auto* settings = started.shell.window("settings");
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->visible);
  EXPECT_TRUE(settings->focused);
  // Centred on the 1920 x 1080 screen.
  EXPECT_EQ(settings->position, (shell::PhysicalPosition{580, 230}));
}

TEST(SetUp, BringsAnOpenWindowForwardInsteadOfOpeningASecondOne) {
  StartedApp started;
  ASSERT_TRUE(started.start());
  ASSERT_TRUE(open_secondary_window(*started.app, "notebook"));
  ASSERT_TRUE(started.shell.hide_window("notebook"));
  ASSERT_TRUE(open_secondary_window(*started.app, "notebook"));
  EXPECT_EQ(std::ranges::count(started.shell.window_labels(), std::string("notebook")), 1);
  const auto* notebook = started.shell.window("notebook");
  EXPECT_TRUE(notebook->visible);
  EXPECT_TRUE(notebook->focused);
}

TEST(SetUp, OpensOnboardingOnlyOnAFirstRunNotStartedAtLoginOrForTheSmokeTest) {
  struct Case {
    std::vector<std::string> args;
    bool completed;
    bool opens;
  };
  const Case cases[] = {
      {{"quarn"}, false, true},
      {{"quarn", "--autostart"}, false, false},
      {{"quarn", "--smoke-test"}, false, false},
      {{"quarn"}, true, false},
      {{"quarn", "--Autostart"}, false, true},  // switches compare exactly
  };
  for (const auto& test : cases) {
    StartOptions options;
    options.args = test.args;
    options.onboarding_completed = test.completed;
    StartedApp started(options);
    ASSERT_TRUE(started.start());
    EXPECT_EQ(started.shell.has_window("onboarding"), test.opens) << test.args.back();
    if (test.opens) {
      // After the tray icon was created.
      EXPECT_EQ(started.shell.window_labels().back(), "onboarding");
      EXPECT_NE(started.shell.tray("quarn"), nullptr);
    }
  }
}

TEST(SetUp, AWindowOrTrayThatCannotBeCreatedEndsTheStartUp) {
  struct Case {
    const char* taken;  // created before set-up, so set-up's own creation fails
    std::vector<std::string> created;
  };
  const Case cases[] = {
      {"panel", {"panel"}},
      {"toast", {"toast", "panel"}},
      {"overlay", {"overlay", "panel", "toast"}},
  };
  for (const auto& test : cases) {
    StartedApp started;
    ASSERT_TRUE(started.shell.create_window(test.taken, window_options(test.taken)));
    auto result = started.start();
    ASSERT_FALSE(result) << test.taken;
    EXPECT_EQ(result.error().display(),
              "a window labelled " + std::string(test.taken) + " exists already");
    EXPECT_EQ(started.shell.window_labels(), test.created);
    EXPECT_EQ(started.shell.tray("quarn"), nullptr);
  }

  StartedApp started;
  shell::TrayOptions someone_else;
  someone_else.id = "quarn";
  ASSERT_TRUE(started.shell.create_tray(someone_else));
  auto result = started.start();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "a tray icon quarn exists already");
}

}  // namespace
}  // namespace quarn::app
