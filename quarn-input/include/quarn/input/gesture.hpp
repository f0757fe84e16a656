#pragma once
// The gesture recogniser of the input hook: taps, double taps and holds of
// the trigger key (either Ctrl key, or the right one only), pointer moves,
// clicks, wheel turns and Escape while the pointer is watched. It reads
// keyboard and mouse records in the Windows low-level hook format, which
// every backend produces, and asks its host for the few system facts it
// needs. It never blocks and never allocates: each record gives at most two
// events, returned by value.
//
// Timing: a press of at most 0.4 s is a tap; a press held 0.4 s becomes a
// hold (found by a one-shot timer the recogniser arms through its host); in
// double-tap mode the second tap must be released within 0.4 s of the first
// one's release. Durations come from the records' 32-bit millisecond times,
// extended across their wrap.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "quarn/base/error.hpp"
#include "quarn/base/os_error.hpp"
#include "quarn/input/clock.hpp"
#include "quarn/input/geometry.hpp"

namespace quarn::core {
struct GestureSettings;
}

namespace quarn::input {

struct GestureConfig {
  bool right_ctrl_only = false;   // only the right Ctrl key triggers
  bool double_tap = false;        // a lookup takes two taps
  bool hover_enabled = true;      // taps are reported
  bool area_hold_enabled = true;  // holding the trigger reports Hold
  bool operator==(const GestureConfig&) const = default;
};

// triggerKey "rightCtrl", tapMode "double", hoverEnabled, areaHoldEnabled.
GestureConfig gesture_config_from(const core::GestureSettings& settings);

enum class HookEventKind : std::uint8_t {
  Tap = 0,
  Hold = 1,
  HoldReleased = 2,
  PointerMoved = 3,
  PointerDown = 4,
  Wheel = 5,
  Escape = 6,
  ForegroundChanged = 7,
};

struct HookEvent {
  HookEventKind kind = HookEventKind::Tap;
  Point position{};           // every kind but Escape and ForegroundChanged
  WindowId window = 0;        // ForegroundChanged: the new foreground window
  MonotonicTime timestamp{};  // when the record that produced it began to be handled
  bool operator==(const HookEvent&) const = default;
};

// A keyboard record: virtual key, kKeyUp / kKeyExtended flags, the input's
// millisecond time and its extra-information word (kInputMarker for the
// program's own keystrokes).
struct KeyRecord {
  std::uint32_t vk = 0;
  std::uint32_t flags = 0;
  std::uint32_t time = 0;
  std::uint64_t extra_info = 0;
};

// A mouse record: the mouse message (mouse::k*), the point and the time.
struct MouseRecord {
  std::uint32_t message = 0;
  Point point{};
  std::uint32_t time = 0;
};

struct HookCommand {
  enum class Kind : std::uint8_t { Configure, SetEnabled, SetPointerWatch, Stop };
  Kind kind = Kind::Stop;
  GestureConfig config{};  // Configure
  bool value = false;      // SetEnabled, SetPointerWatch

  static HookCommand configure(GestureConfig config) { return {Kind::Configure, config, false}; }
  static HookCommand set_enabled(bool on) { return {Kind::SetEnabled, {}, on}; }
  static HookCommand set_pointer_watch(bool on) { return {Kind::SetPointerWatch, {}, on}; }
  static HookCommand stop() { return {Kind::Stop, {}, false}; }
  bool operator==(const HookCommand&) const = default;
};

using TimerId = std::uint64_t;

// What the recogniser asks of the system; called on the hook thread only.
class GestureHost {
 public:
  virtual ~GestureHost() = default;
  // Whether the key is down now (the high bit of GetAsyncKeyState).
  virtual bool is_key_down(std::uint32_t vk) = 0;
  // The physical pointer position; none when it cannot be read.
  virtual std::optional<Point> cursor_position() = 0;
  // Starts a one-shot timer that comes back through GestureRecogniser::timer.
  virtual Result<TimerId, OsError> set_timer(std::uint32_t delay_ms) = 0;
  virtual void kill_timer(TimerId timer) = 0;
  // The millisecond count in the time base of the records (GetTickCount).
  virtual std::uint32_t tick_count() = 0;
};

// The events one record produced, in delivery order.
class GestureEvents {
 public:
  void push(const HookEvent& event) { events_[count_++] = event; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const HookEvent& operator[](std::size_t index) const { return events_[index]; }
  const HookEvent* begin() const { return events_.data(); }
  const HookEvent* end() const { return events_.data() + count_; }

 private:
  std::array<HookEvent, 2> events_{};
  std::size_t count_ = 0;
};

class GestureRecogniser {
 public:
  static constexpr double kTapMax = 0.4;
  static constexpr double kHoldDelay = 0.4;
  static constexpr double kDoubleTapWindow = 0.4;
  static constexpr std::uint32_t kHoldRecheckMs = 15;
  static constexpr std::uint32_t kMoveIntervalMs = 16;

  GestureRecogniser(GestureConfig initial, GestureHost& host);

  GestureEvents key(const KeyRecord& record, MonotonicTime timestamp);
  GestureEvents mouse(const MouseRecord& record, MonotonicTime timestamp);
  GestureEvents timer(TimerId timer, MonotonicTime timestamp);
  // A new foreground window; nothing for a null window.
  GestureEvents foreground(WindowId window, MonotonicTime timestamp);

  // Configure, SetEnabled or SetPointerWatch; Stop is the thread's business.
  void command(const HookCommand& command);
  // The thread leaves: a running hold timer is killed.
  void stop();
  // Continues with another host (the hooks were installed again): the press
  // in progress is dropped, the configuration and switches are kept.
  void rebind(GestureHost& host);

  const GestureConfig& config() const { return config_; }
  bool enabled() const { return enabled_; }
  bool pointer_watch() const { return pointer_watch_; }

 private:
  enum class Press : std::uint8_t { Idle, Pressed, Holding };
  enum class KeyClass : std::uint8_t { Trigger, OtherModifier, Ordinary };

  KeyClass classify(const KeyRecord& record, std::uint32_t& trigger) const;
  bool blocking_modifier_down();
  double read_clock(std::uint32_t reading);
  // Spoil: true when a hold ended (HoldReleased).
  bool spoil();
  // Release of the pressed trigger key: the event it gives, if any.
  std::optional<HookEventKind> release(double now);
  void reset_press(bool clear_trigger);
  void arm_hold_timer(std::uint32_t delay_ms);
  Point pointer_now();

  GestureHost* host_;
  GestureConfig config_{};
  bool double_tap_;
  bool area_hold_enabled_;
  bool enabled_ = true;
  bool pointer_watch_ = false;
  bool escape_down_ = false;

  Press press_ = Press::Idle;
  bool spoiled_ = false;
  double press_time_ = 0.0;
  std::optional<double> awaiting_second_until_{};  // the tap phase: AwaitingSecond(deadline)
  std::optional<std::uint32_t> trigger_{};

  std::optional<std::uint32_t> last_reading_{};
  std::int64_t clock_count_ = 0;  // the extended millisecond count

  std::optional<TimerId> hold_timer_{};
  Point last_pointer_{};
  std::optional<std::uint32_t> last_move_{};
};

}  // namespace quarn::input
