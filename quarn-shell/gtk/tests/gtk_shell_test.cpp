// The GTK shell on a real (virtual) display: pages served and bridged in
// WebKitGTK, windows, the tray menu, the clipboard and a second launch.

#include "quarn/shell/gtk_shell.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

// After gtest: the X11 headers define None, a name gtest uses.
#include <gdk/gdkx.h>

#include "quarn/base/log.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/shell/app_context.hpp"

namespace quarn::shell::testing {
EmbeddedAssets fixture_assets();
}

namespace quarn::shell {
namespace {

using nlohmann::json;

// Runs `step` on the loop after `ms` milliseconds.
void after(unsigned ms, std::function<void()> step) {
  auto* owned = new std::function<void()>(std::move(step));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs `then` once `ready` holds, checking every 20 ms; gives up (and says
// so) after `ms` milliseconds.
void when(std::function<bool()> ready, std::function<void()> then, unsigned ms = 10000) {
  struct Wait {
    std::function<bool()> ready;
    std::function<void()> then;
    gint64 deadline;
  };
  auto* wait = new Wait{std::move(ready), std::move(then), g_get_monotonic_time() + ms * 1000};
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 20,
      [](gpointer data) -> gboolean {
        auto* wait = static_cast<Wait*>(data);
        if (wait->ready()) {
          wait->then();
          return G_SOURCE_REMOVE;
        }
        if (g_get_monotonic_time() < wait->deadline) return G_SOURCE_CONTINUE;
        ADD_FAILURE() << "a condition did not come true in time";
        wait->then();
        return G_SOURCE_REMOVE;
      },
      wait, [](gpointer data) { delete static_cast<Wait*>(data); });
}

// The window's size as the X server has it.
std::optional<std::pair<int, int>> server_size(const Shell& shell, const std::string& label) {
  auto xid = shell.native_window_id(label);
  if (!xid) return std::nullopt;
  GdkWindow* window = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), *xid);
  if (!window) return std::nullopt;
  int x = 0, y = 0, width = 0, height = 0;
  gdk_window_get_geometry(window, &x, &y, &width, &height);
  g_object_unref(window);
  return std::pair{width, height};
}

// The colour of one screen pixel, as 0xRRGGBB.
std::uint32_t screen_pixel(int x, int y) {
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  if (!pixbuf) return 0;
  const guchar* rgb = gdk_pixbuf_get_pixels(pixbuf);
  const std::uint32_t colour = (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
  g_object_unref(pixbuf);
  return colour;
}

std::string unique_id(const char* name) {
  return std::string("app.quarn.Test.") + name + "P" + std::to_string(::getpid());
}

class GtkShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GtkShellOptions options;
    options.context = build_app_context(testing::fixture_assets());
    options.application_id =
        unique_id(::testing::UnitTest::GetInstance()->current_test_info()->name());
    auto created = GtkShell::create(runtime, std::move(options));
    if (!created) GTEST_SKIP() << created.error().display();
    shell = std::move(*created);
    // A safety net, so a broken page ends the test instead of hanging it.
    after(60000, [this] { shell->request_exit(99); });
  }

  Runtime runtime;
  std::unique_ptr<GtkShell> shell;
};

WindowOptions probe_window(bool visible) {
  WindowOptions options;
  options.title = "Quarn shell probe";
  options.page = "/probe.html";
  options.size = {640, 420};
  options.position = PhysicalPosition{40, 40};
  options.visible = visible;
  return options;
}

// A hidden window like the panel: transparent, without a frame, above the
// others, never focused and not resizable by the user; showing the card page.
WindowOptions card_window(PhysicalPosition position, LogicalSize size) {
  WindowOptions options = probe_window(false);
  options.page = "/card.html";
  options.position = position;
  options.size = size;
  options.decorations = false;
  options.resizable = false;
  options.focusable = false;
  options.focus_on_show = false;
  options.always_on_top = true;
  options.transparent = true;
  options.kind = WindowKind::tool;
  return options;
}

