#include "quarn/input/fake/clipboard.hpp"

#include <algorithm>
#include <map>

#include "quarn/input/keys.hpp"

namespace quarn::input::fake {

SavedClipboardFormat text_format(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::byte*>(text.data());
  return {kTextFormat, ClipboardFormatKind::Memory, {bytes, bytes + text.size()}};
}

struct FakeClipboard::State {
  mutable std::mutex mutex;
  std::shared_ptr<BlockingClock> clock;
  ClipboardSnapshot contents;
  std::uint32_t sequence = 1;
  bool open = false;
  int held_open_for = 0;
  std::set<std::uint32_t> unreadable;
  std::optional<std::string> copy_text;
  Duration copy_delay{};
  std::optional<MonotonicTime> copy_due;
  std::optional<OsError> session_failure;
  std::uint32_t empty_failure = 0;
  int empty_failures_left = 0;
  std::map<std::uint32_t, std::uint32_t> put_failures;
  std::size_t exclusions = 0;
  std::size_t misuses = 0;

  // The application's pending copy lands once its time has come.
  void settle() {
    if (copy_due && clock->now() >= *copy_due) {
      copy_due.reset();
      contents = {text_format(*copy_text)};
      ++sequence;
    }
  }
  bool require_open() {
    if (!open) ++misuses;
    return open;
  }
};

namespace {

class FakeClipboardSession final : public ClipboardSession {
 public:
  explicit FakeClipboardSession(std::shared_ptr<FakeClipboard::State> state)
      : state_(std::move(state)) {}

  bool open(bool) override {
    std::lock_guard lock(state_->mutex);
    state_->settle();
    if (state_->held_open_for > 0) {
      --state_->held_open_for;
      return false;
    }
    if (state_->open) {
      ++state_->misuses;
      return false;
    }
    state_->open = true;
    return true;
  }

  void close() override {
    std::lock_guard lock(state_->mutex);
    if (!state_->open) ++state_->misuses;
    state_->open = false;
  }

  std::vector<ClipboardFormat> formats() override {
    std::lock_guard lock(state_->mutex);
    if (!state_->require_open()) return {};
    std::vector<ClipboardFormat> formats;
    for (const SavedClipboardFormat& format : state_->contents) {
      formats.push_back({format.format, format.kind});
    }
    return formats;
  }

  std::optional<std::vector<std::byte>> read_format(const ClipboardFormat& format) override {
    std::lock_guard lock(state_->mutex);
    if (!state_->require_open() || state_->unreadable.contains(format.id)) return std::nullopt;
    for (const SavedClipboardFormat& saved : state_->contents) {
      if (saved.format == format.id) return saved.data;
    }
    return std::nullopt;
  }

  Result<void, std::uint32_t> empty() override {
    std::lock_guard lock(state_->mutex);
    if (!state_->require_open()) return fail(std::uint32_t{0x80070005});
    if (state_->empty_failures_left > 0) {
      --state_->empty_failures_left;
      return fail(state_->empty_failure);
    }
    state_->contents.clear();
    ++state_->sequence;
    return {};
  }

  std::uint32_t sequence_number() override {
    std::lock_guard lock(state_->mutex);
    state_->settle();
    return state_->sequence;
  }

  std::optional<std::string> unicode_text() override {
    std::lock_guard lock(state_->mutex);
    if (!state_->require_open()) return std::nullopt;
    for (const SavedClipboardFormat& saved : state_->contents) {
      if (saved.format == kTextFormat) {
        return std::string(reinterpret_cast<const char*>(saved.data.data()), saved.data.size());
      }
    }
    return std::nullopt;
  }

  Result<void, std::uint32_t> put(const SavedClipboardFormat& format) override {
    std::lock_guard lock(state_->mutex);
    if (!state_->require_open()) return fail(std::uint32_t{0x80070005});
    if (auto failure = state_->put_failures.find(format.format);
        failure != state_->put_failures.end()) {
      return fail(failure->second);
    }
    state_->contents.push_back(format);
    ++state_->sequence;
    return {};
  }

  void exclude_from_history() override {
    std::lock_guard lock(state_->mutex);
    ++state_->exclusions;
  }

