/*
 * Turns raw keyboard, mouse, timer and foreground records into taps, holds, Escape presses and
 * pointer events, with Ctrl as the trigger. A trigger key-down moves the press from Idle to
 * Pressed; its release may give a tap, and a timer moves it to Holding once the key has been down
 * long enough. Other keys, buttons and wheel turns spoil a waiting press or end a hold. After a
 * state change arm_hold_timer brings the host's timer in line, and the caller delivers the
 * returned events.
 */
#include "quarn/input/gesture.hpp"

#include <cmath>
#include <limits>

#include "quarn/base/log.hpp"
#include "quarn/core/settings.hpp"
#include "quarn/input/keys.hpp"

namespace quarn::input {
namespace {

constexpr double kSlack = 0.000001;  // seconds of tolerance in every comparison of durations

constexpr std::uint32_t to_milliseconds(double seconds) {
  const double ms = std::round(seconds * 1000.0);
  if (ms <= 0.0) return 0;
  if (ms >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(ms);
}

const std::uint32_t kHoldDelayMs = to_milliseconds(GestureRecogniser::kHoldDelay);

bool is_button_down(std::uint32_t message) {
  return message == mouse::kLeftDown || message == mouse::kRightDown ||
         message == mouse::kMiddleDown || message == mouse::kExtraDown;
}

bool is_wheel(std::uint32_t message) {
  return message == mouse::kWheel || message == mouse::kHorizontalWheel;
}

HookEvent make_event(HookEventKind kind, Point position, MonotonicTime timestamp) {
  return HookEvent{.kind = kind, .position = position, .window = 0, .timestamp = timestamp};
}

}  // namespace

GestureConfig gesture_config_from(const core::GestureSettings& settings) {
  return GestureConfig{
      .right_ctrl_only = settings.trigger_key == core::TriggerKey::right_ctrl,
      .double_tap = settings.tap_mode == core::TapMode::double_,
      .hover_enabled = settings.hover_enabled,
      .area_hold_enabled = settings.area_hold_enabled,
  };
}

GestureRecogniser::GestureRecogniser(GestureConfig initial, GestureHost& host)
    : host_(&host),
      config_(initial),
      double_tap_(initial.double_tap),
      area_hold_enabled_(initial.area_hold_enabled) {}

// Reduces Ctrl to its left or right code first: a plain kControl record is the right key when its
// extended flag is set, otherwise the left one. `trigger` is written only when the result is
// Trigger.
GestureRecogniser::KeyClass GestureRecogniser::classify(const KeyRecord& record,
                                                        std::uint32_t& trigger) const {
  const bool extended = (record.flags & kKeyExtended) != 0;
  std::uint32_t normalised = 0;
  if (record.vk == vk::kRControl || (record.vk == vk::kControl && extended)) {
    normalised = vk::kRControl;
  } else if (record.vk == vk::kLControl || record.vk == vk::kControl) {
    normalised = vk::kLControl;
  }
  if (normalised == vk::kRControl || (normalised == vk::kLControl && !config_.right_ctrl_only)) {
    trigger = normalised;
    return KeyClass::Trigger;
  }
  switch (record.vk) {
    case vk::kLControl:
    case vk::kControl:  // the left Ctrl key while only the right one triggers
    case vk::kShift:
    case vk::kMenu:
    case vk::kLShift:
    case vk::kRShift:
    case vk::kLMenu:
    case vk::kRMenu:
    case vk::kLWin:
    case vk::kRWin:
      return KeyClass::OtherModifier;
    default:
      return KeyClass::Ordinary;
  }
}

// Asked when the trigger goes down, so that a modifier already held keeps a shortcut from starting
// a press. The left Ctrl counts only while it is not a trigger itself.
bool GestureRecogniser::blocking_modifier_down() {
  static constexpr std::uint32_t kBlocking[] = {vk::kLShift, vk::kRShift, vk::kLMenu,
                                                vk::kRMenu,  vk::kLWin,   vk::kRWin};
  for (std::uint32_t key : kBlocking) {
    if (host_->is_key_down(key)) return true;
  }
  return config_.right_ctrl_only && host_->is_key_down(vk::kLControl);
}

// Extends the wrapping 32-bit millisecond counter to a running count. The unsigned difference read
// as signed survives the wrap: from 0xFFFFFFF0 to 0x10 is a step of 32 ms, and a slightly older
// reading steps back. Key records and tick_count() both feed it, so they must share one time base.
double GestureRecogniser::read_clock(std::uint32_t reading) {
  if (!last_reading_) {
    clock_count_ = reading;
  } else {
    clock_count_ += static_cast<std::int32_t>(reading - *last_reading_);
  }
  last_reading_ = reading;
  return static_cast<double>(clock_count_) / 1000.0;
}

// Returns true only when a running hold ends here, and the caller must then emit HoldReleased. A
// waiting press stays Pressed with the mark set, so its later release gives no tap.
bool GestureRecogniser::spoil() {
  if (press_ == Press::Pressed) {
    spoiled_ = true;
  } else if (press_ == Press::Holding) {
    press_ = Press::Idle;
    return true;
  }
  return false;
}

std::optional<HookEventKind> GestureRecogniser::release(double now) {
  const Press was = press_;
  press_ = Press::Idle;
  if (was == Press::Idle) return std::nullopt;
  if (was == Press::Holding) return HookEventKind::HoldReleased;
  // A spoiled or overlong press also forgets an earlier first tap, so tap, shortcut, tap is not a
  // double tap.
  if (spoiled_ || now - press_time_ > kTapMax + kSlack) {
    awaiting_second_until_.reset();
    return std::nullopt;
  }
  if (!double_tap_) return HookEventKind::Tap;
  // The window runs from release to release: a first tap released at 5.0 s accepts a second one
  // released up to 5.0 + kDoubleTapWindow.
  if (awaiting_second_until_ && now <= *awaiting_second_until_ + kSlack) {
    awaiting_second_until_.reset();
    return HookEventKind::Tap;
  }
  awaiting_second_until_ = now + kDoubleTapWindow;  // a late second tap is a new first tap
  return std::nullopt;
}

// Drops the press without producing an event. Keeping trigger_ lets auto-repeats of a key still
// held be ignored; clearing it lets the next key-down start a new press.
void GestureRecogniser::reset_press(bool clear_trigger) {
  press_ = Press::Idle;
  awaiting_second_until_.reset();
  if (clear_trigger) trigger_.reset();
}

// Makes the timer match the state, so it can be called after any change: an unspoiled waiting
// press gets a timer, any other state kills it. `delay_ms` matters only when a new timer is
// started.
void GestureRecogniser::arm_hold_timer(std::uint32_t delay_ms) {
  const bool wanted = enabled_ && press_ == Press::Pressed && !spoiled_ && area_hold_enabled_;
  if (wanted) {
    if (hold_timer_) return;  // keeps running with its period
    auto timer = host_->set_timer(delay_ms);
    if (timer) {
      hold_timer_ = *timer;
    } else {
      log::warn("SetTimer failed; this hold cannot begin", {{"error", timer.error().display()}});
    }
    return;
  }
  if (hold_timer_) {
    host_->kill_timer(*hold_timer_);
    hold_timer_.reset();
  }
}

Point GestureRecogniser::pointer_now() {
  return host_->cursor_position().value_or(last_pointer_);
}

GestureEvents GestureRecogniser::key(const KeyRecord& record, MonotonicTime timestamp) {
  GestureEvents events;
  const bool up = (record.flags & kKeyUp) != 0;
  const bool ours = record.extra_info == kInputMarker;

  bool escape = false;
  if (record.vk == vk::kEscape && !ours) {
    if (up) {
      escape_down_ = false;
    } else {
      // Reported on the first key-down only. escape_down_ is tracked while the watch is off too,
      // so the repeats of a key already held when the watch starts are not reported.
      escape = pointer_watch_ && !escape_down_;
      escape_down_ = true;
    }
  }

  std::optional<HookEventKind> gesture;
  if (!ours && enabled_) {
    std::uint32_t normalised = 0;
    switch (classify(record, normalised)) {
      case KeyClass::Trigger:
        if (!trigger_) {
          if (!up) {
            // Recorded even when a modifier blocks the press; otherwise an auto-repeat after that
            // modifier is released would start one.
            trigger_ = normalised;
            if (!blocking_modifier_down()) {
              const double now = read_clock(record.time);
              if (press_ == Press::Idle) {
                press_ = Press::Pressed;
                spoiled_ = false;
                press_time_ = now;
              }
            }
          }
        } else if (*trigger_ == normalised) {
          if (up) {
            trigger_.reset();
            gesture = release(read_clock(record.time));
          }                    // a key-down is the auto-repeat of the held trigger
        } else if (spoil()) {  // the other Ctrl key, down or up
          gesture = HookEventKind::HoldReleased;
        }
        break;
      case KeyClass::OtherModifier:
        if (trigger_ && spoil()) gesture = HookEventKind::HoldReleased;
        break;
      case KeyClass::Ordinary:
        // Only a key-down counts here: the release of a letter typed just before the trigger must
        // not spoil the press.
        if (trigger_ && !up && spoil()) gesture = HookEventKind::HoldReleased;
        break;
    }
  }
  arm_hold_timer(kHoldDelayMs);

  if (escape) events.push(make_event(HookEventKind::Escape, {}, timestamp));
  if (gesture == HookEventKind::Tap && !config_.hover_enabled) gesture.reset();
  if (gesture) events.push(make_event(*gesture, pointer_now(), timestamp));
  return events;
}

GestureEvents GestureRecogniser::mouse(const MouseRecord& record, MonotonicTime timestamp) {
  GestureEvents events;
  last_pointer_ = record.point;
  std::optional<HookEventKind> pointer_event;
  bool hold_released = false;
  if (is_button_down(record.message) || is_wheel(record.message)) {
    if (enabled_) hold_released = spoil();
    arm_hold_timer(kHoldDelayMs);
    if (pointer_watch_) {
      pointer_event = is_wheel(record.message) ? HookEventKind::Wheel : HookEventKind::PointerDown;
    }
  } else if (record.message == mouse::kMove && pointer_watch_ &&
             (!last_move_ || record.time - *last_move_ >= kMoveIntervalMs)) {
    // Moves in between leave this unchanged, so the spacing is counted from the last reported one;
    // the unsigned difference stays right when the counter wraps.
    last_move_ = record.time;
    pointer_event = HookEventKind::PointerMoved;
  }
  if (pointer_event) events.push(make_event(*pointer_event, record.point, timestamp));
  if (hold_released) events.push(make_event(HookEventKind::HoldReleased, record.point, timestamp));
  return events;
}

GestureEvents GestureRecogniser::timer(TimerId timer, MonotonicTime timestamp) {
  GestureEvents events;
  if (!hold_timer_ || *hold_timer_ != timer) return events;
  // Killed so that a press still waiting can get a new timer with kHoldRecheckMs; arm_hold_timer
  // would leave a running one at its old period.
  host_->kill_timer(timer);
  hold_timer_.reset();
  const std::uint32_t tick = host_->tick_count();
  if (!enabled_) {
    arm_hold_timer(kHoldRecheckMs);
    return events;
  }
  const double now = read_clock(tick);
  const bool held_long_enough = kHoldDelay <= (now - press_time_) + kSlack;
  if (press_ == Press::Pressed && area_hold_enabled_ && !spoiled_ && held_long_enough) {
    press_ = Press::Holding;
    arm_hold_timer(kHoldRecheckMs);  // only clears now
    events.push(make_event(HookEventKind::Hold, pointer_now(), timestamp));
  } else {
    arm_hold_timer(kHoldRecheckMs);  // a press still waiting is examined again
  }
  return events;
}

GestureEvents GestureRecogniser::foreground(WindowId window, MonotonicTime timestamp) {
  GestureEvents events;
  if (window != 0) {
    events.push(HookEvent{.kind = HookEventKind::ForegroundChanged,
                          .position = {},
                          .window = window,
                          .timestamp = timestamp});
  }
  return events;
}

void GestureRecogniser::command(const HookCommand& command) {
  switch (command.kind) {
    case HookCommand::Kind::Configure: {
      const GestureConfig& next = command.config;
      if (next == config_) break;
      if (next.double_tap != double_tap_ || next.area_hold_enabled != area_hold_enabled_) {
        double_tap_ = next.double_tap;
        area_hold_enabled_ = next.area_hold_enabled;
        // The key may still be down: trigger_ stays, so its repeats cannot begin a press under the
        // new settings.
        reset_press(false);
      }
      if (next.right_ctrl_only != config_.right_ctrl_only) reset_press(true);
      config_ = next;
      break;
    }
    case HookCommand::Kind::SetEnabled:
      if (command.value != enabled_) {
        enabled_ = command.value;
        reset_press(true);
      }
      break;
    case HookCommand::Kind::SetPointerWatch:
      pointer_watch_ = command.value;
      break;
    case HookCommand::Kind::Stop:
      return;
  }
  arm_hold_timer(kHoldDelayMs);
}

void GestureRecogniser::stop() {
  if (hold_timer_) {
    host_->kill_timer(*hold_timer_);
    hold_timer_.reset();
  }
}

// stop() comes first, as a running timer belongs to the old host. Key-ups may have been missed
// between hosts, so key state is cleared and the clock takes a new starting reading;
// configuration, enabled state and pointer watch carry over.
void GestureRecogniser::rebind(GestureHost& host) {
  stop();
  host_ = &host;
  reset_press(true);
  escape_down_ = false;
  last_reading_.reset();
  last_move_.reset();
}

}  // namespace quarn::input
