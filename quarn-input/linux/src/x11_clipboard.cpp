#include "x11_clipboard.hpp"

#include <xcb/xfixes.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "quarn/base/log.hpp"
#include "quarn/base/thread.hpp"
#include "quarn/base/utf8.hpp"
#include "x11.hpp"

namespace quarn::input::linux_backend {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kChunkBytes = 256 * 1024;  // above this a reply goes in pieces (INCR)
constexpr std::size_t kMaxFetchBytes = kMaxClipboardSnapshotBytes + 1;
constexpr milliseconds kTargetWait{300};      // one target of the owner, or its next piece
constexpr milliseconds kSnapshotWait{1000};   // every target together, but for time spent answering
constexpr milliseconds kSnapshotLimit{3000};  // every target together, an owner still answering
constexpr milliseconds kTextWait{100};        // the copied text, per poll
constexpr milliseconds kHandOverWait{1000};   // to a clipboard manager at the end
constexpr int kFetchProperties = 16;

// One target's content as a property holds it.
struct Offer {
  xcb_atom_t target = XCB_ATOM_NONE;
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 8;
  std::vector<std::uint8_t> bytes;
};

class Keeper {
 public:
  static Result<std::shared_ptr<Keeper>, OsError> start(const std::string& display) {
    auto connection = XConnection::open(display);
    if (!connection) return fail(connection.error());
    auto keeper = std::shared_ptr<Keeper>(new Keeper(std::move(*connection)));
    if (auto ready = keeper->prepare(); !ready) return fail(ready.error());
    auto thread = Thread::start({.name = "quarn-clipboard"}, [raw = keeper.get()] { raw->run(); });
    if (!thread) return fail(OsError::unexpected(thread.error().display()));
    keeper->thread_ = std::move(*thread);
    return keeper;
  }

  ~Keeper() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    waker_.wake();
    thread_.join();
  }

  bool alive() {
    std::lock_guard lock(mutex_);
    return running_ && !x_->broken();
  }

  xcb_atom_t atom(std::string_view name) { return x_->atom(name); }

  std::uint32_t changes() {
    std::lock_guard lock(mutex_);
    return changes_;
  }

  bool ours() {
    std::lock_guard lock(mutex_);
    return owned_;
  }

  // What we offer for the target while we own the clipboard.
  std::optional<Offer> offered(xcb_atom_t target) {
    std::lock_guard lock(mutex_);
    if (!owned_) return std::nullopt;
    for (const auto& offer : offer_) {
      if (offer->target == target) return *offer;
    }
    return std::nullopt;
  }

  // The content of one target from the owner (or from our own offer): the
  // owner has `timeout` to answer, and again after each piece of an answer
  // given in pieces (a slow owner still answering is not a hung one), but
  // never past `latest`.
  std::optional<Offer> fetch(xcb_atom_t target, milliseconds timeout,
                             SteadyClock::time_point latest) {
    if (auto own = offered(target)) return own;
    auto request = std::make_shared<Fetch>();
    request->target = target;
    std::unique_lock lock(mutex_);
    if (!running_) return std::nullopt;
    request->property = property_atoms_[next_property_++ % kFetchProperties];
    fetches_.push_back(request);
    lock.unlock();
    waker_.wake();
    lock.lock();
    for (std::size_t pieces = 0;;) {
      const auto until = std::min(SteadyClock::now() + timeout, latest);
      const bool moved = done_.wait_until(
          lock, until, [&] { return request->done || !running_ || request->pieces != pieces; });
      if (!moved || request->done || !running_) break;
      pieces = request->pieces;
    }
    if (!request->done) {
      std::erase(fetches_, request);  // abandoned: a late answer finds nobody
      return std::nullopt;
    }
    return std::move(request->result);
  }

  std::optional<std::vector<xcb_atom_t>> targets(milliseconds timeout) {
    if (ours()) {
      std::lock_guard lock(mutex_);
      std::vector<xcb_atom_t> atoms;
      for (const auto& offer : offer_) atoms.push_back(offer->target);
      return atoms;
    }
    auto list = fetch(atom("TARGETS"), timeout, SteadyClock::now() + timeout);
    if (!list || list->format != 32) return std::nullopt;
    std::vector<xcb_atom_t> atoms(list->bytes.size() / 4);
    std::memcpy(atoms.data(), list->bytes.data(), atoms.size() * 4);
    return atoms;
  }

  // Becomes the owner, offering these targets; false when it could not.
  bool own(std::vector<Offer> offer) {
    std::unique_lock lock(mutex_);
    if (!running_) return false;
    const std::uint64_t ticket = ++own_requested_;
    pending_offer_ = std::move(offer);
    lock.unlock();
    waker_.wake();
    lock.lock();
    done_.wait(lock, [&] { return own_done_ >= ticket || !running_; });
    return own_done_ >= ticket && owned_;
  }

