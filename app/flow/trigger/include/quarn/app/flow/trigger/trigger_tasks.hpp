#pragma once
// Trigger tasks: a tap over a word, a lookup of the selection and a dragged
// area each become one short task that builds the capture request, runs one
// blocking capture job and hands its outcome to handle_capture_outcome,
// which drops it (paused), logs it, shows a toast or opens the panel.
//
// Nobody waits for these tasks: the spawner lets them run to their end. Two
// captures may run at once, but only the newest trigger's capture reaches
// the screen: a newer trigger supersedes every older capture, which is asked
// to stop and whose outcome is dropped (and logged as superseded), so the
// panel always answers what was triggered last. A job that fails or is
// cancelled ends its task without a trace on the screen.
//
// Threads. The tasks run on the runtime's workers, the jobs on its blocking
// pool; a job owns its settings, request and point and of the state uses
// only the platform layer.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>

#include "quarn/app/model/capture.hpp"
#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/flow_seams.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/base/task.hpp"
#include "quarn/core/settings.hpp"

namespace quarn::app {

struct AppState;
struct PlatformLayer;

// What the trigger half needs of the desktop beyond the window system's
// facts: bringing another application's window to the front and telling
// this program's own windows apart.
class DesktopFocus {
 public:
  virtual ~DesktopFocus() = default;
  // Makes the window the foreground window; false when it was refused.
  virtual bool bring_to_front(std::uint64_t window) = 0;
  virtual std::uint32_t own_process_id() = 0;
};

// This process's id; bringing a window to the front is refused, since the
// window system interface has no way to activate another application.
std::shared_ptr<DesktopFocus> process_desktop_focus();

// The waits of the trigger tasks: a tap that closed the screen translation,
// and every area, wait for the window to be gone before the screen is read;
// a tap that hid the panel waits so only before it captures the screen; a
// selection from the tray waits for the application brought back to the front.
inline constexpr std::chrono::milliseconds kWindowGoneDelay{60};
inline constexpr std::chrono::milliseconds kRefocusDelay{120};

// The captures' turns. Each trigger takes the next turn when it is made;
// taking one asks the capture of the turn before to stop, and a capture
// whose turn is no longer the newest is superseded.
class CaptureTurns {
 public:
  struct Turn {
    std::uint64_t number = 0;
    std::stop_token stop;  // requested once a newer turn is taken
  };
  Turn take();
  // The newest turn's number; 0 before the first.
  std::uint64_t newest() const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t newest_ = 0;
  std::stop_source stop_;
};

// What every trigger task reaches. The references outlive the tasks.
struct TriggerContext {
  AppState& state;
  PanelPresenter& panel;
  Flow& flow;  // the pause
  DesktopFocus& focus;
  CaptureTurns& turns;
};

// The installed recognition languages, the resolved reading languages and
// the answer languages of `settings`.
CaptureRequest capture_request_for(AppState& state, const core::Settings& settings);

// The selected text of the foreground application: refused for a
// full-screen or presentation state, an excluded application and a password
// field; read through UI Automation, else copied through the clipboard; else
// "Select some text first". Blocking.
CaptureOutcome grab_selection_job(const core::Settings& settings, PlatformLayer& platform,
                                  Point start);

// The one place captures end, each with its log line. Dropped while paused
// (checked now, so a pause that began during the capture wins); Acquired
// opens the panel (`hover` only for taps), Nothing shows its message as a
// toast at `point`, Suppressed is only logged.
void handle_capture_outcome(const TriggerContext& context, CaptureOutcome outcome, Point point,
                            bool hover);

// Whether a capture job ran to its end; one that failed or was cancelled
// shows nothing and is logged ("capture failed", with the trigger).
bool finished(const Result<CaptureOutcome, JobError>& outcome, std::string_view trigger);

// Whether the capture of `turn` was superseded by a newer trigger; logs it
// when it was ("capture superseded", with the turn, the newer one, the
// trigger and its point).
bool superseded(const TriggerContext& context, const CaptureTurns::Turn& turn,
                std::string_view trigger, Point point);

// Each task is given its turn, taken when its trigger was made.
// The tap task: `settings` as the dispatcher saw them at the tap.
Task<void> tap_lookup_task(TriggerContext context, CaptureTurns::Turn turn, core::Settings settings,
                           Point point, bool hid_panel, bool closed_screen);
// The selection task: `last_foreign_window` as read when it was started (0
// for none); `refocus` brings that window back first (the tray's item).
Task<void> selection_lookup_task(TriggerContext context, CaptureTurns::Turn turn, Point start,
                                 std::uint64_t last_foreign_window, bool refocus);
// The area task: `area` in physical pixels.
Task<void> area_lookup_task(TriggerContext context, CaptureTurns::Turn turn, ScreenRect area);

}  // namespace quarn::app
