// The linux backend on a real (virtual) desktop: Xvfb, the accessibility bus
// and a GTK window with known text, driven with xdotool.

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include "quarn/base/testing/eventually.hpp"
#include "quarn/core/chord.hpp"
#include "quarn/input/linux.hpp"
#include "quarn/input/testing/desktop_session.hpp"
#include "quarn/input/uia_thread.hpp"

namespace quarn::input {
namespace {

using testing::DesktopSession;
using testing::TextWindow;

const std::string kText =
    "The quick brown fox jumps over the lazy dog. It was not amused.\n"
    "A second paragraph follows here.";

// Events of a hook or hotkey thread, waited for with a bound.
template <typename Event>
class Waiting {
 public:
  void add(Event event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }
  template <typename Predicate>
  bool wait_for(Predicate predicate, int timeout_ms = 5000) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      return std::any_of(events_.begin(), events_.end(), predicate);
    });
  }
  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  template <typename Predicate>
  std::size_t count(Predicate predicate) {
    std::lock_guard lock(mutex_);
    return std::count_if(events_.begin(), events_.end(), predicate);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// The descriptors that the default main context (GTK's main loop, in the
// program) would watch now.
std::set<int> default_context_descriptors() {
  GMainContext* context = g_main_context_default();
  if (!g_main_context_acquire(context)) return {};
  gint priority = 0;
  g_main_context_prepare(context, &priority);
  std::vector<GPollFD> fds(256);
  gint timeout = 0;
  const gint count = g_main_context_query(context, priority, &timeout, fds.data(), fds.size());
  std::set<int> descriptors;
  for (gint i = 0; i < std::min<gint>(count, fds.size()); ++i) descriptors.insert(fds[i].fd);
  g_main_context_check(context, priority, fds.data(), std::min<gint>(count, fds.size()));
  g_main_context_release(context);
  return descriptors;
}

class LinuxDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = DesktopSession::start();
    if (!started) {
      skip_reason_ = new std::string(started.error());
      return;
    }
    desktop_ = started->release();
    desktop_->export_environment();
    auto window = desktop_->open_text_window(kText);
    if (!window) {
      failure_ = new std::string(window.error());
      return;
    }
    window_ = window->release();
    idle_descriptors_ = new std::set<int>(default_context_descriptors());
    backends_ = new InputBackends(linux_backend::make_backends());
  }

  static void TearDownTestSuite() {
    delete backends_;
    delete window_;
    delete desktop_;
    delete skip_reason_;
    delete failure_;
    delete idle_descriptors_;
    backends_ = nullptr;
    window_ = nullptr;
    desktop_ = nullptr;
  }

  void SetUp() override {
    if (skip_reason_) GTEST_SKIP() << "no virtual desktop here: " << *skip_reason_;
    ASSERT_EQ(failure_, nullptr) << *failure_;
  }

  static Point centre_of(std::string_view word, int occurrence = 0) {
    auto rect = window_->locate(word, occurrence);
    EXPECT_TRUE(rect) << word;
    if (!rect) return {};
    return {rect->centre_x(), rect->y + rect->height / 2};
  }

  static int xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    return desktop_->run(arguments);
  }

  // The user's tap of the left Ctrl key, its press and release sent to the X
  // server in one write. Sent as xdotool does, two writes apart, a loaded
  // machine can hold the release back past the longest tap (0.4 s), which
  // then counts as no tap.
  static void tap_ctrl() {
    xcb_connection_t* x = xcb_connect(desktop_->display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(x), 0);
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(x);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, XK_Control_L);
    const xcb_keycode_t ctrl = codes ? codes[0] : XCB_NO_SYMBOL;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    EXPECT_NE(ctrl, XCB_NO_SYMBOL);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    for (const std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
      xcb_test_fake_input(x, type, ctrl, XCB_CURRENT_TIME, root, 0, 0, 0);
    }
    // A round trip: the server has taken both in when it answers.
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    xcb_disconnect(x);
  }

  // Moves the pointer and waits until the X server has moved it: xdotool
  // exits once it has sent the move, which the server may take in after a
  // query of ours sent later.
  static void point_at(Point point) {
    const int x = int(point.x);
    const int y = int(point.y);
    ASSERT_EQ(xdotool({"mousemove", std::to_string(x), std::to_string(y)}), 0);
    ASSERT_TRUE(quarn::testing::eventually([&] {
      const auto at = backends_->windows->cursor_position();
      return at && int(at->x) == x && int(at->y) == y;
    })) << "the pointer did not reach "
        << x << "," << y;
  }

  // Waits until the window holds `expected`: keys that xdotool has sent
  // reach the application some time after xdotool exits.
  static ::testing::AssertionResult text_becomes(const std::string& expected) {
    std::optional<std::string> text;
    if (quarn::testing::eventually([&] { return (text = window_->text()) == expected; })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the window holds \"" << text.value_or("(no answer)") << "\"";
  }

  // The word under the point, once the window's accessibility has registered.
  static Result<UiaPointReply, UiaReadError> read_when_ready(const UiaThreadHandle& uia,
                                                             Point point) {
    Result<UiaPointReply, UiaReadError> reply = fail(UiaReadError::NoReply);
    for (int attempt = 0; attempt < 50; ++attempt) {
      reply = uia.text_at_point(point.x, point.y);
      if (reply && std::holds_alternative<UiaWord>(reply->result)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the window registers itself
    }
    return reply;
  }

  static inline DesktopSession* desktop_ = nullptr;
  static inline TextWindow* window_ = nullptr;
  static inline InputBackends* backends_ = nullptr;
  static inline std::string* skip_reason_ = nullptr;
  static inline std::string* failure_ = nullptr;
  static inline std::set<int>* idle_descriptors_ = nullptr;  // before any automation
};

TEST_F(LinuxDesktop, ATapOfCtrlIsRecognisedWhileTheKeysStillReachTheApplication) {
  Waiting<HookEvent> events;
  auto hook = HookThreadHandle::start(backends_->hook, {},
                                      [&](const HookEvent& event) { events.add(event); });
  ASSERT_TRUE(hook) << hook.error().display();
  const Point brown = centre_of("brown");
  point_at(brown);
  tap_ctrl();
  ASSERT_TRUE(events.wait_for([](const HookEvent& e) { return e.kind == HookEventKind::Tap; }));
  const HookEvent tap = events.events().back();
  EXPECT_NEAR(tap.position.x, brown.x, 1.0);
  EXPECT_NEAR(tap.position.y, brown.y, 1.0);

  // Ctrl+End then typing: nothing is swallowed, and none of it is a tap.
  events.clear();
  ASSERT_EQ(xdotool({"key", "ctrl+End"}), 0);
  ASSERT_EQ(xdotool({"type", "xyz"}), 0);
  EXPECT_TRUE(text_becomes(kText + "xyz"));
  ASSERT_EQ(xdotool({"key", "BackSpace", "BackSpace", "BackSpace"}), 0);
  EXPECT_TRUE(text_becomes(kText));
  EXPECT_EQ(events.count([](const HookEvent& e) { return e.kind == HookEventKind::Tap; }), 0u);
}

TEST_F(LinuxDesktop, HoldsClicksAndForegroundChangesAreReported) {
  Waiting<HookEvent> events;
  auto hook = HookThreadHandle::start(backends_->hook, {},
                                      [&](const HookEvent& event) { events.add(event); });
  ASSERT_TRUE(hook);
  hook->send(HookCommand::set_pointer_watch(true));
  point_at(centre_of("lazy"));
  ASSERT_EQ(xdotool({"keydown", "ctrl", "sleep", "0.5", "keyup", "ctrl"}), 0);
  ASSERT_TRUE(
      events.wait_for([](const HookEvent& e) { return e.kind == HookEventKind::HoldReleased; }));
  ASSERT_EQ(xdotool({"click", "1"}), 0);
  ASSERT_TRUE(
      events.wait_for([](const HookEvent& e) { return e.kind == HookEventKind::PointerDown; }));

  // A window manager announcing another active window.
  xcb_connection_t* x = xcb_connect(desktop_->display().c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  const char name[] = "_NET_ACTIVE_WINDOW";
  auto* interned = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, sizeof name - 1, name), nullptr);
  ASSERT_NE(interned, nullptr);
  const xcb_atom_t active_window = interned->atom;
  std::free(interned);
  const xcb_window_t active = 0x123456;
  xcb_change_property(x, XCB_PROP_MODE_REPLACE, root, active_window, XCB_ATOM_WINDOW, 32, 1,
                      &active);
  xcb_flush(x);
  EXPECT_TRUE(events.wait_for([](const HookEvent& e) {
    return e.kind == HookEventKind::ForegroundChanged && e.window == 0x123456;
  }));
  xcb_delete_property(x, root, active_window);  // no window manager here after all
  xcb_flush(x);
  xcb_disconnect(x);

  std::vector<HookEventKind> kinds;
  for (const HookEvent& event : events.events()) kinds.push_back(event.kind);
  EXPECT_THAT(kinds, ::testing::IsSupersetOf({HookEventKind::Hold, HookEventKind::HoldReleased,
                                              HookEventKind::PointerDown}));
}

