// The tray: its menu trees, labels, tooltip, pictures and clicks.

#include "tray.hpp"

#include <gtest/gtest.h>

#include "quarn/store/settings.hpp"

#include "quarn/app/model/flow.hpp"
#include "quarn/store/history.hpp"
#include "quarn/store/testing/database.hpp"
#include "settings_apply.hpp"
#include "support/fakes.hpp"

namespace quarn::app {
namespace {

using shell::MenuItem;
using testing::StartedApp;
using testing::StartOptions;

constexpr std::int64_t kStart = 1'800'000'000'000;  // the fixture's virtual wall time

std::vector<MenuItem> tail_items() {
  return {MenuItem::separator(), MenuItem::action("notebook", "Notebook…"),
          MenuItem::action("settings", "Settings…"), MenuItem::separator(),
          MenuItem::action("quit", "Quit Quarn")};
}

std::vector<MenuItem> expected_menu(bool paused, std::vector<MenuItem> recent = {}) {
  std::vector<MenuItem> menu = {MenuItem::check("toggle", "Quarn is on", !paused)};
  if (!paused) menu.push_back(MenuItem::action("pause-hour", "Pause for 1 hour"));
  menu.push_back(MenuItem::separator());
  menu.push_back(MenuItem::action("selection", "Look up selection\tCtrl+Alt+G", !paused));
  menu.push_back(MenuItem::action("area", "Read an area\tCtrl+Alt+A", !paused));
  menu.push_back(MenuItem::action("screen", "Translate on screen\tCtrl+Alt+T", !paused));
  if (!recent.empty()) {
    menu.push_back(MenuItem::separator());
    menu.push_back(MenuItem::action("", "Recent", false));
    menu.insert(menu.end(), recent.begin(), recent.end());
  }
  auto tail = tail_items();
  menu.insert(menu.end(), tail.begin(), tail.end());
  return menu;
}

std::string record_lookup(store::Store& store, std::string text, std::string summary_sense,
                          std::int64_t at) {
  core::LookupResult answer;
  answer.text = text;
  answer.target_language = "de";
  answer.context_sentence = "A sentence with " + text + ".";
  answer.word = core::WordEntry{.headword = text, .sense_in_context = summary_sense};
  auto id = store::History(store).record(answer, store::CaptureMethod::Ocr,
                                         {"editor", "Editor", "notes.txt", std::nullopt}, at);
  EXPECT_TRUE(id) << id.error().display();
  return id ? *id : "";
}

const shell::TrayOptions& tray(StartedApp& started) {
  const auto* options = started.shell.tray("quarn");
  EXPECT_NE(options, nullptr);
  return *options;
}

TEST(Tray, ShowsTheMenuOfAProgramThatIsOnWithTheNormalPicture) {
  StartedApp started;
  ASSERT_TRUE(started.start());
  EXPECT_EQ(tray(started).menu, expected_menu(false));
  EXPECT_EQ(tray(started).icon_png, tray_icon_png(false));
  EXPECT_EQ(tray(started).tooltip, "Quarn — point at a word and tap Ctrl");
  EXPECT_FALSE(tray(started).menu_on_left_click);
}

TEST(Tray, PausingGreysTheLookupsAndComingBackAfterTheHourRestoresThem) {
  StartedApp started;
  ASSERT_TRUE(started.start());
  ASSERT_TRUE(started.shell.click_menu_item("pause-hour"));
  started.pump();
  EXPECT_EQ(current_settings(*started.state()).paused_until, kStart + kPauseHourMs);
  EXPECT_EQ(store::SettingsTable(*started.state()->store).load_settings()->paused_until,
            kStart + kPauseHourMs);
  EXPECT_EQ(tray(started).menu, expected_menu(true));
  EXPECT_EQ(tray(started).icon_png, tray_icon_png(true));
  EXPECT_EQ(tray(started).tooltip, "Quarn — paused");

  // The lookups of a paused program do nothing, even when clicked.
  started.shell.clear_sent_events();
  started.handle_menu("area");
  started.handle_menu("screen");
  started.pump();
  EXPECT_TRUE(started.shell.sent_to("toast").empty());

  // The settings are applied again just after the pause's end.
  started.advance(std::chrono::milliseconds(kPauseHourMs + kPauseEndSlackMs));
  EXPECT_EQ(tray(started).menu, expected_menu(false));
  EXPECT_EQ(tray(started).tooltip, "Quarn — point at a word and tap Ctrl");
}

TEST(Tray, TheSwitchPausesWithoutEndAndResumes) {
  StartedApp started;
  ASSERT_TRUE(started.start());
  ASSERT_TRUE(started.shell.click_menu_item("toggle"));
  started.pump();
  EXPECT_EQ(current_settings(*started.state()).paused_until, kPauseWithoutEnd);
  EXPECT_EQ(tray(started).menu, expected_menu(true));
  ASSERT_TRUE(started.shell.click_menu_item("toggle"));
  started.pump();
  EXPECT_EQ(current_settings(*started.state()).paused_until, std::nullopt);
  EXPECT_EQ(store::SettingsTable(*started.state()->store).load_settings()->paused_until,
            std::nullopt);
  EXPECT_EQ(tray(started).menu, expected_menu(false));
}

TEST(Tray, ListsTheThreeNewestLookupsWithLabelsThatCannotBreakTheMenu) {
  std::vector<std::string> ids;
  StartOptions options;
  options.prepare = [&](const std::filesystem::path& data_dir) {
    auto store = store::Store::open((data_dir / "quarn.db").string());
    ASSERT_TRUE(store);
    ids.push_back(record_lookup(**store, "oldest", "not shown", kStart - 40'000'000));
    ids.push_back(record_lookup(**store, "A & B\nsecond line", "and & or", kStart - 30'000'000));
    ids.push_back(record_lookup(**store, "tab\there", "a tab", kStart - 20'000'000));
    // A row without a summary gets no meaning column.
    ASSERT_TRUE(store::testing::execute(
        **store, "UPDATE history SET summary = '' WHERE text = 'tab\there'"));
    ids.push_back(record_lookup(**store, std::string(40, 'x'),
                                "a meaning that is longer than twenty-eight", kStart - 10'000'000));
  };
  StartedApp started(options);
  ASSERT_TRUE(started.start());
  EXPECT_EQ(tray(started).menu,
            expected_menu(false, {
                                     MenuItem::action(
                                         "recent:" + ids[3],
                                         std::string(31, 'x') + "…\ta meaning that is longer th…"),
                                     MenuItem::action("recent:" + ids[2], "tab here"),
                                     MenuItem::action("recent:" + ids[1], "A && B\tand && or"),
                                 }));
}

TEST(Tray, ARecentLookupReopensAtThePointerEvenWhilePaused) {
  std::string id;
  StartOptions options;
  options.prepare = [&](const std::filesystem::path& data_dir) {
    auto store = store::Store::open((data_dir / "quarn.db").string());
    ASSERT_TRUE(store);
    id = record_lookup(**store, "meander", "to wind", kStart - 1000);
  };
  StartedApp started(options);
  started.fake->input.windows->set_cursor(input::Point{300, 200});
  ASSERT_TRUE(started.start());
  ASSERT_TRUE(started.shell.click_menu_item("toggle"));
  started.pump();
  started.shell.clear_sent_events();

  ASSERT_TRUE(started.shell.click_menu_item("recent:" + id));
  started.pump();
  auto shown = started.shell.sent_to("panel");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front().event, "panel:show");
  auto model = nlohmann::json::parse(shown.front().payload_json)["model"];
  EXPECT_EQ(model["word"]["headword"], "meander");
  EXPECT_EQ(model["context"]["sentence"], "A sentence with meander.");
  auto geometry = started.state()->flow->panel_geometry();
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->anchor, (core::ScreenRect{300, 200, 1, 1}));
  EXPECT_FALSE(geometry->tap);
  // On the desktop's one 1920 x 1080 monitor.
  EXPECT_EQ(geometry->work_area, (core::ScreenRect{0, 0, 1920, 1040}));