  // Adds a target to what we offer; false when we no longer own the clipboard.
  bool add(Offer offer) {
    std::lock_guard lock(mutex_);
    if (!owned_) return false;
    std::erase_if(offer_, [&](const auto& held) { return held->target == offer.target; });
    offer_.push_back(std::make_shared<const Offer>(std::move(offer)));
    return true;
  }

 private:
  struct Fetch {
    xcb_atom_t target = XCB_ATOM_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    bool sent = false;
    bool incremental = false;
    std::size_t pieces = 0;  // of an incremental answer, so far
    bool done = false;
    std::optional<Offer> result;
  };

  // A reply going out in pieces to a requestor.
  struct Outgoing {
    std::shared_ptr<const Offer> offer;
    std::size_t sent = 0;
    bool finished = false;
  };

  explicit Keeper(std::unique_ptr<XConnection> connection) : x_(std::move(connection)) {}

  xcb_connection_t* c() const { return x_->get(); }

  Result<void, OsError> prepare() {
    window_ = xcb_generate_id(c());
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c(), XCB_COPY_FROM_PARENT, window_, x_->root(), -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    clipboard_ = atom("CLIPBOARD");
    for (int i = 0; i < kFetchProperties; ++i) {
      property_atoms_.push_back(atom("QUARN_SELECTION_" + std::to_string(i)));
    }
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c(), &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) {
      return fail(OsError::unexpected("the X server has no XFIXES extension"));
    }
    XPointer<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(c(), xcb_xfixes_query_version(c(), 5, 0), nullptr));
    xfixes_event_ = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    xcb_xfixes_select_selection_input(c(), window_, clipboard_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c());
    if (x_->broken()) return fail(OsError::unexpected("the X connection broke"));
    return {};
  }

  void run() {
    std::optional<SteadyClock::time_point> hand_over_until;
    while (!x_->broken()) {
      while (XPointer<xcb_generic_event_t> event{xcb_poll_for_event(c())}) handle(event.get());
      if (waker_.drain()) serve_requests();
      {
        std::lock_guard lock(mutex_);
        if (stopping_ && !hand_over_until) {
          hand_over_until = SteadyClock::now() + kHandOverWait;
          if (!start_hand_over()) break;
        }
      }
      if (hand_over_until && (hand_over_done_ || SteadyClock::now() >= *hand_over_until)) break;
      std::optional<milliseconds> wait;
      if (hand_over_until) {
        wait = std::chrono::ceil<milliseconds>(*hand_over_until - SteadyClock::now());
      }
      if (XPointer<xcb_generic_event_t> queued{xcb_poll_for_queued_event(c())}) {
        handle(queued.get());  // read in with a reply: no need to wait
        continue;
      }
      wait_for_input(*x_, waker_, wait);
    }
    std::lock_guard lock(mutex_);
    running_ = false;
    done_.notify_all();
  }

  // Called with the mutex held: asks a clipboard manager to take what we own.
  bool start_hand_over() {
    if (!owned_ || offer_.empty()) return false;
    const xcb_atom_t manager = atom("CLIPBOARD_MANAGER");
    XPointer<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c(), xcb_get_selection_owner(c(), manager), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE) return false;
    xcb_convert_selection(c(), window_, manager, atom("SAVE_TARGETS"), atom("QUARN_SAVED"),
                          XCB_CURRENT_TIME);
    xcb_flush(c());
    return true;
  }

  void serve_requests() {
    std::unique_lock lock(mutex_);
    for (auto& request : fetches_) {
      if (request->sent) continue;
      request->sent = true;
      xcb_delete_property(c(), window_, request->property);
      xcb_convert_selection(c(), window_, clipboard_, request->target, request->property,
                            XCB_CURRENT_TIME);
    }
    if (own_requested_ > own_done_) {
      std::vector<Offer> offer = std::move(pending_offer_);
      const std::uint64_t ticket = own_requested_;
      lock.unlock();
      const bool owned = take_ownership();
      // Our own change of owner is counted before the caller reads the count.
      while (XPointer<xcb_generic_event_t> event{xcb_poll_for_queued_event(c())}) {
        handle(event.get());
      }
      lock.lock();
      owned_ = owned;
      offer_.clear();
      for (auto& piece : offer) offer_.push_back(std::make_shared<const Offer>(std::move(piece)));
      own_done_ = ticket;
      done_.notify_all();
    }
    xcb_flush(c());
  }

  bool take_ownership() {
    xcb_set_selection_owner(c(), window_, clipboard_, XCB_CURRENT_TIME);
    XPointer<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c(), xcb_get_selection_owner(c(), clipboard_), nullptr));
    return owner && owner->owner == window_;
  }

  void handle(xcb_generic_event_t* event) {
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == xfixes_event_) {
      auto* change = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
      if (change->selection == clipboard_) {
        std::lock_guard lock(mutex_);
        ++changes_;
      }
      return;
    }
    switch (type) {
      case XCB_SELECTION_NOTIFY:
        answered(reinterpret_cast<xcb_selection_notify_event_t*>(event));
        break;
      case XCB_PROPERTY_NOTIFY:
        property_changed(reinterpret_cast<xcb_property_notify_event_t*>(event));
        break;
      case XCB_SELECTION_REQUEST:
        requested(reinterpret_cast<xcb_selection_request_event_t*>(event));
        break;
      case XCB_SELECTION_CLEAR: {
        std::lock_guard lock(mutex_);
        owned_ = false;
        offer_.clear();
        break;
      }
      default:
        break;
    }
  }

  // The owner answered one of our requests.
  void answered(xcb_selection_notify_event_t* answer) {
    if (answer->selection != clipboard_) {
      if (answer->target == atom("SAVE_TARGETS")) hand_over_done_ = true;
      return;
    }
    std::shared_ptr<Fetch> request;
    {
      std::lock_guard lock(mutex_);
      for (auto& pending : fetches_) {
        const bool match = answer->property == XCB_ATOM_NONE
                               ? pending->sent && pending->target == answer->target
                               : pending->property == answer->property;
        if (match && !pending->done) {
          request = pending;
          break;
        }
      }
    }
    if (!request) {
      if (answer->property != XCB_ATOM_NONE) xcb_delete_property(c(), window_, answer->property);
      return;
    }
    if (answer->property == XCB_ATOM_NONE) return finish(request, std::nullopt);
    auto value = read_and_delete(request->property);
    if (!value) return finish(request, std::nullopt);
    if (value->type == atom("INCR")) {
      std::lock_guard lock(mutex_);
      request->incremental = true;
      request->result = Offer{request->target, XCB_ATOM_NONE, 8, {}};
      ++request->pieces;  // the owner answers: its pieces follow
      done_.notify_all();
      return;
    }
    value->target = request->target;
    finish(request, std::move(value));
  }

  // A piece of an incremental answer, or a requestor took a piece of ours.
  void property_changed(xcb_property_notify_event_t* change) {
    if (change->window == window_ && change->state == XCB_PROPERTY_NEW_VALUE) {
      std::shared_ptr<Fetch> request;
      {
        std::lock_guard lock(mutex_);
        for (auto& pending : fetches_) {
          if (pending->incremental && !pending->done && pending->property == change->atom) {
            request = pending;
          }
        }
      }
      if (!request) return;
      auto piece = read_and_delete(change->atom);
      if (!piece || piece->bytes.empty()) {
        std::lock_guard lock(mutex_);
        request->done = true;
        done_.notify_all();
        return;
      }
      std::lock_guard lock(mutex_);
      Offer& whole = *request->result;
      whole.type = piece->type;
      whole.format = piece->format;
      const std::size_t room = kMaxFetchBytes - std::min(kMaxFetchBytes, whole.bytes.size());
      whole.bytes.insert(whole.bytes.end(), piece->bytes.begin(),
                         piece->bytes.begin() + std::min(room, piece->bytes.size()));
      ++request->pieces;
      done_.notify_all();
      return;
    }
    if (change->state == XCB_PROPERTY_DELETE) {
      auto outgoing = outgoing_.find({change->window, change->atom});
      if (outgoing != outgoing_.end()) send_piece(change->window, change->atom, outgoing->second);
    }
  }

  void finish(const std::shared_ptr<Fetch>& request, std::optional<Offer> result) {
    std::lock_guard lock(mutex_);
    request->result = std::move(result);
    request->done = true;
    done_.notify_all();
  }

  std::optional<Offer> read_and_delete(xcb_atom_t property) {
    auto cookie = xcb_get_property(c(), 1, window_, property, XCB_ATOM_ANY, 0,
                                   static_cast<std::uint32_t>(kMaxFetchBytes / 4 + 1));
    XPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(c(), cookie, nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    return Offer{XCB_ATOM_NONE,
                 reply->type,
                 reply->format ? reply->format : std::uint8_t{8},
                 {value, value + std::max(length, 0)}};
  }

  // Another application asks us for a target of what we own.
  void requested(xcb_selection_request_event_t* request) {
    xcb_atom_t property = request->property == XCB_ATOM_NONE ? request->target : request->property;
    std::shared_ptr<const Offer> offer;
    std::vector<xcb_atom_t> targets;
    bool owned;
    {
      std::lock_guard lock(mutex_);
      owned = owned_ && request->selection == clipboard_;
      for (const auto& held : offer_) {
        targets.push_back(held->target);
        if (held->target == request->target) offer = held;
      }
    }
    if (!owned) {
      property = XCB_ATOM_NONE;
    } else if (request->target == atom("TARGETS")) {
      targets.insert(targets.begin(), {atom("TARGETS"), atom("TIMESTAMP")});
      xcb_change_property(c(), XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM,
                          32, static_cast<std::uint32_t>(targets.size()), targets.data());
    } else if (request->target == atom("TIMESTAMP")) {
      const std::uint32_t time = XCB_CURRENT_TIME;
      xcb_change_property(c(), XCB_PROP_MODE_REPLACE, request->requestor, property,
                          XCB_ATOM_INTEGER, 32, 1, &time);
    } else if (!offer) {
      property = XCB_ATOM_NONE;
    } else if (offer->bytes.size() <= kChunkBytes) {
      put(request->requestor, property, *offer, 0, offer->bytes.size());
    } else {
      const auto size = static_cast<std::uint32_t>(offer->bytes.size());
      const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_change_window_attributes(c(), request->requestor, XCB_CW_EVENT_MASK, &events);
      xcb_change_property(c(), XCB_PROP_MODE_REPLACE, request->requestor, property, atom("INCR"),
                          32, 1, &size);
      outgoing_[{request->requestor, property}] = Outgoing{offer};
    }
    xcb_selection_notify_event_t answer{};
    answer.response_type = XCB_SELECTION_NOTIFY;
    answer.time = request->time;
    answer.requestor = request->requestor;
    answer.selection = request->selection;
    answer.target = request->target;
    answer.property = property;
    xcb_send_event(c(), 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&answer));
    xcb_flush(c());
  }

  void put(xcb_window_t requestor, xcb_atom_t property, const Offer& offer, std::size_t from,
           std::size_t count) {
    const std::size_t unit = offer.format / 8 ? offer.format / 8 : 1;
    xcb_change_property(c(), XCB_PROP_MODE_REPLACE, requestor, property, offer.type, offer.format,
                        static_cast<std::uint32_t>(count / unit), offer.bytes.data() + from);
  }

  void send_piece(xcb_window_t requestor, xcb_atom_t property, Outgoing& outgoing) {
    const Offer& offer = *outgoing.offer;
    const std::size_t count = std::min(kChunkBytes, offer.bytes.size() - outgoing.sent);
    put(requestor, property, offer, outgoing.sent, count);  // the last, empty piece ends it
    outgoing.sent += count;
    if (count == 0) outgoing_.erase({requestor, property});
    xcb_flush(c());
  }

  std::unique_ptr<XConnection> x_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  xcb_atom_t clipboard_ = XCB_ATOM_NONE;
  std::uint8_t xfixes_event_ = 0;
  std::vector<xcb_atom_t> property_atoms_;
  EventFdWaker waker_;

  std::mutex mutex_;
  std::condition_variable done_;
  bool running_ = true;
  bool stopping_ = false;
  bool hand_over_done_ = false;
  std::deque<std::shared_ptr<Fetch>> fetches_;
  std::uint64_t next_property_ = 0;
  std::uint64_t own_requested_ = 0;
  std::uint64_t own_done_ = 0;
  std::vector<Offer> pending_offer_;
  std::vector<std::shared_ptr<const Offer>> offer_;
  bool owned_ = false;
  std::uint32_t changes_ = 0;
  std::map<std::pair<xcb_window_t, xcb_atom_t>, Outgoing> outgoing_;  // keeper thread only
  Thread thread_;
};

