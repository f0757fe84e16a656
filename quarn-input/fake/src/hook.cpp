#include "quarn/input/fake/hook.hpp"
#include "quarn/base/windows_status.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <set>

namespace quarn::input::fake {
namespace {

struct HookItem {
  enum class Kind { Key, Mouse, Foreground, Advance, SetTick, Wake, Barrier, Drop };
  Kind kind = Kind::Wake;
  KeyRecord key{};
  MouseRecord mouse{};
  WindowId window = 0;
  std::uint64_t value = 0;  // milliseconds, a tick or a barrier number
};

// Left and right keys are kept apart; a generic Shift, Ctrl or Alt counts as
// its left key (its right one with the extended flag).
std::uint32_t sided_key(std::uint32_t vk, bool extended) {
  switch (vk) {
    case vk::kShift:
      return vk::kLShift;
    case vk::kControl:
      return extended ? vk::kRControl : vk::kLControl;
    case vk::kMenu:
      return extended ? vk::kRMenu : vk::kLMenu;
    default:
      return vk;
  }
}

}  // namespace

struct FakeInputHook::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<HookItem> items;
  bool session_active = false;
  std::uint64_t sessions = 0;  // the number of the current session
  std::optional<OsError> start_failure;
  std::uint64_t barriers_requested = 0;
  std::uint64_t barriers_done = 0;

  std::uint64_t now_ms = 0;
  std::uint32_t tick_base = 0;
  std::set<std::uint32_t> keys_down;
  std::optional<Point> cursor = Point{};
  bool timers_fail = false;
  std::map<TimerId, std::uint64_t> timers;  // id -> due time
  TimerId next_timer = 1;
  std::vector<HookCommand> applied;

  std::uint32_t tick() const { return static_cast<std::uint32_t>(tick_base + now_ms); }

  void push(HookItem item) {
    {
      std::lock_guard lock(mutex);
      items.push_back(item);
    }
    changed.notify_all();
  }
};

namespace {

class HookWaker final : public Waker {
 public:
  explicit HookWaker(std::weak_ptr<FakeInputHook::State> state) : state_(std::move(state)) {}
  void wake() override {
    if (auto state = state_.lock()) state->push({.kind = HookItem::Kind::Wake});
  }

 private:
  std::weak_ptr<FakeInputHook::State> state_;
};

class FakeHookSession final : public HookSession {
 public:
  FakeHookSession(std::shared_ptr<FakeInputHook::State> state, std::uint64_t number)
      : state_(std::move(state)), number_(number), waker_(std::make_shared<HookWaker>(state_)) {}

  ~FakeHookSession() override {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->sessions == number_) {
        state_->session_active = false;
        state_->timers.clear();
      }
    }
    state_->changed.notify_all();
  }

  bool is_key_down(std::uint32_t vk) override {
    std::lock_guard lock(state_->mutex);
    auto down = [&](std::uint32_t key) { return state_->keys_down.contains(key); };
    switch (vk) {
      case vk::kShift:
        return down(vk::kLShift) || down(vk::kRShift);
      case vk::kControl:
        return down(vk::kLControl) || down(vk::kRControl);
      case vk::kMenu:
        return down(vk::kLMenu) || down(vk::kRMenu);
      default:
        return down(vk);
    }
  }

  std::optional<Point> cursor_position() override {
    std::lock_guard lock(state_->mutex);
    return state_->cursor;
  }

  Result<TimerId, OsError> set_timer(std::uint32_t delay_ms) override {
    std::lock_guard lock(state_->mutex);
    if (state_->timers_fail) return fail(OsError(hresult_from_win32(8), "no timer available"));
    const TimerId id = state_->next_timer++;
    state_->timers[id] = state_->now_ms + delay_ms;
    return id;
  }

  void kill_timer(TimerId timer) override {
    std::lock_guard lock(state_->mutex);
    state_->timers.erase(timer);
  }

  std::uint32_t tick_count() override {
    std::lock_guard lock(state_->mutex);
    return state_->tick();
  }

  std::shared_ptr<Waker> waker() override { return waker_; }

  MonotonicTime now() override {
    std::lock_guard lock(state_->mutex);
    return MonotonicTime{} + std::chrono::milliseconds(state_->now_ms);
  }

  void command_applied(const HookCommand& command) override {
    std::lock_guard lock(state_->mutex);
    state_->applied.push_back(command);
  }

  void run(HookSink& sink) override {
    std::unique_lock lock(state_->mutex);
    while (true) {
      state_->changed.wait(lock, [&] { return !state_->items.empty(); });
      HookItem item = state_->items.front();
      state_->items.pop_front();
      switch (item.kind) {
        case HookItem::Kind::Key: {
          item.key.time = state_->tick();
          lock.unlock();
          sink.key(item.key);
          lock.lock();
          const std::uint32_t key = sided_key(item.key.vk, (item.key.flags & kKeyExtended) != 0);
          if ((item.key.flags & kKeyUp) != 0) {
            state_->keys_down.erase(key);
          } else {
            state_->keys_down.insert(key);
          }
          break;
        }
        case HookItem::Kind::Mouse:
          item.mouse.time = state_->tick();
          state_->cursor = item.mouse.point;  // the pointer is where the mouse acts
          lock.unlock();
          sink.mouse(item.mouse);
          lock.lock();
          break;
        case HookItem::Kind::Foreground:
          lock.unlock();
          sink.foreground(item.window);
          lock.lock();
          break;
        case HookItem::Kind::Advance:
          advance(lock, sink, state_->now_ms + item.value);
          break;
        case HookItem::Kind::SetTick:
          state_->tick_base = static_cast<std::uint32_t>(item.value - state_->now_ms);
          break;
        case HookItem::Kind::Wake: {
          lock.unlock();
          const bool go_on = sink.commands();
          lock.lock();
          if (!go_on) return;
          break;
        }
        case HookItem::Kind::Barrier:
          state_->barriers_done = item.value;
          state_->changed.notify_all();
          break;
        case HookItem::Kind::Drop:
          state_->timers.clear();
          return;
      }
    }
  }

 private:
  void advance(std::unique_lock<std::mutex>& lock, HookSink& sink, std::uint64_t target) {
    while (true) {
      auto due = state_->timers.end();
      for (auto it = state_->timers.begin(); it != state_->timers.end(); ++it) {
        if (it->second <= target && (due == state_->timers.end() || it->second < due->second)) {
          due = it;
        }
      }
      if (due == state_->timers.end()) break;
      const TimerId id = due->first;
      state_->now_ms = std::max(state_->now_ms, due->second);
      state_->timers.erase(due);
      lock.unlock();
      sink.timer(id);
      lock.lock();
    }
    state_->now_ms = target;
  }

  std::shared_ptr<FakeInputHook::State> state_;
  std::uint64_t number_;
  std::shared_ptr<HookWaker> waker_;
};

}  // namespace