  // An id that is not among the recent rows does nothing.
  started.state()->flow->hide_panel();
  started.pump();
  started.shell.clear_sent_events();
  started.handle_menu("recent:00000000-0000-4000-8000-000000000000");
  started.handle_menu("nothing-like-it");
  started.pump();
  EXPECT_TRUE(started.shell.sent_to("panel").empty());
}

TEST(Tray, OpensTheNotebookAndSettingsAndQuitsWithExitCodeZero) {
  StartedApp started;
  ASSERT_TRUE(started.start());
  started.shell.tray_event({"quarn", shell::TrayEvent::Kind::double_click});
  started.shell.tray_event(
      {"quarn", shell::TrayEvent::Kind::click, shell::TrayEvent::Button::right});
  started.shell.tray_event({"quarn", shell::TrayEvent::Kind::click, shell::TrayEvent::Button::left,
                            shell::TrayEvent::ButtonState::down});
  EXPECT_FALSE(started.shell.has_window("notebook"));
  started.shell.tray_event({"quarn", shell::TrayEvent::Kind::click});
  EXPECT_TRUE(started.shell.has_window("notebook"));
  ASSERT_TRUE(started.shell.click_menu_item("settings"));
  EXPECT_TRUE(started.shell.has_window("settings"));

  EXPECT_FALSE(started.shell.exit_code());
  ASSERT_TRUE(started.shell.click_menu_item("quit"));
  started.pump();
  EXPECT_EQ(started.shell.exit_code(), 0);
}

TEST(Tray, TheTooltipSaysWhetherPointingWorks) {
  StartOptions options;
  options.prepare = [](const std::filesystem::path& data_dir) {
    core::Settings settings;
    settings.onboarding_completed = true;
    settings.gestures.hover_enabled = false;
    testing::store_settings(data_dir, settings);
  };
  StartedApp started(options);
  ASSERT_TRUE(started.start());
  EXPECT_EQ(tray(started).tooltip, "Quarn");
}

TEST(TrayItemLabel, KeepsTheFirstLineAndCutsItToTheLimit) {
  const std::tuple<std::string, std::size_t, std::string> cases[] = {
      {std::string(32, 'a'), 32, std::string(32, 'a')},
      {std::string(40, 'a'), 32, std::string(31, 'a') + "…"},
      {std::string(30, 'a') + "  bcd", 32, std::string(30, 'a') + "…"},
      {"first\r\nsecond", 32, "first"},
      {"ärger über änderungen im büro", 10, "ärger übe…"},
      {"bell\x07 and\x1b[31m", 32, "bell  and [31m"},
      {"", 32, ""},
  };
  for (const auto& [text, limit, expected] : cases) {
    EXPECT_EQ(tray_item_label(text, limit), expected) << text;
  }
}

TEST(TrayIcon, IsTwoDifferentThirtyTwoPixelPngPictures) {
  for (bool paused : {false, true}) {
    const std::string& png = tray_icon_png(paused);
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x20\0\0\0\x20", 8));
  }
  EXPECT_NE(tray_icon_png(false), tray_icon_png(true));
}

}  // namespace
}  // namespace quarn::app
