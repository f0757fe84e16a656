#include "quarn/shell/headless_shell.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "quarn/base/runtime.hpp"

namespace quarn::shell {
namespace {

using nlohmann::json;

class HeadlessShellTest : public ::testing::Test {
 protected:
  Runtime runtime;
  HeadlessShell shell{runtime, HeadlessOptions{.data_dir = "/data/quarn"}};

  WindowOptions page(std::string path, bool visible = true) {
    WindowOptions options;
    options.page = std::move(path);
    options.size = {380, 220};
    options.visible = visible;
    return options;
  }
};

TEST_F(HeadlessShellTest, RoutesPageCommandsToTheHandlerAndRefusesEverythingElse) {
  std::vector<std::string> handled;
  shell.set_command_handler([&](Invocation& invocation) {
    if (invocation.command != "panel_pin") return false;
    handled.push_back(invocation.window_label + " " + invocation.args.dump());
    invocation.responder.answer("null");
    return true;
  });
  EXPECT_TRUE(shell.invoke("panel", "panel_pin", {{"pinned", true}}).ok());
  EXPECT_EQ(handled, std::vector<std::string>{"panel {\"pinned\":true}"});

  const std::pair<std::string, std::string> refused[] = {
      {"Panel_pin", "Command Panel_pin not found"},
      {"panel_pin ", "Command panel_pin  not found"},
      {"panel", "Command panel not found"},
      {"plugin:dialog|open", "plugin:dialog|open is not allowed from a page"},
      {"shell:window_close", "shell:window_close is not allowed from a page"},
      {"shell:", "shell: is not allowed from a page"},
  };
  for (const auto& [command, text] : refused) {
    auto answer = shell.invoke("panel", command);
    ASSERT_TRUE(answer.ready()) << command;
    EXPECT_FALSE(answer.ok()) << command;
    EXPECT_EQ(answer.rejection(), text);
  }
  // The event operations are granted in the program's windows only.
  EXPECT_EQ(shell.invoke("devtools", "shell:listen", {{"event", "x"}, {"handler", 1}}).rejection(),
            "shell:listen is not allowed from a page");
  EXPECT_EQ(handled.size(), 1u);
}

TEST_F(HeadlessShellTest, AResponderAnswersOnceFromAnyThreadAndNeverLeavesAPageWaiting) {
  std::vector<Responder> parked;
  shell.set_command_handler([&](Invocation& invocation) {
    const auto& command = invocation.command;
    if (command == "drop") return true;  // the responder goes away unused
    if (command == "not_json") invocation.responder.answer("{oops");
    if (command == "twice") {
      invocation.responder.answer("1");
      invocation.responder.answer("2");
      invocation.responder.reject("3");
    }
    if (command == "later") parked.push_back(std::move(invocation.responder));
    return true;
  });
  EXPECT_EQ(shell.invoke("panel", "drop").rejection(), kDroppedUnanswered);
  EXPECT_EQ(shell.invoke("panel", "not_json").rejection(), kInvalidAnswer);
  auto twice = shell.invoke("panel", "twice");
  EXPECT_EQ(twice.json(), "1");

  auto later = shell.invoke("settings", "later");
  EXPECT_FALSE(later.ready());
  std::thread worker([responder = std::move(parked.at(0))]() mutable {
    responder.answer_value(json{{"b", 2}, {"a", "é"}});
  });
  worker.join();
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(later.json(), R"({"a":"é","b":2})");
  EXPECT_EQ(later.value()["b"], 2);
}

TEST_F(HeadlessShellTest, DeliversEventsToTheListeningPagesOfTheAddressedWindowOnly) {
  auto id = shell.invoke("panel", "shell:listen",
                         {{"event", "panel:show"}, {"target", {{"kind", "any"}}}, {"handler", 7}});
  ASSERT_TRUE(id.ok()) << id.rejection();
  shell.invoke("toast", "shell:listen", {{"event", "panel:show"}, {"handler", 3}});

  shell.emit_to("panel", "panel:show", R"({"model":{"lookupId":1}})");
  shell.emit_to("panel", "panel:hide", "{}");  // nobody listens
  shell.emit_to("notebook", "panel:show", "{}");
  auto deliveries = shell.page_deliveries();
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].label, "panel");
  EXPECT_EQ(deliveries[0].callback_id, 7u);
  EXPECT_EQ(deliveries[0].envelope_json, R"({"event":"panel:show","id":)" + id.json() +
                                             R"(,"payload":{"model":{"lookupId":1}}})");

  // Everything sent is captured in order, whether it reached a page or not.
  EXPECT_EQ(shell.sent_events(),
            (std::vector<SentEvent>{{"panel", "panel:show", R"({"model":{"lookupId":1}})"},
                                    {"panel", "panel:hide", "{}"},
                                    {"notebook", "panel:show", "{}"}}));