// Targets that describe the selection instead of holding its content.
bool is_meta_target(Keeper& keeper, xcb_atom_t target) {
  for (std::string_view name : {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE",
                                "INSERT_SELECTION", "INSERT_PROPERTY"}) {
    if (keeper.atom(name) == target) return true;
  }
  return false;
}

std::vector<std::byte> as_bytes(const std::vector<std::uint8_t>& bytes) {
  const auto* data = reinterpret_cast<const std::byte*>(bytes.data());
  return {data, data + bytes.size()};
}

class X11ClipboardSession final : public ClipboardSession {
 public:
  X11ClipboardSession(std::shared_ptr<Keeper> keeper, std::unique_lock<std::mutex> one_at_a_time)
      : keeper_(std::move(keeper)), one_at_a_time_(std::move(one_at_a_time)) {}

  bool open(bool) override { return keeper_->alive(); }  // X11 has no clipboard lock
  void close() override {}

  std::vector<ClipboardFormat> formats() override {
    const auto now = SteadyClock::now();
    snapshot_deadline_ = now + kSnapshotWait;
    snapshot_limit_ = now + kSnapshotLimit;
    std::vector<ClipboardFormat> formats;
    for (xcb_atom_t target : keeper_->targets(kTargetWait).value_or(std::vector<xcb_atom_t>{})) {
      const bool meta = is_meta_target(*keeper_, target);
      formats.push_back(
          {target, meta ? ClipboardFormatKind::Skipped : ClipboardFormatKind::Memory});
    }
    return formats;
  }