TEST_F(GtkShellTest, APageReachesTheProgramThroughTheBridgeUnderTheSecurityPolicy) {
  json report;
  shell->set_command_handler([&](Invocation& invocation) {
    if (invocation.command == "probe_echo") {
      invocation.responder.answer_value(
          json{{"label", invocation.window_label}, {"args", invocation.args}});
    } else if (invocation.command == "probe_ready") {
      invocation.responder.answer("null");
      shell->emit_to(invocation.window_label, "probe:ping", R"({"n":1})");
    } else if (invocation.command == "probe_report") {
      report = invocation.args;
      invocation.responder.answer("null");
      after(400, [&] {  // let the page paint its last state
        auto artifacts = std::filesystem::path(
            std::getenv("QUARN_ARTIFACT_DIR") ? std::getenv("QUARN_ARTIFACT_DIR") : ".");
        std::filesystem::create_directories(artifacts);
        auto xid = shell->native_window_id("panel");
        std::string command = "import -window " + std::to_string(xid.value_or(0)) + " " +
                              (artifacts / "gtk_shell_probe.png").string();
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "screenshot failed: " << command;
        shell->request_exit(0);
      });
    } else {
      return false;
    }
    return true;
  });
  auto code = shell->run([&]() -> Result<void, ShellError> {
    return shell->create_window("panel", probe_window(true));
  });
  ASSERT_TRUE(code) << code.error().display();
  ASSERT_EQ(*code, 0) << "the page never reported";

  EXPECT_EQ(report.value("error", ""), "");
  EXPECT_EQ(report["bridge"], true);
  EXPECT_EQ(report["inlineRan"], false) << "an inline script ran despite the policy";
  EXPECT_EQ(report["inlineStyle"], "italic");
  EXPECT_EQ(report["styled"], "solid") << "the style sheet did not load";
  EXPECT_EQ(report["fetchBlocked"], true);
  EXPECT_EQ(report["echo"], (json{{"label", "panel"}, {"args", {{"text", "héllo"}, {"n", 3}}}}));
  EXPECT_EQ(report["notAllowed"], "plugin:window|close is not allowed from a page");
  EXPECT_EQ(report["notFound"], "Command nope not found");
  EXPECT_EQ(report["heard"],
            (json{{"event", "probe:ping"}, {"id", report["listenId"]}, {"payload", {{"n", 1}}}}));
}