TEST_F(LinuxDesktop, TheProgramsOwnCtrlKeystrokesAreNoTap) {
  Waiting<HookEvent> events;
  auto hook = HookThreadHandle::start(backends_->hook, {},
                                      [&](const HookEvent& event) { events.add(event); });
  ASSERT_TRUE(hook);
  const KeyInput ctrl_tap[] = {{vk::kControl, false}, {vk::kControl, true}};
  ASSERT_EQ(backends_->keyboard->send(ctrl_tap), 2u);
  tap_ctrl();  // the user's own tap comes through
  ASSERT_TRUE(events.wait_for([](const HookEvent& e) { return e.kind == HookEventKind::Tap; }));
  EXPECT_EQ(events.count([](const HookEvent& e) { return e.kind == HookEventKind::Tap; }), 1u);
}

TEST_F(LinuxDesktop, TheWordAndSentenceUnderThePointerAreRead) {
  auto uia = UiaThreadHandle::spawn(backends_->automation, backends_->windows);
  ASSERT_TRUE(uia) << uia.error().display();
  auto reply = read_when_ready(*uia, centre_of("brown"));
  ASSERT_TRUE(reply);
  ASSERT_TRUE(std::holds_alternative<UiaWord>(reply->result)) << reply->result.index();
  const UiaWord& word = std::get<UiaWord>(reply->result);
  EXPECT_EQ(word.word, "brown");
  EXPECT_EQ(word.sentence, "The quick brown fox jumps over the lazy dog.");
  EXPECT_EQ(word.context, "The quick brown fox jumps over the lazy dog. It was not amused.");
  EXPECT_EQ(word.source, WordSource::TextPattern);
  ASSERT_TRUE(word.rect);
  EXPECT_EQ(reply->process_id, std::uint32_t(window_->pid()));

  auto second = uia->text_at_point(centre_of("paragraph").x, centre_of("paragraph").y);
  ASSERT_TRUE(second && std::holds_alternative<UiaWord>(second->result));
  EXPECT_EQ(std::get<UiaWord>(second->result).sentence, "A second paragraph follows here.");

  auto field = window_->password_field();
  ASSERT_TRUE(field);
  auto password = uia->text_at_point(field->centre_x(), field->y + field->height / 2);
  ASSERT_TRUE(password);
  EXPECT_TRUE(std::holds_alternative<UiaPassword>(password->result)) << password->result.index();
}

