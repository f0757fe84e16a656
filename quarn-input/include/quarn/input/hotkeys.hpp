#pragma once
// Global hotkeys. Only the thread that owns the registrations may change
// them, so the hotkey thread "quarn-hotkeys" owns a backend session (on
// Windows a message-only window) and performs every registration; other
// threads ask it through its handle and wait for the answer on a reply
// channel of their own. A pressed hotkey with id 1 to 4 reaches the callback
// as its action, on the hotkey thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "quarn/base/error.hpp"
#include "quarn/base/os_error.hpp"
#include "quarn/input/keys.hpp"
#include "quarn/input/waker.hpp"

namespace quarn::core {
struct KeyChord;
}

namespace quarn::input {

class HotkeyError {
 public:
  enum class Kind : std::uint8_t { AlreadyRegistered, IdOutOfRange, ThreadStopped, Os, UnknownKey };

  static HotkeyError already_registered() { return HotkeyError(Kind::AlreadyRegistered); }
  static HotkeyError id_out_of_range(std::uint16_t id);
  static HotkeyError thread_stopped() { return HotkeyError(Kind::ThreadStopped); }
  static HotkeyError os(OsError error);
  static HotkeyError unknown_key(std::string key);

  Kind kind() const { return kind_; }
  // "this shortcut is already used by another app"; "hotkey id 0xc000 is
  // outside the application range 0..=0xBFFF"; "the hotkey thread has
  // stopped"; the platform error's text; "\"Foo\" is not a key Quarn can use
  // in a shortcut".
  std::string display() const;
  bool operator==(const HotkeyError&) const = default;

 private:
  explicit HotkeyError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::uint16_t id_ = 0;
  std::optional<OsError> os_;
  std::string key_;
};

// The virtual key of a shortcut's key text: one letter or digit as it is;
// a longer text, lower-cased, one of the names ("f1".."f24", "num0".."num9",
// "up", "esc", "pgdn", ...). The punctuation keys the shortcut recorder
// names (` - = [ ] \ ; ' , . /) give their OEM codes. None for anything else.
std::optional<std::uint32_t> parse_key_name(std::string_view key);

// Alt 1, Control 2, Shift 4, Win 8 for the chord's flags, always with
// no-repeat (0x4000): Ctrl+Alt+G gives 0x4003.
std::uint32_t hotkey_modifiers(const core::KeyChord& chord);

// The registrations of one run of the hotkey thread, used on that thread only.
class HotkeySession {
 public:
  virtual ~HotkeySession() = default;
  virtual std::shared_ptr<Waker> waker() = 0;
  // Registers the chord under the id: AlreadyRegistered when another
  // application (or another id) holds it, Os for any other failure.
  virtual Result<void, HotkeyError> register_hotkey(std::uint16_t id, std::uint32_t modifiers,
                                                    std::uint32_t vk) = 0;
  virtual void unregister_hotkey(std::uint16_t id) = 0;
  // Delivers wake-ups and hotkey presses until on_wake returns false or the
  // loop fails. A held chord fires once (no auto-repeat).
  virtual void run(const std::function<bool()>& on_wake,
                   const std::function<void(std::uint16_t id)>& on_hotkey) = 0;
};

class HotkeyBackend {
 public:
  virtual ~HotkeyBackend() = default;
  // Called on the hotkey thread (on Windows: creates the message-only window).
  virtual Result<std::unique_ptr<HotkeySession>, OsError> open() = 0;
};

// The operations of the hotkey thread over its set of registered ids.
// Registering an id again replaces its chord; a failed registration leaves
// the id unregistered, even when it had a chord before.
Result<void, HotkeyError> register_hotkey_on_thread(HotkeySession& session,
                                                    std::set<std::uint16_t>& registered,
                                                    std::uint16_t id, std::uint32_t modifiers,
                                                    std::uint32_t vk);
// An id that is not in the set is left alone.
void unregister_hotkey_on_thread(HotkeySession& session, std::set<std::uint16_t>& registered,
                                 std::uint16_t id);

using HotkeyCallback = std::move_only_function<void(HotkeyAction action)>;

class HotkeyThreadHandle {
 public:
  // Starts "quarn-hotkeys" and waits for its start report. Errors: "could not
  // start the hotkey thread: " and the system's text, "the hotkey thread
  // exited during start", or the error the backend reported.
  static Result<HotkeyThreadHandle, OsError> start(std::shared_ptr<HotkeyBackend> backend,
                                                   HotkeyCallback callback);

  HotkeyThreadHandle(HotkeyThreadHandle&&) noexcept;
  HotkeyThreadHandle& operator=(HotkeyThreadHandle&&) noexcept;
  // Waits for the requests being asked (later ones get ThreadStopped), then
  // stops the thread (it unregisters every id it holds) and joins it.
  ~HotkeyThreadHandle();

  // Blocks until the hotkey thread answers. Ids above 0xBFFF give
  // IdOutOfRange and an unknown key UnknownKey, before anything is sent.
  Result<void, HotkeyError> register_(std::uint16_t id, const core::KeyChord& chord) const;
  // Succeeds also for an id that was never registered.
  Result<void, HotkeyError> unregister(std::uint16_t id) const;

 private:
  struct State;
  explicit HotkeyThreadHandle(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quarn::input