TEST_F(GtkShellTest, ASecondLaunchHandsItsArgumentsAndLinkToTheFirstInstance) {
  const char* helper = std::getenv("QUARN_SECOND_LAUNCH");
  if (!helper) GTEST_SKIP() << "QUARN_SECOND_LAUNCH names no helper";
  std::vector<std::string> handed;
  std::vector<std::string> links;
  int helper_status = -1;
  auto finish = [&] {
    if (!handed.empty() && helper_status >= 0) shell->request_exit(0);
  };
  shell->listen(std::string(kDeepLinkEvent),
                [&](std::string_view, std::string_view payload) { links.emplace_back(payload); });
  shell->set_second_launch_handler([&](const std::vector<std::string>& args, const std::string&) {
    handed = args;
    finish();
  });
  std::string id = unique_id(::testing::UnitTest::GetInstance()->current_test_info()->name());
  auto code = shell->run([&]() -> Result<void, ShellError> {
    std::vector<std::string> argv = {helper, id, "/usr/bin/quarn", "quarn://auth?grant=abc123"};
    std::vector<char*> raw;
    for (auto& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    GPid pid = 0;
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, raw.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                       &pid, &error)) {
      std::string text = error->message;
      g_error_free(error);
      return fail(ShellError(ShellError::Kind::failed, text));
    }
    static std::function<void(int)> exited;
    exited = [&](int status) {
      helper_status = WIFEXITED(status) ? WEXITSTATUS(status) : 100;
      finish();
    };
    g_child_watch_add(
        pid,
        [](GPid child, gint status, gpointer) {
          g_spawn_close_pid(child);
          exited(status);
        },
        nullptr);
    return {};
  });
  ASSERT_TRUE(code) << code.error().display();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(helper_status, 0) << "the later launch did not hand over";
  EXPECT_EQ(handed, (std::vector<std::string>{"/usr/bin/quarn", "quarn://auth?grant=abc123"}));
  EXPECT_EQ(links, std::vector<std::string>{R"(["quarn://auth?grant=abc123"])"});
}

TEST_F(GtkShellTest, WindowsFollowTheProgramAndReportTheirEvents) {
  std::vector<std::string> events;
  shell->set_window_event_handler([&](const std::string& label, WindowEvent& event) {
    if (std::holds_alternative<WindowMoved>(event)) events.push_back(label + " moved");
    if (auto* close = std::get_if<WindowCloseRequested>(&event)) {
      events.push_back(label + " close requested");
      if (label == "panel") close->prevent();
    }
    if (std::holds_alternative<WindowDestroyed>(event)) events.push_back(label + " destroyed");
  });
  bool last_window_exit = false;
  shell->set_run_event_handler([&](RunEvent& event) {
    if (auto* exit = std::get_if<RunExitRequested>(&event); exit && !exit->code) {
      last_window_exit = true;
      exit->prevent();
    }
  });
  std::optional<PhysicalPosition> moved_to;
  std::optional<PhysicalSize> resized_to;
  bool visible_after_show = false;
  bool hidden_at_start = true;
  auto code = shell->run([&]() -> Result<void, ShellError> {
    WindowOptions panel = probe_window(false);
    panel.decorations = false;
    panel.resizable = false;
    panel.focusable = false;
    panel.always_on_top = true;
    panel.skip_taskbar = true;
    panel.transparent = true;
    panel.kind = WindowKind::tool;
    if (auto created = shell->create_window("panel", panel); !created) return created;
    if (auto created = shell->create_window("settings", probe_window(true)); !created) {
      return created;
    }
    hidden_at_start = !shell->is_window_visible("panel");
    EXPECT_EQ(shell->create_window("panel", panel).error().kind(), ShellError::Kind::window_exists);
    EXPECT_TRUE(shell->native_window_id("panel").has_value());
    (void)shell->show_window("panel");
    (void)shell->move_window("panel", {300, 200});
    (void)shell->resize_window("panel", {380, 220});
    // A loaded machine can take longer than any fixed wait to place the
    // window: what follows waits until it stands where it was put.
    when(
        [&] {
          return shell->window_position("panel") == PhysicalPosition{300, 200} &&
                 shell->window_size("panel") == PhysicalSize{380, 220} &&
                 std::ranges::find(events, "panel moved") != events.end();
        },
        [&] {
          visible_after_show = shell->is_window_visible("panel");
          moved_to = shell->window_position("panel");
          resized_to = shell->window_size("panel");
          (void)shell->close_window("panel");     // refused
          (void)shell->close_window("settings");  // goes
          after(200, [&] {
            (void)shell->destroy_window("panel");
            after(200, [&] { shell->request_exit(0); });
          });
        },
        30000);
    return {};
  });
  ASSERT_TRUE(code) << code.error().display();
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(hidden_at_start);
  EXPECT_TRUE(visible_after_show);
  EXPECT_EQ(moved_to, (PhysicalPosition{300, 200}));
  EXPECT_EQ(resized_to, (PhysicalSize{380, 220}));
  EXPECT_NE(std::ranges::find(events, "panel moved"), events.end());
  auto from = std::ranges::find(events, "panel close requested");
  ASSERT_NE(from, events.end());
  EXPECT_EQ(std::vector<std::string>(from, events.end()),
            (std::vector<std::string>{"panel close requested", "settings close requested",
                                      "settings destroyed", "panel destroyed"}));
  EXPECT_TRUE(last_window_exit);
  EXPECT_FALSE(shell->has_window("panel"));
}

TEST_F(GtkShellTest, AWindowTheUserCannotResizeTakesEverySizeTheProgramGivesIt) {
  // As the panel goes, over a page as tall as its window: sized before it is
  // first shown, grown while shown, then hidden, sized smaller and shown
  // again, and shrunk while shown. The page gets each height too.
  const std::vector<std::pair<int, int>> sizes = {{400, 160}, {380, 308}, {400, 131}, {380, 90}};
  std::vector<std::pair<int, int>> seen;
  double page_height = 0;
  std::function<void(std::size_t)> step = [&](std::size_t index) {
    if (index == sizes.size()) {
      shell->request_exit(0);
      return;
    }
    const auto [width, height] = sizes[index];
    const bool hide_first = index == 2;
    if (hide_first) (void)shell->hide_window("panel");
    (void)shell->move_window("panel", {100 + 20 * static_cast<int>(index), 100});
    (void)shell->resize_window("panel", {double(width), double(height)});
    if (index == 0 || hide_first) (void)shell->show_window("panel");
    when(
        [&, width, height] {
          return server_size(*shell, "panel") == std::pair{width, height} && page_height == height;
        },
        [&, index] {
          seen.push_back(server_size(*shell, "panel").value_or(std::pair{0, 0}));
          step(index + 1);
        });
  };
  shell->set_command_handler([&](Invocation& invocation) {
    if (invocation.command == "card_height") {
      page_height = invocation.args.value("height", 0.0);
    } else if (invocation.command == "card_ready") {
      step(0);
    } else {
      return false;
    }
    invocation.responder.answer("null");
    return true;
  });
  auto code = shell->run([&]() -> Result<void, ShellError> {
    const WindowOptions panel = card_window({40, 40}, {380, 220});
    if (auto created = shell->create_window("panel", panel); !created) return created;
    // The program reads the window's id before it is ever shown.
    EXPECT_TRUE(shell->native_window_id("panel").has_value());
    return {};
  });
  ASSERT_TRUE(code) << code.error().display();
  EXPECT_EQ(seen, sizes);
}

TEST_F(GtkShellTest, ATransparentWindowShowsTheDesktopAroundItsRoundedCard) {
  // A window below, and over it the card's window: at the card's corners
  // the window below shows, not black (cut to its card where no compositor
  // runs, see-through where one does), also after the card's window shrank.
  constexpr std::uint32_t kCard = 0x2f6feb;  // card.css
  // Over the plain background below the probe page's card, which never changes.
  constexpr int kLeft = 100, kTop = 320, kWidth = 300, kHeight = 120, kShorter = 60;
  std::uint32_t below_top_left = 0, below_bottom_left = 0, below_short_bottom_left = 0;
  std::uint32_t top_left = 0, bottom_left = 0, short_bottom_left = 0, middle = 0;
  bool ready = false;
  auto below_painted = [] { return screen_pixel(60, 60) == 0xeef2f8; };  // probe.css
  auto card_painted = [] { return screen_pixel(kLeft + kWidth / 2, kTop + 40) == kCard; };
  shell->set_command_handler([&](Invocation& invocation) {
    if (invocation.command == "card_ready") {
      ready = true;
    } else if (invocation.command != "card_height" && invocation.command != "probe_ready" &&
               invocation.command != "probe_echo" && invocation.command != "probe_report") {
      return false;
    }
    invocation.responder.answer("null");
    return true;
  });
  auto code = shell->run([&]() -> Result<void, ShellError> {
    if (auto created = shell->create_window("below", probe_window(true)); !created) return created;
    WindowOptions card = card_window({kLeft, kTop}, {kWidth, kHeight});
    card.card = CardShape{.inset = 0, .radius = 12};
    if (auto created = shell->create_window("card", card); !created) return created;
    when([&] { return ready && below_painted(); },
         [&] {
           below_top_left = screen_pixel(kLeft, kTop);
           below_bottom_left = screen_pixel(kLeft, kTop + kHeight - 1);
           below_short_bottom_left = screen_pixel(kLeft, kTop + kShorter - 1);
           (void)shell->show_window("card");
           when(card_painted, [&] {
             top_left = screen_pixel(kLeft, kTop);
             bottom_left = screen_pixel(kLeft, kTop + kHeight - 1);
             middle = screen_pixel(kLeft + kWidth / 2, kTop + kShorter - 1);
             (void)shell->resize_window("card", {kWidth, kShorter});
             when(
                 [&] {
                   return server_size(*shell, "card") == std::pair{kWidth, kShorter};
                 },
                 [&] {
                   // The new corner, and the old one below it, once both are drawn again:
                   // the window is cut to its new size only when GTK has laid it out
                   // (after the server's resize), and the window below then redraws what
                   // the cut uncovered. Until then the new corner shows the card.
                   when(
                       [&] {
                         return screen_pixel(kLeft, kTop + kHeight - 1) == below_bottom_left &&
                                screen_pixel(kLeft, kTop + kShorter - 1) != kCard;
                       },
                       [&] {
                         short_bottom_left = screen_pixel(kLeft, kTop + kShorter - 1);
                         shell->request_exit(0);
                       });
                 });
           });
         },
         30000);
    return {};
  });
  ASSERT_TRUE(code) << code.error().display();
  EXPECT_NE(below_top_left, 0u) << "the window below is black there";
  EXPECT_EQ(middle, kCard);
  EXPECT_EQ(top_left, below_top_left);
  EXPECT_EQ(bottom_left, below_bottom_left);
  EXPECT_EQ(short_bottom_left, below_short_bottom_left);
}

// The grey of a screen pixel, which the veil test's pixels all are.
int grey(std::uint32_t colour) {
  return static_cast<int>(colour & 0xff);
}

TEST_F(GtkShellTest, ASeeThroughPageOverABackdropLeavesNoTraceOfWhereItsContentWas) {
  // A white picture under a page veiled but for a clear rectangle: the veil
  // darkens the white to 72%, the rectangle shows it whole, and once the
  // rectangle moved its old place is veiled again and nothing darkened twice.
  constexpr int kLeft = 100, kTop = 100, kWidth = 400, kHeight = 300;
  constexpr int kVeiled = 184;  // 255 under a 28% black veil
  auto backdrop = std::make_shared<Backdrop>();
  backdrop->width = kWidth;
  backdrop->height = kHeight;
  backdrop->bgra.assign(std::size_t{kWidth} * kHeight * 4, 0xff);
  auto near = [](int value, int wanted) { return std::abs(value - wanted) <= 8; };
  // Screen places: inside the first rectangle, inside the second, in neither.
  const std::pair<int, int> first{kLeft + 100, kTop + 80}, second{kLeft + 300, kTop + 190},
      outside{kLeft + 350, kTop + 270};
  auto at = [](std::pair<int, int> place) { return grey(screen_pixel(place.first, place.second)); };
  bool ready = false, moved = false;
  int first_before = 0, outside_before = 0, first_after = 0, second_after = 0, outside_after = 0;
  shell->set_command_handler([&](Invocation& invocation) {
    if (invocation.command == "veil_ready") {
      ready = true;
    } else if (invocation.command == "veil_moved") {
      moved = true;
    } else {
      return false;
    }
    invocation.responder.answer("null");
    return true;
  });
  auto code = shell->run([&]() -> Result<void, ShellError> {
    // Labelled as the area overlay, whose page may listen to the program's events.
    WindowOptions veil = card_window({kLeft, kTop}, {kWidth, kHeight});
    veil.page = "/veil.html";
    veil.accelerated = true;
    if (auto created = shell->create_window("overlay", veil); !created) return created;
    if (auto set = shell->set_window_backdrop("overlay", backdrop); !set) return set;
    when([&] { return ready; },
         [&] {
           (void)shell->show_window("overlay");
           when([&] { return at(first) > 240 && near(at(outside), kVeiled); },
                [&] {
                  first_before = at(first);
                  outside_before = at(outside);
                  shell->emit("veil:move", R"({"x":240,"y":140,"width":120,"height":100})");
                  when([&] { return moved && at(second) > 240; },
                       [&] {
                         // A few frames more, for anything drawn late.
                         after(200, [&] {
                           first_after = at(first);
                           second_after = at(second);
                           outside_after = at(outside);
                           shell->request_exit(0);
                         });
                       });
                });
         });
    return {};
  });
  ASSERT_TRUE(code) << code.error().display();
  EXPECT_GT(first_before, 240) << "the clear rectangle does not show the picture";
  EXPECT_TRUE(near(outside_before, kVeiled)) << outside_before;
  EXPECT_TRUE(near(first_after, kVeiled)) << "the old rectangle's place shows " << first_after;
  EXPECT_GT(second_after, 240);
  EXPECT_TRUE(near(outside_after, kVeiled)) << "the veil darkened to " << outside_after;
}

TEST_F(GtkShellTest, ABackdropWhoseBytesDoNotFillItsSizeIsRefused) {
  auto code = shell->run([&]() -> Result<void, ShellError> {
    if (auto created = shell->create_window("probe", probe_window(false)); !created) {
      return created;
    }
    struct Case {
      std::uint32_t width, height;
      std::size_t bytes;
      bool taken;
    };
    for (const Case& c : {Case{2, 3, 24, true}, Case{2, 3, 23, false}, Case{0, 3, 0, false},
                          Case{2, 0, 0, false}}) {
      auto picture = std::make_shared<Backdrop>();
      picture->width = c.width;
      picture->height = c.height;
      picture->bgra.resize(c.bytes);
      auto set = shell->set_window_backdrop("probe", picture);
      EXPECT_EQ(set.has_value(), c.taken) << c.width << "x" << c.height << ", " << c.bytes;
    }
    EXPECT_TRUE(shell->set_window_backdrop("probe", nullptr));
    EXPECT_FALSE(shell->set_window_backdrop("nowhere", nullptr));
    shell->request_exit(0);
    return {};
  });
  ASSERT_TRUE(code) << code.error().display();
}

// The web processes of this program that are running (not yet reaped ones
// excluded): WebKit starts them as its children.
int running_web_processes() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state;
    long parent = 0;
    if (!(stat >> pid >> name >> state >> parent)) continue;
    if (parent == ::getpid() && name == "(WebKitWebProces)" && state != "Z") ++count;
  }
  return count;
}

