#include "x11.hpp"

#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "quarn/input/keys.hpp"

namespace quarn::input::linux_backend {
namespace {

struct KeysymKey {
  std::uint32_t keysym;
  std::uint32_t vk;
};

// Named keys both ways; the first row of a virtual key is the key symbol that types it.
constexpr std::array<KeysymKey, 45> kNamedKeys{{
    {XK_Control_L, vk::kLControl},
    {XK_Control_R, vk::kRControl},
    {XK_Shift_L, vk::kLShift},
    {XK_Shift_R, vk::kRShift},
    {XK_Alt_L, vk::kLMenu},
    {XK_Alt_R, vk::kRMenu},
    {XK_Meta_L, vk::kLMenu},
    {XK_Meta_R, vk::kRMenu},
    {XK_ISO_Level3_Shift, vk::kRMenu},
    {XK_Super_L, vk::kLWin},
    {XK_Super_R, vk::kRWin},
    {XK_Hyper_L, vk::kLWin},
    {XK_Hyper_R, vk::kRWin},
    {XK_Escape, vk::kEscape},
    {XK_Tab, vk::kTab},
    {XK_Return, vk::kReturn},
    {XK_BackSpace, vk::kBack},
    {XK_space, vk::kSpace},
    {XK_Pause, vk::kPause},
    {XK_Print, vk::kSnapshot},
    {XK_Insert, vk::kInsert},
    {XK_Delete, vk::kDelete},
    {XK_Home, vk::kHome},
    {XK_End, vk::kEnd},
    {XK_Prior, vk::kPrior},
    {XK_Next, vk::kNext},
    {XK_Left, vk::kLeft},
    {XK_Up, vk::kUp},
    {XK_Right, vk::kRight},
    {XK_Down, vk::kDown},
    {XK_grave, vk::kOem3},
    {XK_minus, vk::kOemMinus},
    {XK_equal, vk::kOemPlus},
    {XK_bracketleft, vk::kOem4},
    {XK_bracketright, vk::kOem6},
    {XK_backslash, vk::kOem5},
    {XK_semicolon, vk::kOem1},
    {XK_apostrophe, vk::kOem7},
    {XK_comma, vk::kOemComma},
    {XK_period, vk::kOemPeriod},
    {XK_slash, vk::kOem2},
    {XK_KP_Enter, vk::kReturn},
    {XK_ISO_Left_Tab, vk::kTab},
    {XK_KP_Insert, vk::kInsert},
    {XK_KP_Delete, vk::kDelete},
}};

}  // namespace

std::string display_name(const std::string& requested) {
  if (!requested.empty()) return requested;
  const char* from_environment = std::getenv("DISPLAY");
  return from_environment ? from_environment : "";
}

Result<std::unique_ptr<XConnection>, OsError> XConnection::open(const std::string& display) {
  if (display.empty()) return fail(OsError::unexpected("no X display is set (DISPLAY)"));
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(display.c_str(), &screen_number);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return fail(OsError::unexpected("cannot open the X display \"" + display + "\""));
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    xcb_disconnect(connection);
    return fail(OsError::unexpected("the X display \"" + display + "\" has no screen"));
  }
  return std::unique_ptr<XConnection>(new XConnection(connection, screens.data, screen_number));
}

XConnection::~XConnection() {
  xcb_disconnect(connection_);
}

xcb_atom_t XConnection::atom(std::string_view name) {
  std::lock_guard lock(atoms_mutex_);
  if (auto known = atoms_.find(name); known != atoms_.end()) return known->second;
  auto cookie =
      xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data());
  XPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  if (atom != XCB_ATOM_NONE) atoms_.emplace(std::string(name), atom);
  return atom;
}

std::optional<XConnection::Property> XConnection::property(xcb_window_t window, xcb_atom_t name,
                                                           xcb_atom_t type,
                                                           std::uint32_t max_bytes) {
  if (window == XCB_WINDOW_NONE || name == XCB_ATOM_NONE) return std::nullopt;
  auto cookie = xcb_get_property(connection_, 0, window, name, type, 0, (max_bytes + 3) / 4);
  XPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr));
  if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
  const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
  const int length = xcb_get_property_value_length(reply.get());
  return Property{reply->type, reply->format, {value, value + std::max(length, 0)}};
}

std::vector<std::uint32_t> XConnection::cardinals(xcb_window_t window, xcb_atom_t name,
                                                  xcb_atom_t type) {
  auto found = property(window, name, type);
  std::vector<std::uint32_t> values;
  if (!found || found->format != 32) return values;
  values.resize(found->bytes.size() / 4);
  std::memcpy(values.data(), found->bytes.data(), values.size() * 4);
  return values;
}

KeyMap::KeyMap(xcb_connection_t* connection) : symbols_(xcb_key_symbols_alloc(connection)) {}

KeyMap::~KeyMap() {
  if (symbols_) xcb_key_symbols_free(symbols_);
}

xcb_keysym_t KeyMap::keysym(xcb_keycode_t keycode) const {
  return symbols_ ? xcb_key_symbols_get_keysym(symbols_, keycode, 0) : XCB_NO_SYMBOL;
}

