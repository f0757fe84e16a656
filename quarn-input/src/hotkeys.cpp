/*
 * Registers system-wide shortcuts from a dedicated thread and turns their presses into actions for
 * a callback. The caller's thread checks the id and translates the key chord into codes, then
 * queues a request with a reply channel, wakes the hotkey thread and blocks until it answers.
 * Registrations and the set of held ids are handled on that thread alone, so the set needs no
 * lock. On Stop the thread leaves its loop and unregisters what remains; the handle's destructor
 * sends that Stop and joins.
 */
#include "quarn/input/hotkeys.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "hotkey_thread.hpp"
#include "quarn/base/call_gate.hpp"
#include "quarn/base/thread.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/chord.hpp"

namespace quarn::input {
namespace {

struct NamedKey {
  std::string_view name;
  std::uint32_t vk;
};

// Names are lower case because parse_key_name lowers its input before comparing; several spellings
// may share a code.
constexpr std::array<NamedKey, 22> kNamedKeys{{
    {"up", vk::kUp},          {"down", vk::kDown},     {"left", vk::kLeft},
    {"right", vk::kRight},    {"tab", vk::kTab},       {"esc", vk::kEscape},
    {"escape", vk::kEscape},  {"ins", vk::kInsert},    {"insert", vk::kInsert},
    {"del", vk::kDelete},     {"delete", vk::kDelete}, {"home", vk::kHome},
    {"end", vk::kEnd},        {"pgup", vk::kPrior},    {"pageup", vk::kPrior},
    {"pgdn", vk::kNext},      {"pagedown", vk::kNext}, {"space", vk::kSpace},
    {"enter", vk::kReturn},   {"return", vk::kReturn}, {"pause", vk::kPause},
    {"backspace", vk::kBack},
}};

// The punctuation keys the shortcut recorder can name, on their OEM codes.
constexpr std::array<std::pair<char, std::uint32_t>, 11> kPunctuationKeys{{
    {'`', vk::kOem3},
    {'-', vk::kOemMinus},
    {'=', vk::kOemPlus},
    {'[', vk::kOem4},
    {']', vk::kOem6},
    {'\\', vk::kOem5},
    {';', vk::kOem1},
    {'\'', vk::kOem7},
    {',', vk::kOemComma},
    {'.', vk::kOemPeriod},
    {'/', vk::kOem2},
}};

// An unsigned decimal number as a 32-bit value: digits after at most one
// leading plus sign; leading zeros are fine.
std::optional<std::uint32_t> parse_unsigned(std::string_view digits) {
  // from_chars accepts no plus sign itself, so "+5" gives 5 while "++5" fails.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Rejects trailing characters, as in "12x", and values beyond 32 bits.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Maps a prefix and a number onto a run of consecutive codes. With prefix "f" and numbers 1 to 24,
// "f12" gives vk::kF1 + 11, while "f25" and "fx" give nothing.
std::optional<std::uint32_t> numbered_key(std::string_view name, std::string_view prefix,
                                          std::uint32_t first, std::uint32_t last_number,
                                          std::uint32_t first_number) {
  if (!name.starts_with(prefix)) return std::nullopt;
  auto number = parse_unsigned(name.substr(prefix.size()));
  if (!number || *number < first_number || *number > last_number) return std::nullopt;
  return first + (*number - first_number);
}

// Both cases of a letter give the same code; Shift is carried in the chord's modifiers. The
// subtraction relies on letters and digits being consecutive, as in ASCII.
std::optional<std::uint32_t> single_character_key(char c) {
  if (c >= 'a' && c <= 'z') return vk::kA + static_cast<std::uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return vk::kA + static_cast<std::uint32_t>(c - 'A');
  if (c >= '0' && c <= '9') return vk::k0 + static_cast<std::uint32_t>(c - '0');
  for (auto [character, code] : kPunctuationKeys) {
    if (character == c) return code;
  }
  return std::nullopt;
}

}  // namespace

// Each of these factories fills only the field that belongs to its kind, so display() may
// dereference os_ only for Kind::Os.
HotkeyError HotkeyError::id_out_of_range(std::uint16_t id) {
  HotkeyError error(Kind::IdOutOfRange);
  error.id_ = id;
  return error;
}

HotkeyError HotkeyError::os(OsError os_error) {
  HotkeyError error(Kind::Os);
  error.os_ = std::move(os_error);
  return error;
}

HotkeyError HotkeyError::unknown_key(std::string key) {
  HotkeyError error(Kind::UnknownKey);
  error.key_ = std::move(key);
  return error;
}

std::string HotkeyError::display() const {
  switch (kind_) {
    case Kind::AlreadyRegistered:
      return "this shortcut is already used by another app";
    case Kind::IdOutOfRange:
      return fmt::format("hotkey id {:#x} is outside the application range 0..=0xBFFF", id_);
    case Kind::ThreadStopped:
      return "the hotkey thread has stopped";
    case Kind::Os:
      return os_->display();
    case Kind::UnknownKey:
      return fmt::format("\"{}\" is not a key Quarn can use in a shortcut", key_);
  }
  return {};
}

std::optional<std::uint32_t> parse_key_name(std::string_view key) {
  if (key.empty()) return std::nullopt;
  // Tells single characters from names by whether the first scalar spans the whole key. "f" is
  // thus the letter, "f5" a function key, and a lone two-byte character such as "é" is refused.
  if (text::decode_at(key, 0).length == key.size()) {
    return key.size() == 1 ? single_character_key(key.front()) : std::nullopt;
  }
  const std::string name = text::ascii_lowercase(key);
  if (auto f = numbered_key(name, "f", vk::kF1, 24, 1)) return f;
  if (auto num = numbered_key(name, "num", vk::kNumpad0, 9, 0)) return num;
  if (name == "printscreen") return vk::kSnapshot;
  for (const NamedKey& named : kNamedKeys) {
    if (named.name == name) return named.vk;
  }
  return std::nullopt;
}

std::uint32_t hotkey_modifiers(const core::KeyChord& chord) {
  // Present in every result, so holding the keys down gives one press rather than a stream.
  std::uint32_t modifiers = kModNoRepeat;
  if (chord.alt) modifiers |= kModAlt;
  if (chord.ctrl) modifiers |= kModControl;
  if (chord.shift) modifiers |= kModShift;
  if (chord.win) modifiers |= kModWin;
  return modifiers;
}

Result<void, HotkeyError> register_hotkey_on_thread(HotkeySession& session,
                                                    std::set<std::uint16_t>& registered,
                                                    std::uint16_t id, std::uint32_t modifiers,
                                                    std::uint32_t vk) {
  // The id's old shortcut is given up first, so if the new one is refused, the id ends with none
  // and is absent from `registered`.
  if (registered.erase(id) != 0) session.unregister_hotkey(id);
  auto outcome = session.register_hotkey(id, modifiers, vk);
  if (outcome) registered.insert(id);
  return outcome;
}

void unregister_hotkey_on_thread(HotkeySession& session, std::set<std::uint16_t>& registered,
                                 std::uint16_t id) {
  if (registered.erase(id) != 0) session.unregister_hotkey(id);
}

void hotkey_thread_run(HotkeyBackend& backend, HotkeyCallback callback,
                       Receiver<HotkeyRequest> requests, ReplySender<HotkeyStartReport> report) {
  auto opened = backend.open();
  if (!opened) {
    report.send(fail(opened.error()));
    return;
  }
  if (!*opened) return;  // no session and no error: the starter hears the thread end
  HotkeySession& session = **opened;
  std::set<std::uint16_t> registered;
  report.send(session.waker());

  auto serve_requests = [&]() -> bool {
    // Serves everything queued, since one wake-up may cover several requests. Requests behind a
    // Stop stay unread.
    while (std::optional<HotkeyRequest> request = requests.try_recv()) {
      switch (request->kind) {
        case HotkeyRequest::Kind::Register:
          request->reply.send(register_hotkey_on_thread(session, registered, request->id,
                                                        request->modifiers, request->vk));
          break;
        case HotkeyRequest::Kind::Unregister:
          unregister_hotkey_on_thread(session, registered, request->id);
          request->reply.send({});
          break;
        case HotkeyRequest::Kind::Stop:
          return false;
      }
    }
    return true;
  };
  auto deliver = [&](std::uint16_t id) {
    // Ids without an action are dropped here.
    if (auto action = hotkey_action_for_id(id)) callback(*action);
  };
  session.run(serve_requests, deliver);

  // Walks a copy, because each call erases from `registered` and would invalidate the iterator in
  // use. This happens on the same thread because Windows ties a hotkey to the thread that
  // registered it.
  for (std::uint16_t id : std::set<std::uint16_t>(registered)) {
    unregister_hotkey_on_thread(session, registered, id);
  }
}

struct HotkeyThreadHandle::State {
  CallGate calls;
  Sender<HotkeyRequest> requests;
  std::shared_ptr<Waker> waker;
  Thread thread;