TEST_F(GtkShellTest, AWindowWithAPageProcessOfItsOwnTakesItAwayWhenItCloses) {
  // "about" sorts before the shared windows' labels: a shared window made
  // after it still joins the shared process, not about's.
  std::set<std::string> ready;
  shell->set_command_handler([&](Invocation& invocation) {
    if (invocation.command == "card_ready") ready.insert(invocation.window_label);
    if (invocation.command != "card_ready" && invocation.command != "card_height") return false;
    invocation.responder.answer("null");
    return true;
  });
  int with_own = 0, with_another_shared = 0, after_close = 0;
  auto code = shell->run([&]() -> Result<void, ShellError> {
    if (auto created = shell->create_window("panel", card_window({40, 40}, {200, 100})); !created) {
      return created;
    }
    WindowOptions about = card_window({300, 40}, {200, 100});
    about.own_page_process = true;
    if (auto created = shell->create_window("about", about); !created) return created;
    when([&] { return ready.contains("panel") && ready.contains("about"); },
         [&] {
           with_own = running_web_processes();
           (void)shell->create_window("toast", card_window({560, 40}, {200, 100}));
           when([&] { return ready.contains("toast"); },
                [&] {
                  with_another_shared = running_web_processes();
                  (void)shell->close_window("about");
                  when([] { return running_web_processes() < 2; },
                       [&] {
                         after_close = running_web_processes();
                         shell->request_exit(0);
                       });
                });
         },
         30000);
    return {};
  });
  ASSERT_TRUE(code) << code.error().display();
  EXPECT_EQ(with_own, 2);
  EXPECT_EQ(with_another_shared, 2);
  EXPECT_EQ(after_close, 1) << "the shared pages' process must stay";
  EXPECT_FALSE(shell->has_window("about"));
}

