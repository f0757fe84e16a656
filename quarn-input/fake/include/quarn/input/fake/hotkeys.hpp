#pragma once
// Scriptable global hotkeys: chords other applications hold, registration
// failures, and presses of a chord by the user, delivered on the hotkey
// thread to whichever id holds it.
//
//   auto hotkeys = std::make_shared<fake::FakeHotkeys>();
//   auto handle = HotkeyThreadHandle::start(hotkeys, [&](HotkeyAction a) { ... });
//   hotkeys->taken_by_other_app("Ctrl+Alt+A");
//   handle->register_(kSelectionHotkeyId, *core::parse_hotkey_chord("Ctrl+Alt+G"));
//   hotkeys->press("Ctrl+Alt+G");   // true: the selection action was delivered

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "quarn/input/hotkeys.hpp"

namespace quarn::input::fake {

struct Chord {
  std::uint32_t modifiers = 0;  // kMod* flags; kModNoRepeat is ignored when compared
  std::uint32_t vk = 0;
  bool operator==(const Chord& other) const;
};

// The chord of a text such as "Ctrl+Alt+G"; none when it does not parse.
std::optional<Chord> chord_of(std::string_view text);

class FakeHotkeys final : public HotkeyBackend {
 public:
  FakeHotkeys();
  ~FakeHotkeys() override;

  void fail_start(OsError error);
  // Another application holds the chord: registering it gives AlreadyRegistered.
  void taken_by_other_app(Chord chord);
  void taken_by_other_app(std::string_view chord_text);
  // Registering the chord fails with this platform error.
  void fail_registration(Chord chord, OsError error);

  // The user presses the chord. Returns once the hotkey thread has handled
  // it: true when one of the thread's ids held the chord.
  bool press(Chord chord);
  bool press(std::string_view chord_text);

  // What the hotkey thread holds now, by id.
  std::map<std::uint16_t, Chord> registrations() const;
  // The thread's loop ends as if its window had gone away; returns once it has.
  void end_loop();

  struct State;

  Result<std::unique_ptr<HotkeySession>, OsError> open() override;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quarn::input::fake
