#pragma once
// A scriptable input hook. The test types keys, moves and clicks the pointer
// and lets time pass; the script runs in order on the hook thread, through
// the real recogniser, and the events reach the callback given to
// HookThreadHandle::start. Commands sent through the handle take effect when
// the thread reads them, as on a real system: call settle() after sending to
// have them applied before the input scripted next. Time is a virtual millisecond count:
// each record carries the count at which it is scripted, and `advance` fires
// the timers that fall due, in order.
//
//   auto hook = std::make_shared<fake::FakeInputHook>();
//   fake::HookEventLog log;
//   auto handle = HookThreadHandle::start(hook, {}, log.callback());
//   hook->key_down(vk::kLControl);
//   hook->advance(100);
//   hook->key_up(vk::kLControl);
//   hook->settle();            // everything above has been handled
//   log.kinds();               // {HookEventKind::Tap}

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "quarn/input/hook.hpp"
#include "quarn/input/keys.hpp"

namespace quarn::input::fake {

struct KeyOptions {
  bool extended = false;  // the extended-key flag (right-hand keys)
  bool injected = false;  // carries the program's input marker
};

class FakeInputHook final : public InputHookBackend {
 public:
  FakeInputHook();
  ~FakeInputHook() override;

  // The next start fails with this error (the hooks cannot be installed).
  void fail_start(OsError error);

  // Input. A key-down or -up also changes what is_key_down reports after it.
  void key_down(std::uint32_t vk, KeyOptions options = {});
  void key_up(std::uint32_t vk, KeyOptions options = {});
  // Down, `held_ms` later up.
  void tap(std::uint32_t vk, std::uint32_t held_ms = 50);
  // A pointer move (it also moves the cursor).
  void move_pointer(Point point);
  void button_down(Point point, std::uint32_t message = mouse::kLeftDown);
  void button_up(Point point, std::uint32_t message = mouse::kLeftUp);
  void wheel(Point point);
  void foreground(WindowId window);
  // Time passes; timers that fall due fire in order.
  void advance(std::uint32_t milliseconds);
  // The millisecond count of the next records (to cross the 32-bit wrap).
  void set_tick(std::uint32_t tick);
  // Where the cursor is; none makes the cursor query fail.
  void set_cursor(std::optional<Point> point);
  // Makes starting a timer fail (or work again).
  void fail_timers(bool fail);
  // The system removes the hooks: the session's loop ends without a Stop.
  void drop_hooks();
  // How often the hooks were installed.
  std::size_t installs() const;

  // Returns once everything scripted and every command sent so far has been
  // handled (at once when no hook thread runs).
  void settle();

  std::vector<HookCommand> applied_commands() const;
  bool hooks_installed() const;
  std::size_t running_timers() const;

  struct State;

  Result<std::unique_ptr<HookSession>, OsError> open() override;

 private:
  std::shared_ptr<State> state_;
};

// Keeps every event a hook thread delivers; safe from any thread.
class HookEventLog {
 public:
  HookCallback callback();
  std::vector<HookEvent> events() const;
  std::vector<HookEventKind> kinds() const;
  void clear();

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::vector<HookEvent> events;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace quarn::input::fake