FakeInputHook::FakeInputHook() : state_(std::make_shared<State>()) {}
FakeInputHook::~FakeInputHook() = default;

void FakeInputHook::fail_start(OsError error) {
  std::lock_guard lock(state_->mutex);
  state_->start_failure = std::move(error);
}

Result<std::unique_ptr<HookSession>, OsError> FakeInputHook::open() {
  std::lock_guard lock(state_->mutex);
  if (state_->start_failure) return fail(*state_->start_failure);
  std::erase_if(state_->items,
                [](const HookItem& item) { return item.kind == HookItem::Kind::Wake; });
  state_->session_active = true;
  return std::make_unique<FakeHookSession>(state_, ++state_->sessions);
}

void FakeInputHook::key_down(std::uint32_t vk, KeyOptions options) {
  std::uint32_t flags = options.extended ? kKeyExtended : 0;
  state_->push(
      {.kind = HookItem::Kind::Key, .key = {vk, flags, 0, options.injected ? kInputMarker : 0}});
}

void FakeInputHook::key_up(std::uint32_t vk, KeyOptions options) {
  std::uint32_t flags = kKeyUp | (options.extended ? kKeyExtended : 0);
  state_->push(
      {.kind = HookItem::Kind::Key, .key = {vk, flags, 0, options.injected ? kInputMarker : 0}});
}

void FakeInputHook::tap(std::uint32_t vk, std::uint32_t held_ms) {
  key_down(vk);
  advance(held_ms);
  key_up(vk);
}

void FakeInputHook::move_pointer(Point point) {
  state_->push({.kind = HookItem::Kind::Mouse, .mouse = {mouse::kMove, point, 0}});
}

void FakeInputHook::button_down(Point point, std::uint32_t message) {
  state_->push({.kind = HookItem::Kind::Mouse, .mouse = {message, point, 0}});
}

void FakeInputHook::button_up(Point point, std::uint32_t message) {
  state_->push({.kind = HookItem::Kind::Mouse, .mouse = {message, point, 0}});
}

void FakeInputHook::wheel(Point point) {
  state_->push({.kind = HookItem::Kind::Mouse, .mouse = {mouse::kWheel, point, 0}});
}

void FakeInputHook::foreground(WindowId window) {
  state_->push({.kind = HookItem::Kind::Foreground, .window = window});
}

void FakeInputHook::advance(std::uint32_t milliseconds) {
  state_->push({.kind = HookItem::Kind::Advance, .value = milliseconds});
}

void FakeInputHook::set_tick(std::uint32_t tick) {
  state_->push({.kind = HookItem::Kind::SetTick, .value = tick});
}

void FakeInputHook::set_cursor(std::optional<Point> point) {
  std::lock_guard lock(state_->mutex);
  state_->cursor = point;
}

void FakeInputHook::fail_timers(bool fail) {
  std::lock_guard lock(state_->mutex);
  state_->timers_fail = fail;
}

void FakeInputHook::drop_hooks() {
  state_->push({.kind = HookItem::Kind::Drop});
}

std::size_t FakeInputHook::installs() const {
  std::lock_guard lock(state_->mutex);
  return state_->sessions;
}

void FakeInputHook::settle() {
  std::unique_lock lock(state_->mutex);
  if (!state_->session_active) return;
  const std::uint64_t barrier = ++state_->barriers_requested;
  state_->items.push_back({.kind = HookItem::Kind::Barrier, .value = barrier});
  state_->changed.notify_all();
  state_->changed.wait(lock,
                       [&] { return state_->barriers_done >= barrier || !state_->session_active; });
}

std::vector<HookCommand> FakeInputHook::applied_commands() const {
  std::lock_guard lock(state_->mutex);
  return state_->applied;
}

bool FakeInputHook::hooks_installed() const {
  std::lock_guard lock(state_->mutex);
  return state_->session_active;
}

std::size_t FakeInputHook::running_timers() const {
  std::lock_guard lock(state_->mutex);
  return state_->timers.size();
}

HookCallback HookEventLog::callback() {
  return [shared = shared_](const HookEvent& event) {
    std::lock_guard lock(shared->mutex);
    shared->events.push_back(event);
  };
}

std::vector<HookEvent> HookEventLog::events() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->events;
}

std::vector<HookEventKind> HookEventLog::kinds() const {
  std::lock_guard lock(shared_->mutex);
  std::vector<HookEventKind> kinds;
  for (const HookEvent& event : shared_->events) kinds.push_back(event.kind);
  return kinds;
}

void HookEventLog::clear() {
  std::lock_guard lock(shared_->mutex);
  shared_->events.clear();
}

}  // namespace quarn::input::fake
