#pragma once
// The UI Automation thread "quarn-uia": it owns the accessibility connection
// and serves two requests from any thread: the word at a screen point and the
// selection. Callers block until the answer arrives (run them on the
// blocking pool). When several text-at-point requests queued up while the
// thread was busy, only the newest is read and the older ones are answered
// Superseded at once; selections are served in their order. Destroying the
// handle waits until every call inside has its answer (calls made once it has
// begun are refused, NotDelivered), lets the thread serve what is queued, then
// it ends and is joined.

#include <cstdint>
#include <memory>
#include <string_view>

#include "quarn/base/error.hpp"
#include "quarn/base/os_error.hpp"
#include "quarn/input/automation.hpp"
#include "quarn/input/uia.hpp"

namespace quarn::input {

class WindowSystem;

enum class UiaReadError : std::uint8_t {
  NotDelivered,  // the thread is not running: the request could not be handed over
  NoReply,       // the thread ended without answering
  Superseded,    // a newer text-at-point request was read instead
};

// "the UI Automation thread is not running", "the UI Automation thread ended
// without an answer", "a newer request replaced this one".
std::string_view uia_read_error_text(UiaReadError error);

// What the text readers of the program ask: the word at a point and the
// selection, each blocking until the answer. The thread's handle is one;
// tests script answers with fake::ScriptedUiaClient.
class UiaClient {
 public:
  virtual ~UiaClient() = default;
  virtual Result<UiaPointReply, UiaReadError> text_at_point(double x, double y) const = 0;
  virtual Result<UiaSelectionReply, UiaReadError> selection() const = 0;
  // Asks the thread to learn ahead what a first read in the application with
  // this process (in every application when 0) needs, so that the user's
  // first tap there is not the one that waits for it. Returns at once; a
  // read asked meanwhile is served first.
  virtual void warm(std::uint32_t process_id) const = 0;
};

class UiaThreadHandle final : public UiaClient {
 public:
  struct Options {
    std::shared_ptr<BlockingClock> clock;  // the system's when empty
    Duration read_budget = kDefaultUiaReadBudget;
  };

  // Starts the thread and waits for its start report. Errors: "could not
  // start the UI Automation thread: " and the system's text, "the UI
  // Automation thread exited during start", or the backend's error.
  // `windows` gives a Region its window frame; it may be empty.
  static Result<UiaThreadHandle, OsError> spawn(std::shared_ptr<AutomationBackend> backend,
                                                std::shared_ptr<WindowSystem> windows,
                                                Options options);
  static Result<UiaThreadHandle, OsError> spawn(std::shared_ptr<AutomationBackend> backend,
                                                std::shared_ptr<WindowSystem> windows) {
    return spawn(std::move(backend), std::move(windows), Options{});
  }

  UiaThreadHandle(UiaThreadHandle&&) noexcept;
  UiaThreadHandle& operator=(UiaThreadHandle&&) noexcept;
  ~UiaThreadHandle() override;

  Result<UiaPointReply, UiaReadError> text_at_point(double x, double y) const override;
  Result<UiaSelectionReply, UiaReadError> selection() const override;
  void warm(std::uint32_t process_id) const override;

 private:
  struct State;
  explicit UiaThreadHandle(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quarn::input
