#pragma once
// Copying the selection of an application through the clipboard, for when
// its selection cannot be read through the accessibility tree: everything
// the user has on the clipboard is saved (at most 64 MiB), the clipboard is
// emptied, the application is sent the copy keystroke (modifiers the user
// still holds are released first), the new text is awaited, and the user's
// clipboard is put back as it was, format by format, on every path.
//
// It runs on the calling thread (a blocking-pool thread) and waits at most
// about 1.3 s in all. The clipboard and the synthetic keystrokes are reached
// through the `ClipboardBackend` and `KeyboardInjector` interfaces.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarn/base/error.hpp"
#include "quarn/base/os_error.hpp"
#include "quarn/input/clock.hpp"

namespace quarn::input {

inline constexpr std::size_t kMaxClipboardSnapshotBytes = 67'108'864;

class ClipboardCopyError {
 public:
  enum class Kind : std::uint8_t { HeldOpen, TooLarge, KeystrokeFailed, Os };

  static ClipboardCopyError held_open() { return ClipboardCopyError(Kind::HeldOpen, 0); }
  static ClipboardCopyError too_large() { return ClipboardCopyError(Kind::TooLarge, 0); }
  static ClipboardCopyError keystroke_failed() {
    return ClipboardCopyError(Kind::KeystrokeFailed, 0);
  }
  static ClipboardCopyError os(std::uint32_t code) { return ClipboardCopyError(Kind::Os, code); }

  Kind kind() const { return kind_; }
  std::uint32_t code() const { return code_; }
  // "the clipboard is held open by another app"; "the clipboard holds more
  // than 67108864 bytes, too much to put back safely"; "the copy keystroke
  // could not be sent"; "clipboard call failed (0x00000005)".
  std::string display() const;
  bool operator==(const ClipboardCopyError&) const = default;

 private:
  ClipboardCopyError(Kind kind, std::uint32_t code) : kind_(kind), code_(code) {}
  Kind kind_;
  std::uint32_t code_;
};

// How a listed format is saved: as a block of bytes, as the bits of an
// enhanced metafile, or not at all (handles that cannot be copied back).
enum class ClipboardFormatKind : std::uint8_t { Memory, EnhancedMetafile, Skipped };

struct ClipboardFormat {
  std::uint32_t id = 0;
  ClipboardFormatKind kind = ClipboardFormatKind::Memory;
  bool operator==(const ClipboardFormat&) const = default;
};

struct SavedClipboardFormat {
  std::uint32_t format = 0;
  ClipboardFormatKind kind = ClipboardFormatKind::Memory;
  std::vector<std::byte> data{};
  bool operator==(const SavedClipboardFormat&) const = default;
};

// The saved formats in the order the clipboard listed them.
using ClipboardSnapshot = std::vector<SavedClipboardFormat>;

// The clipboard as one copy uses it, with an owner of its own (on Windows a
// message-only window) that lives as long as the session.
class ClipboardSession {
 public:
  virtual ~ClipboardSession() = default;
  // One attempt at opening; with_owner opens it for this session's owner.
  virtual bool open(bool with_owner) = 0;
  virtual void close() = 0;
  // The formats on the clipboard, in the clipboard's order (open clipboard).
  virtual std::vector<ClipboardFormat> formats() = 0;
  // A format's content (open clipboard); none when it cannot be read.
  virtual std::optional<std::vector<std::byte>> read_format(const ClipboardFormat& format) = 0;
  // Empties the clipboard (open clipboard); the failing call's status code.
  virtual Result<void, std::uint32_t> empty() = 0;
  // Changes whenever any application changes the clipboard.
  virtual std::uint32_t sequence_number() = 0;
  // The clipboard's Unicode text (open clipboard); none when it has none.
  virtual std::optional<std::string> unicode_text() = 0;
  // Puts one saved format back (open, emptied clipboard).
  virtual Result<void, std::uint32_t> put(const SavedClipboardFormat& format) = 0;
  // Marks what was just put back as not to be recorded by clipboard history.
  virtual void exclude_from_history() {}
};

class ClipboardBackend {
 public:
  virtual ~ClipboardBackend() = default;
  virtual Result<std::unique_ptr<ClipboardSession>, OsError> open_session() = 0;
};

struct KeyInput {
  std::uint32_t vk = 0;
  bool up = false;
  bool extended = false;
  bool operator==(const KeyInput&) const = default;
};

// Synthetic keystrokes, marked as the program's own (kInputMarker).
class KeyboardInjector {
 public:
  virtual ~KeyboardInjector() = default;
  virtual bool is_key_down(std::uint32_t vk) = 0;
  // Sends the inputs in one go; the number the system took.
  virtual std::size_t send(std::span<const KeyInput> inputs) = 0;
};

struct ClipboardCopyResult {
  // The copied text, trimmed; none when nothing usable arrived.
  Result<std::optional<std::string>, ClipboardCopyError> text;
  // Putting the user's clipboard back.
  Result<void, ClipboardCopyError> restore;
};

ClipboardCopyResult copy_selection_via_clipboard(ClipboardBackend& backend,
                                                 KeyboardInjector& keyboard, BlockingClock& clock);

// The steps, each opening and closing the clipboard for its own work.
Result<ClipboardSnapshot, ClipboardCopyError> snapshot_clipboard(ClipboardSession& session,
                                                                 BlockingClock& clock);
Result<void, ClipboardCopyError> open_and_empty_clipboard(ClipboardSession& session,
                                                          BlockingClock& clock);
Result<std::optional<std::string>, ClipboardCopyError> read_clipboard_text(
    ClipboardSession& session);
Result<void, ClipboardCopyError> restore_clipboard(ClipboardSession& session,
                                                   ClipboardSnapshot snapshot,
                                                   BlockingClock& clock);
Result<void, ClipboardCopyError> send_copy_keystroke(KeyboardInjector& keyboard,
                                                     BlockingClock& clock);

}  // namespace quarn::input
