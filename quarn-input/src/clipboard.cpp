#include "quarn/input/clipboard.hpp"

#include <fmt/format.h>

#include "quarn/base/utf8.hpp"
#include "quarn/input/keys.hpp"

namespace quarn::input {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kOpenRetryPause{10};
constexpr int kSnapshotAttempts = 10;
constexpr int kEmptyAttempts = 10;
constexpr int kRestoreAttempts = 30;
constexpr int kPolls = 30;
constexpr milliseconds kPollPause{10};
constexpr milliseconds kModifierWait{500};
constexpr milliseconds kModifierPause{10};

// The clipboard open for the scope of one step.
class OpenClipboard {
 public:
  OpenClipboard(ClipboardSession& session, bool with_owner, int attempts, BlockingClock& clock)
      : session_(session) {
    for (int attempt = 0; attempt < attempts && !open_; ++attempt) {
      if (attempt > 0) clock.sleep_for(kOpenRetryPause);
      open_ = session_.open(with_owner);
    }
  }
  ~OpenClipboard() {
    if (open_) session_.close();
  }
  OpenClipboard(const OpenClipboard&) = delete;
  OpenClipboard& operator=(const OpenClipboard&) = delete;

  bool is_open() const { return open_; }

 private:
  ClipboardSession& session_;
  bool open_ = false;
};

}  // namespace

std::string ClipboardCopyError::display() const {
  switch (kind_) {
    case Kind::HeldOpen:
      return "the clipboard is held open by another app";
    case Kind::TooLarge:
      return fmt::format("the clipboard holds more than {} bytes, too much to put back safely",
                         kMaxClipboardSnapshotBytes);
    case Kind::KeystrokeFailed:
      return "the copy keystroke could not be sent";
    case Kind::Os:
      return fmt::format("clipboard call failed (0x{:08x})", code_);
  }
  return {};
}

Result<ClipboardSnapshot, ClipboardCopyError> snapshot_clipboard(ClipboardSession& session,
                                                                 BlockingClock& clock) {
  OpenClipboard open(session, false, kSnapshotAttempts, clock);
  if (!open.is_open()) return fail(ClipboardCopyError::held_open());
  ClipboardSnapshot snapshot;
  std::size_t total = 0;
  for (const ClipboardFormat& format : session.formats()) {
    if (format.kind == ClipboardFormatKind::Skipped) continue;
    auto data = session.read_format(format);
    if (!data) continue;  // unreadable formats are missing after the restore
    total += data->size();
    if (total > kMaxClipboardSnapshotBytes) return fail(ClipboardCopyError::too_large());
    snapshot.push_back({format.id, format.kind, std::move(*data)});
  }
  return snapshot;
}

Result<void, ClipboardCopyError> open_and_empty_clipboard(ClipboardSession& session,
                                                          BlockingClock& clock) {
  OpenClipboard open(session, false, kEmptyAttempts, clock);
  if (!open.is_open()) return fail(ClipboardCopyError::held_open());
  if (auto emptied = session.empty(); !emptied)
    return fail(ClipboardCopyError::os(emptied.error()));
  return {};
}

Result<std::optional<std::string>, ClipboardCopyError> read_clipboard_text(
    ClipboardSession& session) {
  if (!session.open(false)) return fail(ClipboardCopyError::held_open());
  std::optional<std::string> text = session.unicode_text();
  session.close();
  return text;
}

Result<void, ClipboardCopyError> restore_clipboard(ClipboardSession& session,
                                                   ClipboardSnapshot snapshot,
                                                   BlockingClock& clock) {
  OpenClipboard open(session, true, kRestoreAttempts, clock);
  if (!open.is_open()) return fail(ClipboardCopyError::held_open());
  if (auto emptied = session.empty(); !emptied)
    return fail(ClipboardCopyError::os(emptied.error()));
  std::optional<ClipboardCopyError> first_failure;
  for (const SavedClipboardFormat& format : snapshot) {
    auto put = session.put(format);
    if (!put && !first_failure) first_failure = ClipboardCopyError::os(put.error());
  }
  if (!snapshot.empty()) session.exclude_from_history();
  if (first_failure) return fail(*first_failure);
  return {};
}

Result<void, ClipboardCopyError> send_copy_keystroke(KeyboardInjector& keyboard,
                                                     BlockingClock& clock) {
  static constexpr std::uint32_t kModifiers[] = {vk::kLShift, vk::kRShift, vk::kLMenu,
                                                 vk::kRMenu,  vk::kLWin,   vk::kRWin};
  const MonotonicTime deadline = clock.now() + kModifierWait;
  std::vector<KeyInput> inputs;
  while (true) {
    std::vector<std::uint32_t> held;
    for (std::uint32_t key : kModifiers) {
      if (keyboard.is_key_down(key)) held.push_back(key);
    }
    if (held.empty()) break;
    if (clock.now() < deadline) {
      clock.sleep_for(kModifierPause);
      continue;
    }
    // A tap of an unassigned key first, so that releasing Alt or Win opens no menu.
    inputs.push_back({vk::kUnassigned, false, false});
    inputs.push_back({vk::kUnassigned, true, false});
    for (std::uint32_t key : held) {
      const bool extended = key == vk::kRMenu || key == vk::kLWin || key == vk::kRWin;
      inputs.push_back({key, true, extended});
    }
    break;
  }
  if (keyboard.is_key_down(vk::kControl)) {
    inputs.insert(inputs.end(), {{vk::kC, false, false}, {vk::kC, true, false}});
  } else {
    inputs.insert(inputs.end(), {{vk::kControl, false, false},
                                 {vk::kC, false, false},
                                 {vk::kC, true, false},
                                 {vk::kControl, true, false}});
  }
  if (keyboard.send(inputs) != inputs.size()) return fail(ClipboardCopyError::keystroke_failed());
  return {};
}

ClipboardCopyResult copy_selection_via_clipboard(ClipboardBackend& backend,
                                                 KeyboardInjector& keyboard, BlockingClock& clock) {
  auto session = backend.open_session();
  if (!session) return {fail(ClipboardCopyError::os(session.error().code())), {}};
  auto snapshot = snapshot_clipboard(**session, clock);
  if (!snapshot) return {fail(snapshot.error()), {}};  // nothing has been touched

  Result<std::optional<std::string>, ClipboardCopyError> text = std::nullopt;
  if (auto emptied = open_and_empty_clipboard(**session, clock); !emptied) {
    text = fail(emptied.error());
  } else {
    const std::uint32_t emptied_at = (*session)->sequence_number();
    if (auto sent = send_copy_keystroke(keyboard, clock); !sent) {
      text = fail(sent.error());
    } else {
      for (int poll = 0; poll < kPolls; ++poll) {
        clock.sleep_for(kPollPause);
        if ((*session)->sequence_number() == emptied_at) continue;
        auto read = read_clipboard_text(**session);
        if (read && *read) {  // any text, even an empty one, ends the wait
          text = std::move(read);
          break;
        }
      }
    }
  }
  auto restored = restore_clipboard(**session, std::move(*snapshot), clock);

  if (text && *text) {
    const std::string_view trimmed = text::trim(**text);
    if (trimmed.empty()) {
      text = std::nullopt;
    } else {
      text = std::optional<std::string>(std::string(trimmed));
    }
  }
  return {std::move(text), std::move(restored)};
}

}  // namespace quarn::input