TEST_F(LinuxDesktop, TheApplicationsConnectionIsLeftToTheAutomationThreadAlone) {
  // The accessibility library opens a connection of its own to the GTK
  // window and gives it to the default main context: a program's main loop
  // would then take in replies that the automation thread waits for.
  auto uia = UiaThreadHandle::spawn(backends_->automation, backends_->windows);
  ASSERT_TRUE(uia);
  ASSERT_TRUE(read_when_ready(*uia, centre_of("fox")));
  ASSERT_TRUE(uia->text_at_point(centre_of("amused").x, centre_of("amused").y));
  EXPECT_EQ(default_context_descriptors(), *idle_descriptors_);
}

TEST_F(LinuxDesktop, TheSelectionIsReadWithItsSentence) {
  auto uia = UiaThreadHandle::spawn(backends_->automation, backends_->windows);
  ASSERT_TRUE(uia);
  ASSERT_TRUE(read_when_ready(*uia, centre_of("lazy")));
  ASSERT_TRUE(window_->select("lazy dog"));
  auto reply = uia->selection();
  ASSERT_TRUE(reply);
  ASSERT_TRUE(std::holds_alternative<UiaSelectionText>(reply->result)) << reply->result.index();
  const auto& selection = std::get<UiaSelectionText>(reply->result);
  EXPECT_EQ(selection.text, "lazy dog");
  EXPECT_EQ(selection.sentence, "The quick brown fox jumps over the lazy dog.");
  EXPECT_TRUE(selection.rect);
}

