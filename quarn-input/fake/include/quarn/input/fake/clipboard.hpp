#pragma once
// A clipboard shared with scripted applications, and a keyboard for the
// program's synthetic keystrokes. When the keyboard delivers Ctrl+C, the
// foreground application (see on_copy) writes its text to the clipboard a
// little later on the given clock.
//
//   auto clock = std::make_shared<fake::ManualClock>();
//   auto clipboard = std::make_shared<fake::FakeClipboard>(clock);
//   fake::FakeKeyboard keyboard(clock, clipboard);
//   clipboard->set_text("what the user had");
//   clipboard->on_copy("the selection");
//   auto result = copy_selection_via_clipboard(*clipboard, keyboard, *clock);

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quarn/input/clipboard.hpp"

namespace quarn::input::fake {

// The format the fake keeps text in (CF_UNICODETEXT's id, UTF-8 bytes).
inline constexpr std::uint32_t kTextFormat = 13;

SavedClipboardFormat text_format(std::string_view text);

class FakeClipboard final : public ClipboardBackend {
 public:
  explicit FakeClipboard(std::shared_ptr<BlockingClock> clock);

  void set_contents(ClipboardSnapshot formats);
  void set_text(std::string_view text);
  ClipboardSnapshot contents() const;
  std::optional<std::string> text() const;
  std::uint32_t sequence() const;

  // Another application holds the clipboard open for the next `attempts` opens.
  void hold_open(int attempts);
  // The format is listed but its content cannot be read.
  void make_unreadable(std::uint32_t format);
  // How the foreground application answers Ctrl+C: none, it copies nothing.
  void on_copy(std::optional<std::string> text, Duration delay = std::chrono::milliseconds(20));

  void fail_session(OsError error);
  void fail_empty(std::uint32_t code, int times = 1);
  void fail_put(std::uint32_t format, std::uint32_t code);

  std::size_t history_exclusions() const;
  // Calls made while the clipboard was not open, or opens while it was.
  std::size_t misuses() const;
  bool is_open() const;

  // The application received the copy keystroke (called by FakeKeyboard).
  void copy_keystroke();

  Result<std::unique_ptr<ClipboardSession>, OsError> open_session() override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

class FakeKeyboard final : public KeyboardInjector {
 public:
  explicit FakeKeyboard(std::shared_ptr<BlockingClock> clock,
                        std::shared_ptr<FakeClipboard> clipboard = nullptr);

  // The user holds a key down (left and right keys apart: kLShift, kRControl, ...).
  void hold(std::uint32_t vk);
  void release(std::uint32_t vk);
  // The user lets go of a held key after `delay` on the clock.
  void release_after(std::uint32_t vk, Duration delay);
  // The system takes at most `count` inputs of each send.
  void accept_only(std::size_t count);

  std::vector<KeyInput> sent() const;

  bool is_key_down(std::uint32_t vk) override;
  std::size_t send(std::span<const KeyInput> inputs) override;

 private:
  bool down(std::uint32_t vk) const;

  mutable std::mutex mutex_;
  std::shared_ptr<BlockingClock> clock_;
  std::shared_ptr<FakeClipboard> clipboard_;
  std::set<std::uint32_t> held_;
  std::vector<std::pair<std::uint32_t, MonotonicTime>> releases_;
  std::optional<std::size_t> accept_limit_;
  std::vector<KeyInput> sent_;
};

}  // namespace quarn::input::fake
