#include "x11_keyboard.hpp"

#include <xcb/xtest.h>

#include <mutex>

#include "injected_keys.hpp"
#include "quarn/input/keys.hpp"
#include "x11.hpp"

namespace quarn::input::linux_backend {
namespace {

// Synthetic keystrokes through XTest, recorded first so that the hook knows them.
class X11Keyboard final : public KeyboardInjector {
 public:
  explicit X11Keyboard(std::string display) : display_(std::move(display)) {}

  bool is_key_down(std::uint32_t vk) override {
    std::lock_guard lock(mutex_);
    if (!connect()) return false;
    auto cookie = xcb_query_keymap(x_->get());
    XPointer<xcb_query_keymap_reply_t> keymap(xcb_query_keymap_reply(x_->get(), cookie, nullptr));
    if (!keymap) return false;
    for (xcb_keycode_t code : keycodes_of_virtual_key(*keys_, vk)) {
      if (keymap->keys[code / 8] & (1 << (code % 8))) return true;
    }
    return false;
  }

  std::size_t send(std::span<const KeyInput> inputs) override {
    std::lock_guard lock(mutex_);
    if (!connect()) return 0;
    std::size_t sent = 0;
    for (const KeyInput& input : inputs) {
      if (input.vk == vk::kUnassigned) {  // X11 opens no menu on a lone Alt: nothing to prevent
        ++sent;
        continue;
      }
      const auto codes = keycodes_of_virtual_key(*keys_, input.vk);
      if (codes.empty()) break;
      InjectedKeys::instance().expect(codes.front(), !input.up);
      XPointer<xcb_generic_error_t> error(xcb_request_check(
          x_->get(),
          xcb_test_fake_input_checked(x_->get(), input.up ? XCB_KEY_RELEASE : XCB_KEY_PRESS,
                                      codes.front(), XCB_CURRENT_TIME, x_->root(), 0, 0, 0)));
      if (error) break;
      ++sent;
    }
    return sent;
  }

 private:
  bool connect() {
    if (x_ && !x_->broken()) return true;
    auto connection = XConnection::open(display_);
    if (!connection) return false;
    x_ = std::move(*connection);
    keys_ = std::make_unique<KeyMap>(x_->get());
    return true;
  }

  std::string display_;
  std::mutex mutex_;
  std::unique_ptr<XConnection> x_;
  std::unique_ptr<KeyMap> keys_;
};

}  // namespace

std::shared_ptr<KeyboardInjector> make_x11_keyboard(std::string display) {
  return std::make_shared<X11Keyboard>(std::move(display));
}

}  // namespace quarn::input::linux_backend