  ~State() {
    calls.close();  // the calls inside are answered before the Stop
    // A default-built request has kind Stop. The wake-up makes a sleeping loop read it; otherwise
    // the join below would not end.
    if (requests.send(HotkeyRequest{})) waker->wake();  // Stop
    thread.join();
  }

  // The pass is held until the answer is in, so the destructor's Stop cannot overtake a request.
  // Must not be reached from the hotkey callback: it would wait for an answer from the very thread
  // it is blocking.
  Result<void, HotkeyError> ask(HotkeyRequest request,
                                ReplyReceiver<Result<void, HotkeyError>> reply) {
    const CallGate::Pass pass = calls.enter();
    if (!pass || !requests.send(std::move(request))) return fail(HotkeyError::thread_stopped());
    waker->wake();
    auto answer = reply.recv_blocking();
    // No answer means the reply sender was destroyed unused, as when the thread ends with the
    // request unread.
    if (!answer) return fail(HotkeyError::thread_stopped());
    return std::move(*answer);
  }
};

HotkeyThreadHandle::HotkeyThreadHandle(std::unique_ptr<State> state) : state_(std::move(state)) {}
HotkeyThreadHandle::HotkeyThreadHandle(HotkeyThreadHandle&&) noexcept = default;
HotkeyThreadHandle& HotkeyThreadHandle::operator=(HotkeyThreadHandle&&) noexcept = default;
HotkeyThreadHandle::~HotkeyThreadHandle() = default;

Result<HotkeyThreadHandle, OsError> HotkeyThreadHandle::start(
    std::shared_ptr<HotkeyBackend> backend, HotkeyCallback callback) {
  auto [requests, request_receiver] = channel<HotkeyRequest>();
  auto [report_sender, report_receiver] = reply_channel<HotkeyStartReport>();
  auto thread =
      Thread::start({.name = "quarn-hotkeys"}, [backend, callback = std::move(callback),
                                                receiver = std::move(request_receiver),
                                                report = std::move(report_sender)]() mutable {
        hotkey_thread_run(*backend, std::move(callback), std::move(receiver), std::move(report));
      });
  if (!thread) {
    return fail(OsError::unexpected(std::string("could not start the hotkey thread: ") +
                                    std::strerror(thread.error().code())));
  }
  std::optional<HotkeyStartReport> report = report_receiver.recv_blocking();
  // An empty report means the thread ended without sending one; an error means the session could
  // not be opened. The thread is joined in both cases, and no State is built, as its destructor
  // needs the channel and the waker.
  if (!report || !*report) {
    thread->join();
    if (!report) return fail(OsError::unexpected("the hotkey thread exited during start"));
    return fail(report->error());
  }
  auto state = std::make_unique<State>();
  state->requests = std::move(requests);
  state->waker = std::move(**report);
  state->thread = std::move(*thread);
  return HotkeyThreadHandle(std::move(state));
}

Result<void, HotkeyError> HotkeyThreadHandle::register_(std::uint16_t id,
                                                        const core::KeyChord& chord) const {
  // Id and key are checked on the caller's thread, so bad input fails without a round trip and
  // leaves an existing registration of the id as it was.
  if (id > kMaxHotkeyId) return fail(HotkeyError::id_out_of_range(id));
  std::optional<std::uint32_t> key = parse_key_name(chord.key);
  if (!key) return fail(HotkeyError::unknown_key(chord.key));
  auto [reply, answer] = reply_channel<Result<void, HotkeyError>>();
  HotkeyRequest request;
  request.kind = HotkeyRequest::Kind::Register;
  request.id = id;
  request.modifiers = hotkey_modifiers(chord);
  request.vk = *key;
  request.reply = std::move(reply);
  return state_->ask(std::move(request), std::move(answer));
}

// Needs no range check: register_ refuses ids beyond kMaxHotkeyId, so the thread finds nothing to
// release for them and reports success, as for any id not held.
Result<void, HotkeyError> HotkeyThreadHandle::unregister(std::uint16_t id) const {
  auto [reply, answer] = reply_channel<Result<void, HotkeyError>>();
  HotkeyRequest request;
  request.kind = HotkeyRequest::Kind::Unregister;
  request.id = id;
  request.reply = std::move(reply);
  return state_->ask(std::move(request), std::move(answer));
}

}  // namespace quarn::input