  std::optional<std::vector<std::byte>> read_format(const ClipboardFormat& format) override {
    const auto left = std::chrono::ceil<milliseconds>(snapshot_deadline_ - SteadyClock::now());
    if (left <= milliseconds(0)) return std::nullopt;  // the owner took too long: skipped
    const auto asked = SteadyClock::now();
    auto data = keeper_->fetch(format.id, std::min(left, kTargetWait), snapshot_limit_);
    if (!data) return std::nullopt;
    // Time the owner spent answering is no time lost to a hung owner: a
    // large target read in pieces on a busy machine leaves the others theirs.
    snapshot_deadline_ =
        std::min(snapshot_deadline_ + (SteadyClock::now() - asked), snapshot_limit_);
    types_[format.id] = {data->type, data->format};
    return as_bytes(data->bytes);
  }

  Result<void, std::uint32_t> empty() override {
    if (!keeper_->own({})) return fail(os_codes::kFail);
    return {};
  }

  std::uint32_t sequence_number() override { return keeper_->changes(); }

  std::optional<std::string> unicode_text() override {
    for (std::string_view name : {"UTF8_STRING", "STRING"}) {
      const xcb_atom_t target = keeper_->atom(name);
      std::optional<Offer> text =
          keeper_->ours() ? keeper_->offered(target)
                          : keeper_->fetch(target, kTextWait, SteadyClock::now() + kSnapshotLimit);
      if (!text) continue;
      const std::string_view bytes(reinterpret_cast<const char*>(text->bytes.data()),
                                   text->bytes.size());
      if (name == "UTF8_STRING") return text::decode_lossy(bytes);
      std::string latin1;
      for (unsigned char byte : bytes) text::append_utf8(latin1, byte);
      return latin1;
    }
    return std::nullopt;
  }

