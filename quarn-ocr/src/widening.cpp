/*
 * Grows a screen capture toward the sides where its text was cut, and marks text that is still cut
 * with ellipses. expand_capture picks a step by pass number, pushes out the cut edges, clips the
 * result to the bounds and hands it to limit_capture_area. That function cuts height before width,
 * around the pointer. The caller gets no rectangle when nothing was cut or the result barely
 * differs from the capture.
 */
#include "quarn/ocr/widening.hpp"

#include <algorithm>
#include <cmath>

#include "line_height.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn::ocr {
namespace {

// Indexes past the end repeat the last step. The empty check comes first because size() - 1 would
// wrap around on an empty list.
double step_at(const std::vector<double>& steps, std::size_t index) {
  if (steps.empty()) return 0.0;
  return steps[std::min(index, steps.size() - 1)];
}

bool moved(const ScreenRect& a, const ScreenRect& b) {
  return std::abs(a.left() - b.left()) > 2.0 || std::abs(a.right() - b.right()) > 2.0 ||
         std::abs(a.top() - b.top()) > 2.0 || std::abs(a.bottom() - b.bottom()) > 2.0;
}

}  // namespace

std::optional<ScreenRect> expand_capture(const ScreenRect& capture, CutEdges cut,
                                         double line_height, double pointer_x, double pointer_y,
                                         const ScreenRect& bounds, std::size_t pass,
                                         const ExpansionPolicy& policy) {
  if (cut.empty() || !is_finite(capture) || !is_finite(bounds)) return std::nullopt;
  // Passes 0 and 1 both take the first step, and the unsigned subtraction cannot wrap.
  const std::size_t step = pass == 0 ? 0 : pass - 1;
  const double horizontal = step_at(policy.horizontal_steps, step);
  const double vertical =
      clamp_line_height(line_height, policy.line_height_clamp.low, policy.line_height_clamp.high) *
      step_at(policy.vertical_steps, step);

  ScreenRect widened = capture;
  if (cut.has(CutEdges::kLeft)) {
    // The origin and the width change together so that the right edge stays where it was.
    widened.x -= horizontal;
    widened.width += horizontal;
  }
  if (cut.has(CutEdges::kRight)) widened.width += horizontal;
  if (cut.has(CutEdges::kTop)) {
    widened.y -= vertical;
    widened.height += vertical;
  }
  if (cut.has(CutEdges::kBottom)) widened.height += vertical;

  const auto inside = intersect(widened, bounds);
  // The negated comparisons also reject NaN sizes.
  if (!inside || !(inside->width > 0.0) || !(inside->height > 0.0)) return std::nullopt;
  const ScreenRect next = limit_capture_area(*inside, policy.max_area, pointer_x, pointer_y,
                                             capture.width, capture.height, bounds);
  if (!moved(next, capture)) return std::nullopt;
  return next;
}

ScreenRect limit_capture_area(ScreenRect rect, double max_area, double pointer_x, double pointer_y,
                              double width_before, double height_before, const ScreenRect& bounds) {
  if (rect.width * rect.height <= max_area) return rect;
  // The height never drops below the smaller of the old and current heights, so the area may stay
  // over the limit. Growing 400 x 100 to 600 x 200 with a limit of 90000 gives max(100, 150) =
  // 150, and the width is then left alone.
  const double target_height =
      std::fmax(std::fmin(height_before, rect.height), max_area / std::fmax(rect.width, 1.0));
  if (rect.height > target_height) {
    // Centres the band on the pointer. The inner fmax pins it to the top of the bounds when the
    // band is taller than they are.
    const double top = std::fmin(std::fmax(pointer_y - 0.5 * target_height, bounds.top()),
                                 std::fmax(bounds.top(), bounds.bottom() - target_height));
    const ScreenRect band{rect.x, top, rect.width, target_height};
    rect = intersect(band, bounds).value_or(band);
  }
  if (rect.width * rect.height > max_area) {
    const double target_width =
        std::fmax(std::fmin(width_before, rect.width), max_area / std::fmax(rect.height, 1.0));
    if (rect.width > target_width) {
      const double left = std::fmin(std::fmax(pointer_x - 0.5 * target_width, bounds.left()),
                                    std::fmax(bounds.left(), bounds.right() - target_width));
      const ScreenRect band{left, rect.y, target_width, rect.height};
      rect = intersect(band, bounds).value_or(band);
    }
  }
  return rect;
}

std::string mark_cut_text(std::string_view text, CutEdges cut) {
  if (text.empty() || cut.empty()) return std::string(text);
  std::string marked;
  if (cut.has(CutEdges::kLeft) || cut.has(CutEdges::kTop)) marked += "\u2026";
  marked += text;
  if (cut.has(CutEdges::kRight) || cut.has(CutEdges::kBottom)) marked += "\u2026";
  return marked;
}

}  // namespace quarn::ocr