TEST_F(LinuxDesktop, AHotkeyIsGrabbedPressedAndRefusedWhenAnotherAppHoldsIt) {
  Waiting<HotkeyAction> actions;
  auto hotkeys = HotkeyThreadHandle::start(backends_->hotkeys,
                                           [&](HotkeyAction action) { actions.add(action); });
  ASSERT_TRUE(hotkeys) << hotkeys.error().display();
  ASSERT_TRUE(hotkeys->register_(kSelectionHotkeyId, *core::parse_hotkey_chord("Ctrl+Alt+G")));
  ASSERT_EQ(xdotool({"key", "ctrl+alt+g"}), 0);
  ASSERT_TRUE(actions.wait_for([](HotkeyAction a) { return a == HotkeyAction::Selection; }));

  // With Caps Lock on, the chord still fires.
  actions.clear();
  ASSERT_EQ(xdotool({"key", "Caps_Lock"}), 0);
  ASSERT_EQ(xdotool({"key", "ctrl+alt+g"}), 0);
  EXPECT_TRUE(actions.wait_for([](HotkeyAction a) { return a == HotkeyAction::Selection; }));
  ASSERT_EQ(xdotool({"key", "Caps_Lock"}), 0);

  // Another application's chord (a second hotkey thread is another X client).
  auto other =
      HotkeyThreadHandle::start(linux_backend::make_backends().hotkeys, [](HotkeyAction) {});
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->register_(kAreaHotkeyId, *core::parse_hotkey_chord("Ctrl+Alt+J")));
  auto taken = hotkeys->register_(kAreaHotkeyId, *core::parse_hotkey_chord("Ctrl+Alt+J"));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().kind(), HotkeyError::Kind::AlreadyRegistered);
}

TEST_F(LinuxDesktop, TheForegroundWindowIsDescribed) {
  point_at(centre_of("fox"));
  const WindowId foreground = backends_->windows->foreground_window();
  auto source = describe_source_window(*backends_->windows, foreground);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->process_id, std::uint32_t(window_->pid()));
  EXPECT_EQ(source->exe_name, "quarn-input-text-window");
  EXPECT_EQ(source->title, "Quarn test window");
  EXPECT_TRUE(source->display_name);
  EXPECT_FALSE(is_full_screen_window(*backends_->windows, foreground));

  auto monitor = monitor_at_point(*backends_->windows, 10, 10);
  ASSERT_TRUE(monitor);
  EXPECT_EQ(monitor->bounds, (ScreenRect{0, 0, 1280, 800}));
  EXPECT_EQ(monitor->scale, 1.0);
  EXPECT_TRUE(window_frame_at_point(*backends_->windows, centre_of("fox").x, centre_of("fox").y));
}

// A compositing manager announces itself by owning _NET_WM_CM_S<screen>;
// the answer follows it as it starts and goes.
TEST_F(LinuxDesktop, ACompositorIsSeenWhileItOwnsItsSelection) {
  EXPECT_FALSE(backends_->windows->compositing()) << "nothing composes this virtual display";
  int screen_number = 0;
  xcb_connection_t* x = xcb_connect(desktop_->display().c_str(), &screen_number);
  ASSERT_EQ(xcb_connection_has_error(x), 0);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
  const xcb_window_t owner = xcb_generate_id(x);
  xcb_create_window(x, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen_number);
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
  ASSERT_NE(atom, nullptr);
  xcb_set_selection_owner(x, owner, atom->atom, XCB_CURRENT_TIME);
  std::free(atom);
  std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));  // taken in
  EXPECT_TRUE(backends_->windows->compositing());
  xcb_disconnect(x);  // the owner's window goes, and the selection with it
  EXPECT_TRUE(quarn::testing::eventually([] { return !backends_->windows->compositing(); }));
}

TEST_F(LinuxDesktop, ASelectionIsCopiedThroughTheClipboardWhichIsPutBack) {
  Waiting<HookEvent> events;
  auto hook = HookThreadHandle::start(backends_->hook, {},
                                      [&](const HookEvent& event) { events.add(event); });
  ASSERT_TRUE(hook);
  constexpr std::size_t kPayload = 600 * 1024;  // more than one piece each way
  ASSERT_TRUE(window_->own_clipboard(kPayload));
  ASSERT_TRUE(window_->select("jumps over"));
  point_at(centre_of("jumps"));

  auto copied = copy_selection_via_clipboard(*backends_->clipboard, *backends_->keyboard,
                                             *system_blocking_clock());
  ASSERT_TRUE(copied.text) << copied.text.error().display();
  EXPECT_EQ(*copied.text, "jumps over");
  EXPECT_TRUE(copied.restore) << copied.restore.error().display();

  EXPECT_EQ(window_->read_clipboard("UTF8_STRING"), "before copy");
  EXPECT_EQ(window_->read_clipboard("text/html"), "<b>before</b>");
  auto payload = window_->read_clipboard("application/x-quarn-test");
  ASSERT_TRUE(payload);
  ASSERT_EQ(payload->size(), kPayload);
  for (std::size_t i = 0; i < kPayload; i += 4099) {
    ASSERT_EQ(static_cast<unsigned char>((*payload)[i]), static_cast<unsigned char>(i * 7 + 3));
  }
  EXPECT_EQ(events.count([](const HookEvent& e) { return e.kind == HookEventKind::Tap; }), 0u);
}

}  // namespace
}  // namespace quarn::input
