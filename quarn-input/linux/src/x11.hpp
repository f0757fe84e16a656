#pragma once
// The X11 pieces every part of the linux backend shares: a connection with
// its root window and interned atoms, the keyboard map between key codes and
// key symbols, the translation of the Windows virtual keys our logic speaks,
// and an event descriptor that wakes a poll loop.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/base/error.hpp"
#include "quarn/base/os_error.hpp"
#include "quarn/input/waker.hpp"

namespace quarn::input::linux_backend {

// The display to use: `requested`, else $DISPLAY.
std::string display_name(const std::string& requested);

class XConnection {
 public:
  // "cannot open the X display \":1\"" when the server cannot be reached.
  static Result<std::unique_ptr<XConnection>, OsError> open(const std::string& display);
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  xcb_connection_t* get() const { return connection_; }
  xcb_window_t root() const { return screen_->root; }
  const xcb_screen_t& screen() const { return *screen_; }
  int screen_number() const { return screen_number_; }
  int fd() const { return xcb_get_file_descriptor(connection_); }
  bool broken() const { return xcb_connection_has_error(connection_) != 0; }

  // The atom of the name, interned once and kept; XCB_ATOM_NONE on failure.
  xcb_atom_t atom(std::string_view name);
  // A window property as bytes with its type and format; none when absent.
  struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::vector<std::uint8_t> bytes;
  };
  std::optional<Property> property(xcb_window_t window, xcb_atom_t name,
                                   xcb_atom_t type = XCB_ATOM_ANY,
                                   std::uint32_t max_bytes = 1 << 20);
  // The 32-bit values of a property of format 32.
  std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t name, xcb_atom_t type);

 private:
  XConnection(xcb_connection_t* connection, xcb_screen_t* screen, int screen_number)
      : connection_(connection), screen_(screen), screen_number_(screen_number) {}

  xcb_connection_t* connection_;
  xcb_screen_t* screen_;
  int screen_number_;
  std::mutex atoms_mutex_;
  std::map<std::string, xcb_atom_t, std::less<>> atoms_;
};

// The keyboard map of a connection. Used by one thread.
class KeyMap {
 public:
  explicit KeyMap(xcb_connection_t* connection);
  ~KeyMap();
  KeyMap(const KeyMap&) = delete;
  KeyMap& operator=(const KeyMap&) = delete;

  xcb_keysym_t keysym(xcb_keycode_t keycode) const;
  std::vector<xcb_keycode_t> keycodes(xcb_keysym_t keysym) const;
  // A mapping notify changed the map.
  void refresh(xcb_mapping_notify_event_t* event);

 private:
  xcb_key_symbols_t* symbols_;
};

// The modifier masks of the keyboard's current map.
struct ModifierMasks {
  std::uint16_t alt = XCB_MOD_MASK_1;
  std::uint16_t super = XCB_MOD_MASK_4;
  std::uint16_t num_lock = XCB_MOD_MASK_2;
};
ModifierMasks modifier_masks(xcb_connection_t* connection, const KeyMap& keys);

// The virtual key of a key symbol (left and right modifiers apart); vk::kNone
// for keys without one of their own.
std::uint32_t virtual_key_of_keysym(std::uint32_t keysym);
// The key symbol that types a virtual key (letters lower case); none when
// no key symbol stands for it.
std::optional<std::uint32_t> keysym_of_virtual_key(std::uint32_t vk);

// The key codes that produce a virtual key on this keyboard.
std::vector<xcb_keycode_t> keycodes_of_virtual_key(const KeyMap& keys, std::uint32_t vk);

// Wakes a poll loop through an event descriptor.
class EventFdWaker final : public Waker {
 public:
  EventFdWaker();
  ~EventFdWaker() override;
  void wake() override;
  int fd() const { return fd_; }
  // Takes the pending wake-ups; true when there were any.
  bool drain();

 private:
  int fd_;
};

// Waits until the X connection or the waker has something, or the timeout
// passes (none: no timeout). False when poll failed.
bool wait_for_input(const XConnection& connection, const EventFdWaker& waker,
                    std::optional<std::chrono::milliseconds> timeout);

// A reply or event from xcb, freed with free().
struct FreeDeleter {
  void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using XPointer = std::unique_ptr<T, FreeDeleter>;

}  // namespace quarn::input::linux_backend