std::vector<xcb_keycode_t> KeyMap::keycodes(xcb_keysym_t keysym) const {
  std::vector<xcb_keycode_t> codes;
  if (!symbols_) return codes;
  XPointer<xcb_keycode_t> found(xcb_key_symbols_get_keycode(symbols_, keysym));
  for (const xcb_keycode_t* code = found.get(); code && *code != XCB_NO_SYMBOL; ++code) {
    codes.push_back(*code);
  }
  return codes;
}

void KeyMap::refresh(xcb_mapping_notify_event_t* event) {
  if (symbols_) xcb_refresh_keyboard_mapping(symbols_, event);
}

ModifierMasks modifier_masks(xcb_connection_t* connection, const KeyMap& keys) {
  ModifierMasks masks;
  auto cookie = xcb_get_modifier_mapping(connection);
  XPointer<xcb_get_modifier_mapping_reply_t> reply(
      xcb_get_modifier_mapping_reply(connection, cookie, nullptr));
  if (!reply) return masks;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
  const int per_modifier = reply->keycodes_per_modifier;
  for (int modifier = 3; modifier < 8; ++modifier) {  // Mod1 to Mod5
    const auto mask = static_cast<std::uint16_t>(1u << modifier);
    for (int i = 0; i < per_modifier; ++i) {
      const xcb_keycode_t code = codes[modifier * per_modifier + i];
      if (code == 0) continue;
      switch (keys.keysym(code)) {
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
          masks.alt = mask;
          break;
        case XK_Super_L:
        case XK_Super_R:
          masks.super = mask;
          break;
        case XK_Num_Lock:
          masks.num_lock = mask;
          break;
        default:
          break;
      }
    }
  }
  return masks;
}

std::uint32_t virtual_key_of_keysym(std::uint32_t keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return vk::kA + (keysym - XK_a);
  if (keysym >= XK_A && keysym <= XK_Z) return vk::kA + (keysym - XK_A);
  if (keysym >= XK_0 && keysym <= XK_9) return vk::k0 + (keysym - XK_0);
  if (keysym >= XK_F1 && keysym <= XK_F24) return vk::kF1 + (keysym - XK_F1);
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return vk::kNumpad0 + (keysym - XK_KP_0);
  for (const KeysymKey& key : kNamedKeys) {
    if (key.keysym == keysym) return key.vk;
  }
  return vk::kNone;
}

std::optional<std::uint32_t> keysym_of_virtual_key(std::uint32_t code) {
  if (code >= vk::kA && code < vk::kA + 26) return XK_a + (code - vk::kA);
  if (code >= vk::k0 && code < vk::k0 + 10) return XK_0 + (code - vk::k0);
  if (code >= vk::kF1 && code < vk::kF1 + 24) return XK_F1 + (code - vk::kF1);
  if (code >= vk::kNumpad0 && code < vk::kNumpad0 + 10) return XK_KP_0 + (code - vk::kNumpad0);
  switch (code) {
    case vk::kControl:
      return XK_Control_L;
    case vk::kShift:
      return XK_Shift_L;
    case vk::kMenu:
      return XK_Alt_L;
    default:
      break;
  }
  for (const KeysymKey& key : kNamedKeys) {
    if (key.vk == code) return key.keysym;
  }
  return std::nullopt;
}

std::vector<xcb_keycode_t> keycodes_of_virtual_key(const KeyMap& keys, std::uint32_t code) {
  std::vector<std::uint32_t> keysyms;
  switch (code) {
    case vk::kControl:
      keysyms = {XK_Control_L, XK_Control_R};
      break;
    case vk::kShift:
      keysyms = {XK_Shift_L, XK_Shift_R};
      break;
    case vk::kMenu:
      keysyms = {XK_Alt_L, XK_Alt_R, XK_ISO_Level3_Shift};
      break;
    case vk::kRMenu:
      keysyms = {XK_Alt_R, XK_ISO_Level3_Shift};
      break;
    default:
      if (auto keysym = keysym_of_virtual_key(code)) keysyms = {*keysym};
      break;
  }
  std::vector<xcb_keycode_t> codes;
  for (std::uint32_t keysym : keysyms) {
    for (xcb_keycode_t keycode : keys.keycodes(keysym)) codes.push_back(keycode);
  }
  return codes;
}

EventFdWaker::EventFdWaker() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

EventFdWaker::~EventFdWaker() {
  if (fd_ >= 0) close(fd_);
}

void EventFdWaker::wake() {
  const std::uint64_t one = 1;
  if (fd_ >= 0) (void)!write(fd_, &one, sizeof one);
}

bool EventFdWaker::drain() {
  std::uint64_t count = 0;
  return fd_ >= 0 && read(fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count) &&
         count > 0;
}

bool wait_for_input(const XConnection& connection, const EventFdWaker& waker,
                    std::optional<std::chrono::milliseconds> timeout) {
  pollfd fds[2] = {{connection.fd(), POLLIN, 0}, {waker.fd(), POLLIN, 0}};
  const int wait_ms = timeout ? static_cast<int>(std::max<std::int64_t>(timeout->count(), 0)) : -1;
  const int ready = poll(fds, 2, wait_ms);
  return ready >= 0 || errno == EINTR;
}

}  // namespace quarn::input::linux_backend