  Result<void, std::uint32_t> put(const SavedClipboardFormat& format) override {
    const auto type = types_.find(format.format);
    Offer offer{format.format, format.format, 8, {}};
    if (type != types_.end()) std::tie(offer.type, offer.format) = type->second;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(format.data.data());
    offer.bytes.assign(bytes, bytes + format.data.size());
    if (!keeper_->add(std::move(offer))) return fail(os_codes::kFail);
    return {};
  }

 private:
  std::shared_ptr<Keeper> keeper_;
  std::unique_lock<std::mutex> one_at_a_time_;
  SteadyClock::time_point snapshot_deadline_ = SteadyClock::now() + kSnapshotWait;
  SteadyClock::time_point snapshot_limit_ = SteadyClock::now() + kSnapshotLimit;
  std::map<std::uint32_t, std::pair<xcb_atom_t, std::uint8_t>> types_;
};

class X11ClipboardBackend final : public ClipboardBackend {
 public:
  explicit X11ClipboardBackend(std::string display) : display_(std::move(display)) {}

  Result<std::unique_ptr<ClipboardSession>, OsError> open_session() override {
    std::unique_lock serial(copies_);
    std::shared_ptr<Keeper> keeper;
    {
      std::lock_guard lock(mutex_);
      if (!keeper_ || !keeper_->alive()) {
        auto started = Keeper::start(display_);
        if (!started) return fail(started.error());
        keeper_ = std::move(*started);
      }
      keeper = keeper_;
    }
    return std::make_unique<X11ClipboardSession>(std::move(keeper), std::move(serial));
  }

 private:
  std::string display_;
  std::mutex copies_;  // one copy at a time: X11 has no clipboard lock
  std::mutex mutex_;
  std::shared_ptr<Keeper> keeper_;
};

}  // namespace

std::shared_ptr<ClipboardBackend> make_x11_clipboard(std::string display) {
  return std::make_shared<X11ClipboardBackend>(std::move(display));
}

}  // namespace quarn::input::linux_backend
