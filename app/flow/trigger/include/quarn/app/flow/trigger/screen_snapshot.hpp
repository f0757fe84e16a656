#pragma once
// The blocking job of a screen translation: the dragged area captured and
// recognised, its lines grouped into blocks, the colours behind and of every
// line sampled, covers that hide the recognised lines and the rectangles the
// translations are drawn in computed, and a picture of the area encoded.
//
// The picture and the page work in monitor-logical units relative to the
// area's top-left corner. The recognised text is shown to the user in the
// screen-translation window only; it never reaches the log.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/app/model/capture.hpp"
#include "quarn/app/protocol/screen_read.hpp"
#include "quarn/base/error.hpp"
#include "quarn/core/geometry.hpp"
#include "quarn/core/settings.hpp"
#include "quarn/ocr/blocks.hpp"

namespace quarn::app {

struct PlatformLayer;

struct ScreenSnapshot {
  ScreenRead read;
  core::ScreenRect area;  // the captured area, monitor-logical
  MonitorGeometry monitor;
};

// Why there is no snapshot: a message for a toast, or none when the capture
// was refused (full screen, presentation, an excluded application) and the
// translation ends silently.
struct ScreenSnapshotFailure {
  std::optional<std::string_view> message;
  bool operator==(const ScreenSnapshotFailure&) const = default;
};

// The cover that hides a recognised line: the line grown by max(0.12 line
// heights, 2) on every side and kept inside the area; the line itself when
// that would turn it inside out. Monitor-logical.
core::ScreenRect screen_line_cover(const core::ScreenRect& line, const core::ScreenRect& area);

// Where a block's translation is drawn: a block of two or more lines keeps
// its rectangle; a one-line block widens towards the area's edges (less
// 0.4 of its height) by its alignment, never into a block beside it.
// Monitor-logical; `blocks` is every block of the area, `block` among them.
core::ScreenRect screen_block_rect(const ocr::TextBlock& block,
                                   const std::vector<ocr::TextBlock>& blocks,
                                   const core::ScreenRect& area);

// "#" and two lower-case hexadecimal digits per channel.
std::string hex_colour(const ocr::Rgb& colour);

// Runs once per translation on the blocking pool; `area` is physical.
Result<ScreenSnapshot, ScreenSnapshotFailure> screen_translate_ocr_job(
    const core::Settings& settings, const CaptureRequest& request, PlatformLayer& platform,
    const core::ScreenRect& area);

}  // namespace quarn::app
