#pragma once
// The text under the pointer: the word at a screen point with its sentence
// and the text around it, read through UI Automation, else recognised in a
// box around the pointer that widens while the text found is cut at its
// edges. Refused for full-screen and presentation states, excluded
// applications, password fields and a UI Automation thread that is not
// running.
//
// Blocking (it waits for UI Automation, capture and recognition): run it on
// the blocking pool. Nothing it keeps outlives the call.

#include <span>
#include <stop_token>
#include <string>

#include "quarn/app/model/capture.hpp"
#include "quarn/core/settings.hpp"
#include "quarn/input/clock.hpp"
#include "quarn/ocr/records.hpp"

namespace quarn::app {

struct PlatformLayer;

// Reads the point (physical pixels). Never fails outward: every failure is
// Nothing with one of the fixed messages, or Suppressed. Recognition is
// given up once `stop` is requested, and a recognition that cannot finish
// within the widening budget is given up where it stands (the first one of
// the read gets twice the budget): the read then keeps what it had.
// Nothing is captured before `screen_settle` has passed from the call, the
// time a window Quarn just hid needs to leave the screen; the accessibility
// read, which does not look at the screen, does not wait for it.
CaptureOutcome read_text_under_pointer(PlatformLayer& platform, const core::Settings& settings,
                                       const CaptureRequest& request, double x, double y,
                                       std::stop_token stop = {},
                                       input::Duration screen_settle = {});

// The first recognition box: 640 x 160 monitor-logical pixels centred on the
// pointer and kept inside the clip, 1280 wide when the clip is a window (whose
// lines are seldom wider, so that one pass reads them whole); the clip itself
// when that does not fit.
ScreenRect first_pointer_box(const ScreenRect& clip, double pointer_x, double pointer_y,
                             bool clip_is_window = false);

// The trace label of the recognition passes: "ocr: " and one record per
// pass, joined by " | ". A record gives the boxes, scale, line count, time
// and cut edges of the pass and the length of what it read; the text read
// from the screen never goes into the trace.
std::string ocr_pass_label(std::span<const ocr::OcrPassTrace> passes);

}  // namespace quarn::app