  // From another thread, the delivery waits for the UI thread.
  std::thread([&] { shell.emit_to("panel", "panel:show", "2"); }).join();
  EXPECT_EQ(shell.page_deliveries().size(), 1u);
  shell.pump();
  EXPECT_EQ(shell.page_deliveries().size(), 2u);

  EXPECT_EQ(
      shell.invoke("panel", "shell:unlisten", {{"event", "panel:show"}, {"eventId", id.value()}})
          .json(),
      "null");
  shell.emit_to("panel", "panel:show", "3");
  EXPECT_EQ(shell.page_deliveries().size(), 2u);
}

TEST_F(HeadlessShellTest, AReloadedPageLosesItsListeners) {
  ASSERT_TRUE(shell.create_window("panel", page("/panel.html")));
  shell.invoke("panel", "shell:listen", {{"event", "e"}, {"handler", 1}});
  shell.reload_page("panel");
  shell.emit_to("panel", "e", "null");
  EXPECT_TRUE(shell.page_deliveries().empty());
  EXPECT_EQ(shell.window("panel")->pages_loaded, 2);
}

TEST_F(HeadlessShellTest, PageEmitsReachPagesButNeverNativeListeners) {
  std::vector<std::string> heard;
  shell.listen(std::string(kDeepLinkEvent),
               [&](std::string_view, std::string_view payload) { heard.emplace_back(payload); });
  shell.invoke("settings", "shell:listen",
               {{"event", std::string(kDeepLinkEvent)}, {"handler", 4}});

  auto emitted = shell.invoke("panel", "shell:emit",
                              {{"event", std::string(kDeepLinkEvent)},
                               {"payload", json::array({"quarn://auth?grant=forged"})}});
  EXPECT_EQ(emitted.json(), "null");
  EXPECT_TRUE(heard.empty());
  ASSERT_EQ(shell.page_deliveries().size(), 1u);
  EXPECT_EQ(shell.page_deliveries()[0].label, "settings");

  shell.invoke("toast", "shell:emit_to",
               {{"target", "settings"}, {"event", std::string(kDeepLinkEvent)}});
  EXPECT_EQ(shell.page_deliveries().size(), 2u);
  EXPECT_TRUE(heard.empty());

  shell.emit(kDeepLinkEvent, R"(["quarn://auth?grant=real"])");
  EXPECT_EQ(heard, std::vector<std::string>{R"(["quarn://auth?grant=real"])"});
  EXPECT_EQ(shell.page_deliveries().size(), 3u);

  const std::pair<json, std::string> bad[] = {
      {json::object(),
       "invalid args `event` for command `shell:listen`: command shell:listen "
       "missing required key event"},
      {{{"event", 5}, {"handler", 1}},
       "invalid args `event` for command `shell:listen`: expected a non-empty string"},
      {{{"event", "e"}, {"handler", -1}},
       "invalid args `handler` for command `shell:listen`: expected a non-negative integer"},
  };
  for (const auto& [args, text] : bad) {
    EXPECT_EQ(shell.invoke("panel", "shell:listen", args).rejection(), text) << args.dump();
  }
}

TEST_F(HeadlessShellTest, RecordsWindowsWithTheirOptionsAndRefusesBadOnes) {
  WindowOptions panel = page("/panel.html", false);
  panel.focusable = false;
  panel.kind = WindowKind::tool;
  panel.transparent = true;
  ASSERT_TRUE(shell.create_window("panel", panel));
  WindowOptions settings = page("/settings.html");
  settings.size = {760, 620};
  settings.min_size = LogicalSize{640, 520};
  settings.centred = true;
  ASSERT_TRUE(shell.create_window("settings", settings));

  const HeadlessWindow* created = shell.window("panel");
  ASSERT_NE(created, nullptr);
  EXPECT_FALSE(created->visible);
  EXPECT_FALSE(created->focused);
  EXPECT_EQ(created->options.kind, WindowKind::tool);
  EXPECT_TRUE(created->options.transparent);
  EXPECT_EQ(shell.window_position("settings"), (PhysicalPosition{580, 230}));
  EXPECT_TRUE(shell.window("settings")->focused);
  EXPECT_EQ(shell.window_labels(), (std::vector<std::string>{"panel", "settings"}));

  WindowOptions tiny = page("/t.html");
  tiny.size = {0, 10};
  const std::pair<std::string, WindowOptions> bad[] = {
      {"", page("/x.html")}, {"x", page("x.html")}, {"tiny", tiny}};
  for (const auto& [label, options] : bad) {
    EXPECT_EQ(shell.create_window(label, options).error().kind(), ShellError::Kind::invalid_options)
        << label;
  }
  EXPECT_EQ(shell.create_window("panel", page("/panel.html")).error().kind(),
            ShellError::Kind::window_exists);
  EXPECT_EQ(shell.show_window("nothing").error().kind(), ShellError::Kind::no_window);
}

TEST_F(HeadlessShellTest, ReportsMovesFocusCloseRequestsAndDestruction) {
  std::vector<std::string> seen;
  shell.set_window_event_handler([&](const std::string& label, WindowEvent& event) {
    std::visit(
        [&](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, WindowMoved>) {
            seen.push_back(label + " moved " + std::to_string(e.position.x));
          } else if constexpr (std::is_same_v<E, WindowFocusChanged>) {
            seen.push_back(label + (e.focused ? " focused" : " blurred"));
          } else if constexpr (std::is_same_v<E, WindowCloseRequested>) {
            seen.push_back(label + " close requested");
            if (label == "panel") e.prevent();
          } else if constexpr (std::is_same_v<E, WindowDestroyed>) {
            seen.push_back(label + " destroyed");
          }
        },
        event);
  });
  WindowOptions panel = page("/panel.html", false);
  panel.focusable = false;
  ASSERT_TRUE(shell.create_window("panel", panel));
  ASSERT_TRUE(shell.create_window("notebook", page("/notebook.html")));
  ASSERT_TRUE(shell.show_window("panel"));  // never takes the focus
  ASSERT_TRUE(shell.move_window("panel", {100, 50}));
  ASSERT_TRUE(shell.move_window("panel", {100, 50}));  // no change, no event
  EXPECT_TRUE(shell.user_move("panel", {103, 50}));
  EXPECT_FALSE(shell.user_close("panel"));
  EXPECT_TRUE(shell.has_window("panel"));
  EXPECT_TRUE(shell.user_close("notebook"));
  EXPECT_EQ(seen, (std::vector<std::string>{"notebook focused", "panel moved 100",
                                            "panel moved 103", "panel close requested",
                                            "notebook close requested", "notebook destroyed"}));
  EXPECT_EQ(shell.window_events().size(), seen.size());
  EXPECT_FALSE(shell.exit_code());  // a window is left
}

TEST_F(HeadlessShellTest, TheLastWindowGoingAwayAsksToExitWithoutACode) {
  bool prevent = true;
  shell.set_run_event_handler([&](RunEvent& event) {
    if (auto* exit = std::get_if<RunExitRequested>(&event); exit && !exit->code && prevent) {
      exit->prevent();
    }
  });
  ASSERT_TRUE(shell.create_window("settings", page("/settings.html")));
  ASSERT_TRUE(shell.close_window("settings"));
  EXPECT_FALSE(shell.exit_code());  // refused: the program stays in the tray
  prevent = false;
  ASSERT_TRUE(shell.create_window("settings", page("/settings.html")));
  ASSERT_TRUE(shell.destroy_window("settings"));
  EXPECT_EQ(shell.exit_code(), 0);
}

TEST_F(HeadlessShellTest, RunsTheSetUpHookAndEndsWithTheExitRequestsCode) {
  std::vector<std::string> order;
  shell.set_run_event_handler([&](RunEvent& event) {
    if (std::holds_alternative<RunReady>(event)) order.push_back("ready");
    if (auto* exit = std::get_if<RunExitRequested>(&event)) {
      exit->prevent();  // has no effect on a request with a code
      order.push_back("exit " + std::to_string(*exit->code));
    }
  });
  auto code = shell.run([&]() -> Result<void, ShellError> {
    order.push_back("setup");
    std::thread([&] { shell.request_exit(3); }).join();
    return {};
  });
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 3);
  EXPECT_EQ(order, (std::vector<std::string>{"ready", "setup", "exit 3"}));

  Runtime other_runtime;
  HeadlessShell failing(other_runtime);
  auto failed = failing.run([] {
    return Result<void, ShellError>(fail(ShellError(ShellError::Kind::failed, "no store")));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "no store");
  EXPECT_FALSE(failing.run({}));  // idle, nothing asked it to end: a test would hang
}

TEST_F(HeadlessShellTest, TheTrayMenuClicksOnlyEnabledItemsAndFlipsCheckMarks) {
  std::vector<std::string> clicked;
  shell.set_menu_event_handler([&](const std::string& id) { clicked.push_back(id); });
  TrayOptions tray{.id = "quarn", .icon_png = "png", .tooltip = "Quarn", .menu = {}};
  tray.menu = {MenuItem::check("toggle", "Quarn is on", true),
               MenuItem::separator(),
               MenuItem::action("area", "Read an area\tCtrl+Alt+A", false),
               MenuItem::action("", "Recent", false),
               MenuItem::submenu("More", {MenuItem::action("notebook", "Notebook…")}),
               MenuItem::submenu("Off", {MenuItem::action("hidden", "Hidden")}, false)};
  ASSERT_TRUE(shell.create_tray(tray));
  EXPECT_EQ(shell.create_tray(tray).error().kind(), ShellError::Kind::tray_exists);

  EXPECT_TRUE(shell.click_menu_item("toggle"));
  EXPECT_FALSE(shell.tray("quarn")->menu[0].checked);
  EXPECT_TRUE(shell.click_menu_item("notebook"));
  for (std::string id : {"area", "", "hidden", "missing"}) EXPECT_FALSE(shell.click_menu_item(id));
  EXPECT_EQ(clicked, (std::vector<std::string>{"toggle", "notebook"}));

  ASSERT_TRUE(shell.set_tray_menu("quarn", {MenuItem::action("quit", "Quit Quarn")}));
  ASSERT_TRUE(shell.set_tray_tooltip("quarn", "Quarn — paused"));
  EXPECT_EQ(shell.tray("quarn")->menu.size(), 1u);
  EXPECT_EQ(shell.tray("quarn")->tooltip, "Quarn — paused");
  EXPECT_EQ(shell.set_tray_icon("other", "x").error().kind(), ShellError::Kind::no_tray);
}

TEST_F(HeadlessShellTest, ASecondLaunchHandsOverItsArgumentsAndItsOneLink) {
  std::vector<std::string> links;
  std::vector<std::vector<std::string>> launches;
  shell.listen(std::string(kDeepLinkEvent),
               [&](std::string_view, std::string_view payload) { links.emplace_back(payload); });
  shell.set_second_launch_handler(
      [&](const std::vector<std::string>& args, const std::string&) { launches.push_back(args); });
  shell.second_launch({"/usr/bin/quarn", "QUARN://auth?grant=abc"});
  shell.second_launch({"/usr/bin/quarn", "quarn://auth?grant=abc", "--autostart"});
  shell.second_launch({"/usr/bin/quarn", "--smoke-test"});
  EXPECT_EQ(links, std::vector<std::string>{R"(["quarn://auth?grant=abc"])"});
  EXPECT_EQ(launches.size(), 3u);
  EXPECT_EQ(launches[0][1], "QUARN://auth?grant=abc");  // the raw argument, unchanged

  Runtime other_runtime;
  HeadlessOptions options;
  options.another_instance_running = true;
  HeadlessShell later(other_runtime, options);
  EXPECT_EQ(later.claim_single_instance({"quarn", "x"}, "/"), InstanceRole::secondary);
  EXPECT_EQ(later.handed_over(), (std::vector<std::string>{"quarn", "x"}));
  EXPECT_EQ(shell.claim_single_instance({"quarn"}, "/"), InstanceRole::primary);
}

TEST(DeepLinksOfLaunch, TakeExactlyOneQuarnAddress) {
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"quarn", "quarn://auth?grant=a"}, {"quarn://auth?grant=a"}},
      {{"quarn", "Quarn://auth?grant=a"}, {"quarn://auth?grant=a"}},
      {{"quarn", "quarn://"}, {"quarn://"}},
      {{"quarn"}, {}},
      {{"quarn", "https://auth?grant=a"}, {}},
      {{"quarn", "quarn-page://localhost/panel.html"}, {}},
      {{"quarn", "--autostart"}, {}},
      {{"quarn", "quarn://a", "quarn://b"}, {}},
  };
  for (const auto& [args, links] : cases) EXPECT_EQ(deep_links_of_launch(args), links);
}

TEST_F(HeadlessShellTest, DialogsAnswerWhatTheTestScriptedOnTheUiThread) {
  shell.script_dialog(std::filesystem::path("/tmp/out.csv"));
  std::vector<std::optional<std::filesystem::path>> chosen;
  shell.pick_file_to_save(
      SaveFileDialog{
          "Export notebook as CSV", {{"CSV", {"csv"}}}, "quarn-notebook.csv", "notebook"},
      [&](auto file) { chosen.push_back(file); });
  shell.pick_file_to_open(OpenFileDialog{"Choose an application", {}, ""},
                          [&](auto file) { chosen.push_back(file); });
  EXPECT_TRUE(chosen.empty());  // completions run on the loop, later
  shell.pump();
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0], std::filesystem::path("/tmp/out.csv"));
  EXPECT_EQ(chosen[1], std::nullopt);  // unscripted: cancelled
  EXPECT_EQ(shell.dialog_requests()[0].default_name, "quarn-notebook.csv");

  ASSERT_TRUE(shell.write_clipboard_text("serendipity"));
  EXPECT_EQ(shell.clipboard_text(), "serendipity");
  EXPECT_EQ(shell.app_data_dir(), std::filesystem::path("/data/quarn"));
}

}  // namespace
}  // namespace quarn::shell