 private:
  std::shared_ptr<FakeClipboard::State> state_;
};

}  // namespace

FakeClipboard::FakeClipboard(std::shared_ptr<BlockingClock> clock)
    : state_(std::make_shared<State>()) {
  state_->clock = std::move(clock);
}

void FakeClipboard::set_contents(ClipboardSnapshot formats) {
  std::lock_guard lock(state_->mutex);
  state_->contents = std::move(formats);
  ++state_->sequence;
}

void FakeClipboard::set_text(std::string_view text) {
  set_contents({text_format(text)});
}

ClipboardSnapshot FakeClipboard::contents() const {
  std::lock_guard lock(state_->mutex);
  state_->settle();
  return state_->contents;
}

std::optional<std::string> FakeClipboard::text() const {
  std::lock_guard lock(state_->mutex);
  state_->settle();
  for (const SavedClipboardFormat& saved : state_->contents) {
    if (saved.format == kTextFormat) {
      return std::string(reinterpret_cast<const char*>(saved.data.data()), saved.data.size());
    }
  }
  return std::nullopt;
}

std::uint32_t FakeClipboard::sequence() const {
  std::lock_guard lock(state_->mutex);
  return state_->sequence;
}

void FakeClipboard::hold_open(int attempts) {
  std::lock_guard lock(state_->mutex);
  state_->held_open_for = attempts;
}

void FakeClipboard::make_unreadable(std::uint32_t format) {
  std::lock_guard lock(state_->mutex);
  state_->unreadable.insert(format);
}

void FakeClipboard::on_copy(std::optional<std::string> text, Duration delay) {
  std::lock_guard lock(state_->mutex);
  state_->copy_text = std::move(text);
  state_->copy_delay = delay;
}

void FakeClipboard::fail_session(OsError error) {
  std::lock_guard lock(state_->mutex);
  state_->session_failure = std::move(error);
}

void FakeClipboard::fail_empty(std::uint32_t code, int times) {
  std::lock_guard lock(state_->mutex);
  state_->empty_failure = code;
  state_->empty_failures_left = times;
}

void FakeClipboard::fail_put(std::uint32_t format, std::uint32_t code) {
  std::lock_guard lock(state_->mutex);
  state_->put_failures[format] = code;
}

std::size_t FakeClipboard::history_exclusions() const {
  std::lock_guard lock(state_->mutex);
  return state_->exclusions;
}

std::size_t FakeClipboard::misuses() const {
  std::lock_guard lock(state_->mutex);
  return state_->misuses;
}

bool FakeClipboard::is_open() const {
  std::lock_guard lock(state_->mutex);
  return state_->open;
}

void FakeClipboard::copy_keystroke() {
  std::lock_guard lock(state_->mutex);
  if (state_->copy_text) state_->copy_due = state_->clock->now() + state_->copy_delay;
}

Result<std::unique_ptr<ClipboardSession>, OsError> FakeClipboard::open_session() {
  std::lock_guard lock(state_->mutex);
  if (state_->session_failure) return fail(*state_->session_failure);
  return std::make_unique<FakeClipboardSession>(state_);
}

FakeKeyboard::FakeKeyboard(std::shared_ptr<BlockingClock> clock,
                           std::shared_ptr<FakeClipboard> clipboard)
    : clock_(std::move(clock)), clipboard_(std::move(clipboard)) {}

void FakeKeyboard::hold(std::uint32_t vk) {
  std::lock_guard lock(mutex_);
  held_.insert(vk);
}

void FakeKeyboard::release(std::uint32_t vk) {
  std::lock_guard lock(mutex_);
  held_.erase(vk);
}

void FakeKeyboard::release_after(std::uint32_t vk, Duration delay) {
  std::lock_guard lock(mutex_);
  releases_.emplace_back(vk, clock_->now() + delay);
}

void FakeKeyboard::accept_only(std::size_t count) {
  std::lock_guard lock(mutex_);
  accept_limit_ = count;
}

std::vector<KeyInput> FakeKeyboard::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

bool FakeKeyboard::down(std::uint32_t vk) const {
  switch (vk) {
    case vk::kShift:
      return held_.contains(vk::kLShift) || held_.contains(vk::kRShift);
    case vk::kControl:
      return held_.contains(vk::kControl) || held_.contains(vk::kLControl) ||
             held_.contains(vk::kRControl);
    case vk::kMenu:
      return held_.contains(vk::kLMenu) || held_.contains(vk::kRMenu);
    default:
      return held_.contains(vk);
  }
}

bool FakeKeyboard::is_key_down(std::uint32_t vk) {
  std::lock_guard lock(mutex_);
  const MonotonicTime now = clock_->now();
  std::erase_if(releases_, [&](const auto& release) {
    if (release.second > now) return false;
    held_.erase(release.first);
    return true;
  });
  return down(vk);
}

std::size_t FakeKeyboard::send(std::span<const KeyInput> inputs) {
  bool copied = false;
  std::size_t accepted;
  {
    std::lock_guard lock(mutex_);
    accepted = std::min(inputs.size(), accept_limit_.value_or(inputs.size()));
    for (const KeyInput& input : inputs.first(accepted)) {
      sent_.push_back(input);
      if (input.up) {
        held_.erase(input.vk);
      } else {
        held_.insert(input.vk);
        if (input.vk == vk::kC && down(vk::kControl)) copied = true;
      }
    }
  }
  if (copied && clipboard_) clipboard_->copy_keystroke();
  return accepted;
}

}  // namespace quarn::input::fake
