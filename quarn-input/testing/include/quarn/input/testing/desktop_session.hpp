#pragma once
// A desktop for tests on this machine: a virtual X display (Xvfb), a D-Bus
// session bus and the accessibility bus, and a small GTK window with known
// text that answers questions about itself. Every process it starts is
// stopped again when it goes away.
//
//   auto desktop = DesktopSession::start();
//   if (!desktop) GTEST_SKIP() << desktop.error();
//   (*desktop)->export_environment();          // DISPLAY and the bus for this process
//   auto window = (*desktop)->open_text_window("The quick brown fox.");
//   auto brown = (*window)->locate("brown");   // its rectangle on the screen
//   (*desktop)->run({"xdotool", "mousemove", "120", "80"});

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/base/error.hpp"
#include "quarn/core/geometry.hpp"

namespace quarn::input::testing {

// A child process with pipes to its standard input and output.
class ChildProcess {
 public:
  static Result<std::unique_ptr<ChildProcess>, std::string> spawn(
      const std::vector<std::string>& argv, const std::vector<std::string>& environment,
      bool with_pipes);
  ~ChildProcess();  // SIGTERM to its process group, then SIGKILL after a second

  int pid() const { return pid_; }
  bool send_line(std::string_view line);
  // The next line of its output, or none at its end: for a report that only
  // comes when the process is ready, which a loaded machine may delay
  // without bound (the test's own time limit still holds).
  std::optional<std::string> read_line();
  // Waits for it to end; its exit status, or -1 after the timeout.
  int wait(int timeout_ms);

 private:
  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffered_;
  bool exited_ = false;
};

class TextWindow {
 public:
  explicit TextWindow(std::unique_ptr<ChildProcess> process) : process_(std::move(process)) {}

  int pid() const { return process_->pid(); }
  // The screen rectangle of the `occurrence`-th appearance of `word`.
  std::optional<core::ScreenRect> locate(std::string_view word, int occurrence = 0);
  std::optional<core::ScreenRect> password_field();
  // Selects the word in the text and focuses the text.
  bool select(std::string_view word);
  // The whole text as the window holds it.
  std::optional<std::string> text();
  // Takes the clipboard with three targets (see text_window.c).
  bool own_clipboard(std::size_t test_payload_bytes);
  // The clipboard's target as this application reads it; none when refused.
  std::optional<std::string> read_clipboard(std::string_view target);

 private:
  std::optional<std::string> ask(std::string_view command);
  std::optional<core::ScreenRect> rect_of(std::string_view command);

  std::unique_ptr<ChildProcess> process_;
};

class DesktopSession {
 public:
  // Starts the display and the buses; the reason when one cannot start.
  static Result<std::unique_ptr<DesktopSession>, std::string> start();
  ~DesktopSession();

  const std::string& display() const { return display_; }
  const std::string& bus_address() const { return bus_address_; }
  // Sets DISPLAY and DBUS_SESSION_BUS_ADDRESS for this process; do it before
  // the accessibility library is first used.
  void export_environment() const;
  // Runs a program (such as xdotool) on the display; its exit status.
  int run(const std::vector<std::string>& argv) const;
  Result<std::unique_ptr<TextWindow>, std::string> open_text_window(const std::string& text);

 private:
  std::vector<std::string> environment() const;

  std::string directory_;
  std::string display_;
  std::string bus_address_;
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> accessibility_;
};

// The program that shows the test window; empty when it was not built.
std::string text_window_program();

}  // namespace quarn::input::testing
