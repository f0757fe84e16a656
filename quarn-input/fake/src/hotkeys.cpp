#include "quarn/input/fake/hotkeys.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "quarn/core/chord.hpp"

namespace quarn::input::fake {
namespace {

struct HotkeyItem {
  enum class Kind { Wake, Press, End };
  Kind kind = Kind::Wake;
  Chord chord{};
  std::uint64_t number = 0;  // a press's number
};

}  // namespace

bool Chord::operator==(const Chord& other) const {
  return (modifiers & ~kModNoRepeat) == (other.modifiers & ~kModNoRepeat) && vk == other.vk;
}

std::optional<Chord> chord_of(std::string_view text) {
  auto chord = core::parse_hotkey_chord(text);
  if (!chord) return std::nullopt;
  auto key = parse_key_name(chord->key);
  if (!key) return std::nullopt;
  return Chord{hotkey_modifiers(*chord), *key};
}

struct FakeHotkeys::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<HotkeyItem> items;
  bool session_active = false;
  std::optional<OsError> start_failure;
  std::vector<Chord> taken;
  std::vector<std::pair<Chord, OsError>> failures;
  std::map<std::uint16_t, Chord> registered;
  std::uint64_t presses = 0;
  std::map<std::uint64_t, bool> press_outcomes;

  void push(HotkeyItem item) {
    {
      std::lock_guard lock(mutex);
      items.push_back(item);
    }
    changed.notify_all();
  }
};

namespace {

class HotkeyWaker final : public Waker {
 public:
  explicit HotkeyWaker(std::weak_ptr<FakeHotkeys::State> state) : state_(std::move(state)) {}
  void wake() override {
    if (auto state = state_.lock()) state->push({.kind = HotkeyItem::Kind::Wake});
  }

 private:
  std::weak_ptr<FakeHotkeys::State> state_;
};

class FakeHotkeySession final : public HotkeySession {
 public:
  explicit FakeHotkeySession(std::shared_ptr<FakeHotkeys::State> state)
      : state_(std::move(state)), waker_(std::make_shared<HotkeyWaker>(state_)) {}

  ~FakeHotkeySession() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->session_active = false;  // what is still registered stays visible to the test
    }
    state_->changed.notify_all();
  }

  std::shared_ptr<Waker> waker() override { return waker_; }

  Result<void, HotkeyError> register_hotkey(std::uint16_t id, std::uint32_t modifiers,
                                            std::uint32_t vk) override {
    std::lock_guard lock(state_->mutex);
    const Chord chord{modifiers, vk};
    for (const auto& [failing, error] : state_->failures) {
      if (failing == chord) return fail(HotkeyError::os(error));
    }
    for (const Chord& taken : state_->taken) {
      if (taken == chord) return fail(HotkeyError::already_registered());
    }
    for (const auto& [other_id, held] : state_->registered) {
      if (other_id != id && held == chord) return fail(HotkeyError::already_registered());
    }
    state_->registered[id] = chord;
    return {};
  }

  void unregister_hotkey(std::uint16_t id) override {
    std::lock_guard lock(state_->mutex);
    state_->registered.erase(id);
  }

  void run(const std::function<bool()>& on_wake,
           const std::function<void(std::uint16_t)>& on_hotkey) override {
    std::unique_lock lock(state_->mutex);
    while (true) {
      state_->changed.wait(lock, [&] { return !state_->items.empty(); });
      HotkeyItem item = state_->items.front();
      state_->items.pop_front();
      if (item.kind == HotkeyItem::Kind::End) return;
      if (item.kind == HotkeyItem::Kind::Wake) {
        lock.unlock();
        const bool go_on = on_wake();
        lock.lock();
        if (!go_on) return;
        continue;
      }
      std::optional<std::uint16_t> holder;
      for (const auto& [id, chord] : state_->registered) {
        if (chord == item.chord) holder = id;
      }
      if (holder) {
        lock.unlock();
        on_hotkey(*holder);
        lock.lock();
      }
      state_->press_outcomes[item.number] = holder.has_value();
      state_->changed.notify_all();
    }
  }

 private:
  std::shared_ptr<FakeHotkeys::State> state_;
  std::shared_ptr<HotkeyWaker> waker_;
};

}  // namespace

FakeHotkeys::FakeHotkeys() : state_(std::make_shared<State>()) {}
FakeHotkeys::~FakeHotkeys() = default;

void FakeHotkeys::fail_start(OsError error) {
  std::lock_guard lock(state_->mutex);
  state_->start_failure = std::move(error);
}

void FakeHotkeys::taken_by_other_app(Chord chord) {
  std::lock_guard lock(state_->mutex);
  state_->taken.push_back(chord);
}

void FakeHotkeys::taken_by_other_app(std::string_view chord_text) {
  if (auto chord = chord_of(chord_text)) taken_by_other_app(*chord);
}

void FakeHotkeys::fail_registration(Chord chord, OsError error) {
  std::lock_guard lock(state_->mutex);
  state_->failures.emplace_back(chord, std::move(error));
}

bool FakeHotkeys::press(Chord chord) {
  std::unique_lock lock(state_->mutex);
  if (!state_->session_active) return false;
  const std::uint64_t number = ++state_->presses;
  state_->items.push_back({.kind = HotkeyItem::Kind::Press, .chord = chord, .number = number});
  state_->changed.notify_all();
  state_->changed.wait(
      lock, [&] { return state_->press_outcomes.contains(number) || !state_->session_active; });
  auto outcome = state_->press_outcomes.find(number);
  return outcome != state_->press_outcomes.end() && outcome->second;
}

bool FakeHotkeys::press(std::string_view chord_text) {
  auto chord = chord_of(chord_text);
  return chord && press(*chord);
}

std::map<std::uint16_t, Chord> FakeHotkeys::registrations() const {
  std::lock_guard lock(state_->mutex);
  return state_->registered;
}

void FakeHotkeys::end_loop() {
  state_->push({.kind = HotkeyItem::Kind::End});
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return !state_->session_active; });
}

Result<std::unique_ptr<HotkeySession>, OsError> FakeHotkeys::open() {
  std::lock_guard lock(state_->mutex);
  if (state_->start_failure) return fail(*state_->start_failure);
  std::erase_if(state_->items,
                [](const HotkeyItem& item) { return item.kind == HotkeyItem::Kind::Wake; });
  state_->session_active = true;
  return std::make_unique<FakeHotkeySession>(state_);
}

}  // namespace quarn::input::fake
