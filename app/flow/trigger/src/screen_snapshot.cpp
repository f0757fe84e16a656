#include "quarn/app/flow/trigger/screen_snapshot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "quarn/app/flow/trigger/region.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/base/crypto.hpp"
#include "quarn/base/log.hpp"
#include "quarn/media/image.hpp"

namespace quarn::app {
namespace {

using core::ScreenRect;

ScreenRect relative_to(const ScreenRect& rect, const ScreenRect& area) {
  return {rect.x - area.x, rect.y - area.y, rect.width, rect.height};
}

}  // namespace

ScreenRect screen_line_cover(const ScreenRect& line, const ScreenRect& area) {
  const double pad = std::max(0.12 * line.height, 2.0);
  const double left = std::max(line.left() - pad, area.left());
  const double top = std::max(line.top() - pad, area.top());
  const double right = std::min(line.right() + pad, area.right());
  const double bottom = std::min(line.bottom() + pad, area.bottom());
  if (right < left || bottom < top) return line;
  return {left, top, right - left, bottom - top};
}

namespace {

ScreenLine screen_line(const ocr::OcrTextLine& line, const CapturedArea& captured, double f) {
  const ScreenRect& area = captured.area;
  const ScreenRect in_picture = {(line.rect.x - area.x) * f, (line.rect.y - area.y) * f,
                                 line.rect.width * f, line.rect.height * f};
  const ocr::BlockColors colours = ocr::block_colors(captured.picture, in_picture);
  return ScreenLine{relative_to(screen_line_cover(line.rect, area), area),
                    hex_colour(colours.background), hex_colour(colours.text), colours.busy};
}

}  // namespace

ScreenRect screen_block_rect(const ocr::TextBlock& block, const std::vector<ocr::TextBlock>& blocks,
                             const ScreenRect& area) {
  const ScreenRect& own = block.rect;
  if (block.lines.size() != 1) return own;
  const double margin = 0.4 * own.height;
  double left_limit = area.x + margin;
  double right_limit = area.x + area.width - margin;
  for (const ocr::TextBlock& other : blocks) {
    if (&other == &block) continue;
    const ScreenRect& r = other.rect;
    if (!(r.y < own.y + own.height && own.y < r.y + r.height)) continue;
    if (r.x >= own.x + own.width) right_limit = std::min(right_limit, r.x - margin);
    if (r.x + r.width <= own.x) left_limit = std::max(left_limit, r.x + r.width + margin);
  }
  const double left = std::min(left_limit, own.x);
  if (block.alignment == ocr::BlockAlignment::Trailing) {
    return {left, own.y, own.x + own.width - left, own.height};
  }
  const double right = std::max(right_limit, own.x + own.width);
  if (block.alignment == ocr::BlockAlignment::Center) {
    const double centre = own.x + own.width / 2.0;
    const double half = std::min(centre - left, right - centre);
    return {centre - half, own.y, 2.0 * half, own.height};
  }
  return {own.x, own.y, right - own.x, own.height};
}

namespace {

std::uint32_t picture_side(double scale, double logical) {
  const double pixels = std::round(scale * logical);
  if (!(pixels >= 1.0)) return 1;  // also not a number
  return static_cast<std::uint32_t>(
      std::min(pixels, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

// The area's picture at the monitor's own resolution, as a PNG data address;
// empty (and logged) when it cannot be encoded.
std::string picture_of(core::BgraImage picture, const CapturedArea& captured,
                       const MonitorGeometry& monitor) {
  const std::uint32_t width = picture_side(monitor.scale, captured.area.width);
  const std::uint32_t height = picture_side(monitor.scale, captured.area.height);
  if (picture.width != width || picture.height != height) {
    picture = media::resize_bgra(picture, width, height);
  }
  const auto png = media::encode_capture(picture);
  if (!png) {
    log::info("screen translation has no picture", {{"error", png.error().display()}});
    return {};
  }
  return "data:image/png;base64," + crypto::base64_encode(std::span(*png));
}

}  // namespace

std::string hex_colour(const ocr::Rgb& colour) {
  return fmt::format("#{:02x}{:02x}{:02x}", colour.red, colour.green, colour.blue);
}

Result<ScreenSnapshot, ScreenSnapshotFailure> screen_translate_ocr_job(
    const core::Settings& settings, const CaptureRequest& request, PlatformLayer& platform,
    const core::ScreenRect& area) {
  if (check_foreground_source(*platform.windows, settings).suppressed) {
    return fail(ScreenSnapshotFailure{});
  }
  const MonitorGeometry monitor =
      monitor_geometry_at(*platform.windows, area.x + area.width * 0.5, area.y + area.height * 0.5);
  RecognitionContext context(platform, monitor, request);
  auto captured = capture_and_recognize(context, to_monitor_logical(monitor, area));
  if (!captured) return fail(ScreenSnapshotFailure{kNoReadableText});

  const std::vector<ocr::TextBlock> blocks = ocr::layout_blocks(captured->lines);
  if (blocks.empty()) {
    return fail(ScreenSnapshotFailure{
        nothing_read_message(request, context.recognition_ran, kNoReadableText)});
  }

  const double f = picture_factor(captured->geometry);
  ScreenSnapshot snapshot;
  const ScreenRect& captured_area = captured->area;
  for (const ocr::TextBlock& block : blocks) {
    ScreenBlock shown;
    shown.text = block.text;
    for (const ocr::OcrTextLine& line : block.lines) {
      shown.lines.push_back(screen_line(line, *captured, f));
    }
    shown.single_line = block.lines.size() == 1;
    shown.rect = relative_to(screen_block_rect(block, blocks, captured_area), captured_area);
    shown.line_height = block.line_height;
    shown.alignment = block.alignment;
    shown.right_to_left = block.rtl;
    snapshot.read.blocks.push_back(std::move(shown));
  }
  snapshot.read.picture = picture_of(std::move(captured->picture), *captured, monitor);
  snapshot.read.width = captured_area.width;
  snapshot.read.height = captured_area.height;
  snapshot.area = captured_area;
  snapshot.monitor = monitor;
  return snapshot;
}

}  // namespace quarn::app