// Kills this program's running web processes as the kernel's out-of-memory
// killer would; returns how many.
int kill_web_processes() {
  int killed = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state;
    long parent = 0;
    if (!(stat >> pid >> name >> state >> parent)) continue;
    if (parent == ::getpid() && name == "(WebKitWebProces)" && state != "Z" &&
        ::kill(std::stoi(pid), SIGKILL) == 0) {
      ++killed;
    }
  }
  return killed;
}

// Kills this program's network process (WebKit's child); whether it did.
bool kill_network_process() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state;
    long parent = 0;
    if (!(stat >> pid >> name >> state >> parent)) continue;
    if (parent == ::getpid() && name == "(WebKitNetworkPr)" && state != "Z") {
      return ::kill(std::stoi(pid), SIGKILL) == 0;
    }
  }
  return false;
}

// The captured lines holding `text`.
int count_lines(const log::Capture& log, std::string_view text) {
  return static_cast<int>(std::ranges::count_if(
      log.lines(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

TEST_F(GtkShellTest, APageWhoseProcessIsKilledLoadsAgainUntilItKeepsDying) {
  // Each time the page says it is ready its process is killed: it comes back
  // (and reaches the program again) three times, and the fourth end leaves it.
  log::Capture log;
  int ready = 0;
  shell->set_command_handler([&](Invocation& invocation) {
    if (invocation.command != "card_ready" && invocation.command != "card_height") return false;
    invocation.responder.answer("null");
    if (invocation.command == "card_ready") {
      ++ready;
      when([] { return kill_web_processes() > 0; }, [] {});
    }
    return true;
  });
  auto code = shell->run([&]() -> Result<void, ShellError> {
    if (auto created = shell->create_window("panel", card_window({40, 40}, {200, 100})); !created) {
      return created;
    }
    when([&] { return count_lines(log, "page process keeps ending") > 0; },
         [&] { shell->request_exit(0); }, 45000);
    return {};
  });
  ASSERT_TRUE(code) << code.error().display();
  EXPECT_EQ(ready, 4);
  EXPECT_EQ(count_lines(
                log, " WARN page process ended; loading the page again page=panel reason=crashed"),
            3);
  EXPECT_EQ(count_lines(log,
                        "ERROR page process keeps ending; the page is left until its window is "
                        "shown again page=panel reason=crashed reloads=3 within=60s"),
            1);
}

TEST_F(GtkShellTest, TheEndOfThePagesNetworkProcessIsLogged) {
  // The web engine tells no one; the shell watches the process itself.
  log::Capture log;
  shell->set_command_handler([&](Invocation& invocation) {
    if (invocation.command != "card_ready" && invocation.command != "card_height") return false;
    invocation.responder.answer("null");
    if (invocation.command == "card_ready") when(&kill_network_process, [] {});
    return true;
  });
  auto code = shell->run([&]() -> Result<void, ShellError> {
    if (auto created = shell->create_window("panel", card_window({40, 40}, {200, 100})); !created) {
      return created;
    }
    when([&] { return count_lines(log, "the pages' network process ended") > 0; },
         [&] { shell->request_exit(0); }, 30000);
    return {};
  });
  ASSERT_TRUE(code) << code.error().display();
  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  // Read before the web engine reaps it, or after.
  EXPECT_TRUE(lines.back().ends_with(R"( WARN the pages' network process ended how="signal 9")") ||
              lines.back().ends_with(R"( WARN the pages' network process ended how="unknown")"))
      << lines.back();
}

// The icon theme's search path entries that hold the tray's pictures.
std::vector<std::string> tray_picture_folders_in_theme_path() {
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(gtk_icon_theme_get_default(), &paths, &count);
  std::vector<std::string> found;
  for (gint i = 0; i < count; ++i) {
    if (std::string_view(paths[i]).find("/quarn-tray-") != std::string_view::npos) {
      found.emplace_back(paths[i]);
    }
  }
  g_strfreev(paths);
  return found;
}

void count_message(const gchar*, GLogLevelFlags, const gchar*, gpointer count) {
  ++*static_cast<int*>(count);
}

TEST_F(GtkShellTest, TheTrayMenuShowsItsLabelsAndReportsClicks) {
  // Replacing or releasing a menu must not touch one the tray library has
  // already freed, which GTK reports as a critical warning.
  int criticals = 0;
  const guint gtk_handler =
      g_log_set_handler("Gtk", G_LOG_LEVEL_CRITICAL, count_message, &criticals);
  std::vector<std::string> clicked;
  shell->set_menu_event_handler([&](const std::string& id) { clicked.push_back(id); });
  std::vector<std::string> labels, rebuilt;
  std::optional<std::string> clipboard;
  auto code = shell->run([&]() -> Result<void, ShellError> {
    TrayOptions tray;
    tray.id = "quarn";
    tray.icon_png = "not a picture; hosts draw what they can";
    tray.tooltip = "Quarn — point at a word and tap Ctrl";
    tray.menu = {MenuItem::check("toggle", "Quarn is on", true),
                 MenuItem::separator(),
                 MenuItem::action("selection", "Look up selection\tCtrl+Alt+G", false),
                 MenuItem::action("", "Recent", false),
                 MenuItem::action("recent:1", "A && B\tmeaning"),
                 MenuItem::submenu("More", {MenuItem::action("quit", "&Quit Quarn")})};
    const auto folders_before = tray_picture_folders_in_theme_path();
    if (auto created = shell->create_tray(tray); !created) return created;
    // Before the tray library's fallback icon looks for it (see create_tray).
    EXPECT_EQ(tray_picture_folders_in_theme_path().size(), folders_before.size() + 1);
    labels = shell->tray_menu_labels("quarn");
    EXPECT_TRUE(shell->activate_tray_menu_item("toggle"));
    EXPECT_TRUE(shell->activate_tray_menu_item("quit"));
    EXPECT_FALSE(shell->activate_tray_menu_item("selection"));  // disabled
    EXPECT_FALSE(shell->activate_tray_menu_item(""));
    // The tray library takes the menu over once the main loop has run.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    (void)shell->set_tray_menu("quarn", {MenuItem::action("quit", "Quit Quarn")});
    (void)shell->set_tray_tooltip("quarn", "Quarn — paused");
    (void)shell->set_tray_icon("quarn", "another");
    rebuilt = shell->tray_menu_labels("quarn");
    (void)shell->write_clipboard_text("serendipity");
    clipboard = shell->read_clipboard_text();
    shell->request_exit(0);
    return {};
  });
  ASSERT_TRUE(code) << code.error().display();
  g_log_remove_handler("Gtk", gtk_handler);
  EXPECT_EQ(criticals, 0);
  EXPECT_EQ(labels, (std::vector<std::string>{"Quarn is on", "-",
                                              "Look up selection\u2003\u2003Ctrl+Alt+G", "Recent",
                                              "A & B\u2003\u2003meaning", "More", "  Quit Quarn"}));
  EXPECT_EQ(clicked, (std::vector<std::string>{"toggle", "quit"}));
  EXPECT_EQ(rebuilt, std::vector<std::string>{"Quit Quarn"});
  EXPECT_EQ(clipboard, "serendipity");
}

}  // namespace
}  // namespace quarn::shell
