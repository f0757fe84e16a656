#include "x11_hotkeys.hpp"

#include <map>
#include <set>

#include "x11.hpp"

namespace quarn::input::linux_backend {
namespace {

constexpr std::uint8_t kBadAccess = 10;

struct Grab {
  std::uint16_t modifiers = 0;  // X modifier mask, without the lock keys
  std::vector<xcb_keycode_t> keycodes;
};

class X11HotkeySession final : public HotkeySession {
 public:
  explicit X11HotkeySession(std::unique_ptr<XConnection> connection)
      : x_(std::move(connection)), keys_(x_->get()), masks_(modifier_masks(x_->get(), keys_)) {}

  ~X11HotkeySession() override {
    for (const auto& [id, grab] : grabs_) ungrab(grab);
    xcb_flush(x_->get());
  }

  std::shared_ptr<Waker> waker() override { return waker_; }

  Result<void, HotkeyError> register_hotkey(std::uint16_t id, std::uint32_t modifiers,
                                            std::uint32_t vk) override {
    Grab grab{x_modifiers(modifiers), keycodes_of_virtual_key(keys_, vk)};
    if (grab.keycodes.empty()) {
      return fail(HotkeyError::os(
          OsError(os_codes::kFail, "no key of this keyboard types the shortcut's key")));
    }
    for (const auto& [other, held] : grabs_) {
      if (other != id && held.modifiers == grab.modifiers && held.keycodes == grab.keycodes) {
        return fail(HotkeyError::already_registered());
      }
    }
    std::vector<std::pair<xcb_keycode_t, std::uint16_t>> taken;
    std::optional<HotkeyError> failure;
    for (xcb_keycode_t keycode : grab.keycodes) {
      for (std::uint16_t locks : lock_variants()) {
        const auto mask = static_cast<std::uint16_t>(grab.modifiers | locks);
        XPointer<xcb_generic_error_t> error(xcb_request_check(
            x_->get(), xcb_grab_key_checked(x_->get(), 1, x_->root(), mask, keycode,
                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        if (!error) {
          taken.emplace_back(keycode, mask);
          continue;
        }
        failure =
            error->error_code == kBadAccess
                ? HotkeyError::already_registered()
                : HotkeyError::os(OsError(os_codes::kFail, "the key grab failed with X error " +
                                                               std::to_string(error->error_code)));
        break;
      }
      if (failure) break;
    }
    if (failure) {
      for (auto [keycode, mask] : taken) xcb_ungrab_key(x_->get(), keycode, x_->root(), mask);
      xcb_flush(x_->get());
      return fail(*failure);
    }
    grabs_[id] = std::move(grab);
    return {};
  }

  void unregister_hotkey(std::uint16_t id) override {
    auto found = grabs_.find(id);
    if (found == grabs_.end()) return;
    ungrab(found->second);
    xcb_flush(x_->get());
    held_.erase(id);
    grabs_.erase(found);
  }

  void run(const std::function<bool()>& on_wake,
           const std::function<void(std::uint16_t)>& on_hotkey) override {
    while (!x_->broken()) {
      bool busy = false;
      while (XPointer<xcb_generic_event_t> event{next_event()}) {
        handle(std::move(event), on_hotkey);
        busy = true;
      }
      if (waker_->drain()) {
        if (!on_wake()) return;
        busy = true;
      }
      if (busy) continue;
      if (!wait_for_input(*x_, *waker_, std::nullopt)) return;
    }
  }

 private:
  std::uint16_t x_modifiers(std::uint32_t modifiers) const {
    std::uint16_t mask = 0;
    if (modifiers & kModControl) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kModShift) mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & kModAlt) mask |= masks_.alt;
    if (modifiers & kModWin) mask |= masks_.super;
    return mask;
  }

  std::vector<std::uint16_t> lock_variants() const {
    return {0, XCB_MOD_MASK_LOCK, masks_.num_lock,
            static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | masks_.num_lock)};
  }

  std::uint16_t chord_mask() const {
    return static_cast<std::uint16_t>(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | masks_.alt |
                                      masks_.super);
  }

  void ungrab(const Grab& grab) {
    for (xcb_keycode_t keycode : grab.keycodes) {
      for (std::uint16_t locks : lock_variants()) {
        xcb_ungrab_key(x_->get(), keycode, x_->root(),
                       static_cast<std::uint16_t>(grab.modifiers | locks));
      }
    }
  }

  std::optional<std::uint16_t> id_of(xcb_keycode_t keycode, std::uint16_t state) const {
    const auto modifiers = static_cast<std::uint16_t>(state & chord_mask());
    for (const auto& [id, grab] : grabs_) {
      if (grab.modifiers != modifiers) continue;
      for (xcb_keycode_t code : grab.keycodes) {
        if (code == keycode) return id;
      }
    }
    return std::nullopt;
  }

  xcb_generic_event_t* next_event() {
    if (pending_) return pending_.release();
    return xcb_poll_for_event(x_->get());
  }

  void handle(XPointer<xcb_generic_event_t> event,
              const std::function<void(std::uint16_t)>& on_hotkey) {
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == XCB_KEY_PRESS) {
      auto* press = reinterpret_cast<xcb_key_press_event_t*>(event.get());
      auto id = id_of(press->detail, press->state);
      if (id && held_.insert(*id).second) on_hotkey(*id);  // a held chord fires once
    } else if (type == XCB_KEY_RELEASE) {
      auto* release = reinterpret_cast<xcb_key_release_event_t*>(event.get());
      // Auto-repeat sends a release and a press with the same time: not a release.
      XPointer<xcb_generic_event_t> next(xcb_poll_for_event(x_->get()));
      if (next && (next->response_type & 0x7F) == XCB_KEY_PRESS) {
        auto* again = reinterpret_cast<xcb_key_press_event_t*>(next.get());
        if (again->detail == release->detail && again->time == release->time) return;
      }
      pending_ = std::move(next);
      for (const auto& [id, grab] : grabs_) {
        for (xcb_keycode_t code : grab.keycodes) {
          if (code == release->detail) held_.erase(id);
        }
      }
    } else if (type == XCB_MAPPING_NOTIFY) {
      keys_.refresh(reinterpret_cast<xcb_mapping_notify_event_t*>(event.get()));
    }
  }

  std::unique_ptr<XConnection> x_;
  KeyMap keys_;
  ModifierMasks masks_;
  std::shared_ptr<EventFdWaker> waker_ = std::make_shared<EventFdWaker>();
  std::map<std::uint16_t, Grab> grabs_;
  std::set<std::uint16_t> held_;
  XPointer<xcb_generic_event_t> pending_;
};

class X11HotkeyBackend final : public HotkeyBackend {
 public:
  explicit X11HotkeyBackend(std::string display) : display_(std::move(display)) {}

  Result<std::unique_ptr<HotkeySession>, OsError> open() override {
    auto connection = XConnection::open(display_);
    if (!connection) return fail(connection.error());
    return std::make_unique<X11HotkeySession>(std::move(*connection));
  }

 private:
  std::string display_;
};

}  // namespace

std::shared_ptr<HotkeyBackend> make_x11_hotkeys(std::string display) {
  return std::make_shared<X11HotkeyBackend>(std::move(display));
}

}  // namespace quarn::input::linux_backend
