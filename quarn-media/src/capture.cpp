/*
 * Takes a rectangle of the screen as a BGRA picture of exactly the requested size, with a second
 * way of capturing for when the first gives only black. capture_rect checks the sides, takes the
 * plain screen copy and returns it unless is_uniformly_black finds nothing in it.
 * graphics_capture_fallback then clips the rectangle to one monitor, waits on a FrameSignal for a
 * frame and copies the mapped rows into place. Failures travel back as CaptureError values.
 */
#include "quarn/media/capture.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "quarn/base/log.hpp"

namespace quarn::media {
namespace {

// The first length that no longer fits an unsigned 32-bit side; lengths at or above it are refused
// before the narrowing casts.
constexpr std::int64_t kLimit32 = std::int64_t{1} << 32;
// Still counts as black: a colour byte of 24 passes, 25 makes the picture not black.
constexpr std::uint32_t kBlackLimit = 24;
constexpr std::size_t kBlackRun = 1024;  // pixels scanned before each early exit

CaptureError os(std::uint32_t code, std::string message) {
  return CaptureError(OsError(code, std::move(message)));
}

// The rectangle clipped to the monitor, in 64 bits.
struct Clip {
  std::int64_t left, top, right, bottom;
};

// A monitor whose edges are reversed is treated as having no size, so it clips to nothing. A
// rectangle at x -100 and 300 wide on a monitor spanning 0 to 1920 becomes 0 to 200.
std::optional<Clip> clip_to_monitor(const CaptureRect& rect, const CaptureMonitor& monitor) {
  const std::int64_t monitor_width = std::max<std::int64_t>(0, monitor.right - monitor.left);
  const std::int64_t monitor_height = std::max<std::int64_t>(0, monitor.bottom - monitor.top);
  Clip clip{};
  clip.left = std::max<std::int64_t>(rect.x, monitor.left);
  clip.top = std::max<std::int64_t>(rect.y, monitor.top);
  clip.right =
      std::min<std::int64_t>(monitor.left + monitor_width, std::int64_t{rect.x} + rect.width);
  clip.bottom =
      std::min<std::int64_t>(monitor.top + monitor_height, std::int64_t{rect.y} + rect.height);
  if (clip.right <= clip.left || clip.bottom <= clip.top) return std::nullopt;
  if (clip.right - clip.left >= kLimit32 || clip.bottom - clip.top >= kLimit32) {
    return std::nullopt;
  }
  return clip;
}

// Clamped to zero because nearest_monitor multiplies two of these: two negative lengths would
// otherwise give a positive area for a monitor that is not touched.
std::int64_t overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
  return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

// The empty distance between two intervals; touching or overlapping intervals give 0.
std::int64_t gap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
  if (a1 <= b0) return b0 - a1;
  if (b1 <= a0) return a0 - b1;
  return 0;
}

}  // namespace

// Marks a frame as pending under the lock, so a waiter cannot miss it between its test and its
// sleep. Several calls before a wait count as one, and calls after close do nothing.
void FrameSignal::notify() {
  {
    std::lock_guard lock(mutex_);
    if (pending_ || closed_) return;
    pending_ = true;
  }
  changed_.notify_all();
}

// Closing is permanent and wakes the waiters. A notification already pending is kept, so the next
// wait still reports it.
void FrameSignal::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

// True only when a notification was pending; a timeout or a close gives false. The flag is
// consumed on the way out, and a notify made before the wait began still counts.
bool FrameSignal::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return pending_ || closed_; });
  return std::exchange(pending_, false);
}

// Looks at blue, green and red but not alpha, so an opaque black picture counts as black. A
// picture without pixels counts as black too.
bool is_uniformly_black(const BgraImage& image) {
  const std::size_t pixels = image.data.size() / 4;
  const std::uint8_t* data = image.data.data();
  for (std::size_t start = 0; start < pixels; start += kBlackRun) {
    const std::size_t end = std::min(pixels, start + kBlackRun);
    std::uint32_t brightest = 0;
    for (std::size_t pixel = start; pixel < end; ++pixel) {
      const std::uint8_t* p = data + pixel * 4;
      brightest = std::max<std::uint32_t>(brightest, std::max({p[0], p[1], p[2]}));
    }
    // Tested once a run, not once a pixel, which keeps the inner loop simple; a bright first pixel
    // costs at most 1024 pixels of scanning.
    if (brightest > kBlackLimit) return false;
  }
  return true;
}

// Right and bottom edges are exclusive, so rectangles that merely touch share nothing. {-10, 0,
// 100, 50} with {0, 0, 60, 60} gives {0, 0, 60, 50}.
std::optional<CaptureRect> intersect_rect(const CaptureRect& a, const CaptureRect& b) {
  const std::int64_t left = std::max<std::int64_t>(a.x, b.x);
  const std::int64_t top = std::max<std::int64_t>(a.y, b.y);
  const std::int64_t right =
      std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  const std::int64_t bottom =
      std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  if (left >= right || top >= bottom) return std::nullopt;
  if (right - left >= kLimit32 || bottom - top >= kLimit32) return std::nullopt;
  return CaptureRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                     static_cast<std::uint32_t>(right - left),
                     static_cast<std::uint32_t>(bottom - top)};
}

// Prefers the monitor showing the largest part of the rectangle; if none shows any, takes the one
// closest to it. Strict comparisons give ties to the earlier monitor, and only an empty list
// yields nothing.
std::optional<CaptureMonitor> nearest_monitor(std::span<const CaptureMonitor> monitors,
                                              const CaptureRect& rect) {
  const std::int64_t left = rect.x;
  const std::int64_t top = rect.y;
  const std::int64_t right = left + rect.width;
  const std::int64_t bottom = top + rect.height;
  const CaptureMonitor* best = nullptr;
  std::int64_t best_area = 0;
  for (const CaptureMonitor& monitor : monitors) {
    const std::int64_t area = overlap(left, right, monitor.left, monitor.right) *
                              overlap(top, bottom, monitor.top, monitor.bottom);
    if (area > best_area) {
      best = &monitor;
      best_area = area;
    }
  }
  if (best != nullptr) return *best;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const CaptureMonitor& monitor : monitors) {
    const double dx = static_cast<double>(gap(left, right, monitor.left, monitor.right));
    const double dy = static_cast<double>(gap(top, bottom, monitor.top, monitor.bottom));
    // Squared distances order the same way as real ones, so no root is needed: a gap of 30 across
    // and 40 down compares as 2500.
    const double distance = dx * dx + dy * dy;
    if (distance < best_distance) {
      best = &monitor;
      best_distance = distance;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

// The result keeps the full requested size even if only part of it lies on the chosen monitor; the
// rest stays black.
Result<BgraImage, CaptureError> graphics_capture_fallback(Screen& screen, const CaptureRect& rect,
                                                          const CaptureOptions& options) {
  auto supported = screen.fallback_supported();
  if (!supported) return fail(CaptureError(supported.error()));
  if (!*supported) {
    return fail(os(os_codes::kNotImplemented,
                   fmt::format("{} is not supported on this build", screen.fallback_name())));
  }
  auto monitor = screen.monitor_for_rect(rect);
  if (!monitor) return fail(CaptureError(monitor.error()));
  const std::optional<Clip> clip = clip_to_monitor(rect, *monitor);
  if (!clip) return fail(os(os_codes::kInvalidArgument, "the capture rect is not on any monitor"));

  // Made before the capture starts, so a frame that arrives before the wait is remembered.
  auto arrived = std::make_shared<FrameSignal>();
  auto capture = screen.start_frame_capture(*monitor, arrived);
  if (!capture) return fail(CaptureError(capture.error()));
  if (!arrived->wait_for(options.frame_wait)) {
    return fail(os(os_codes::kTimeout, "no capture frame arrived in time"));
  }
  auto frame = (*capture)->try_get_next_frame();
  if (!frame) return fail(CaptureError(frame.error()));
  if (!*frame) return fail(os(os_codes::kFail, "the capture gave no frame"));

  // The clipped rectangle in frame coordinates, cut to the frame.
  const CaptureRect wanted{static_cast<std::int32_t>(clip->left - monitor->left),
                           static_cast<std::int32_t>(clip->top - monitor->top),
                           static_cast<std::uint32_t>(clip->right - clip->left),
                           static_cast<std::uint32_t>(clip->bottom - clip->top)};
  // The frame reports its own size, which need not equal the monitor's, so only the part present
  // in both is mapped.
  const auto region =
      intersect_rect(wanted, CaptureRect{0, 0, (*frame)->width(), (*frame)->height()});
  if (!region) {
    return fail(os(os_codes::kInvalidArgument, "the capture rect is outside the captured frame"));
  }
  auto mapped = (*frame)->map_region(*region);
  if (!mapped) return fail(CaptureError(mapped.error()));

  const std::uint64_t pixels = std::uint64_t{rect.width} * rect.height;
  // With sides below 2^31, as capture_rect ensures, the pixel count stays under 2^62 and
  // multiplying by four cannot wrap.
  if (pixels * 4 > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
    return fail(CaptureError(CaptureError::TooLarge{rect.width, rect.height}));
  }
  std::vector<std::uint8_t> bytes(pixels * 4, 0);
  // Where the region starts inside the requested rectangle. With the monitor at 0 and the
  // rectangle at x -100, region x is 0 and the column is 100.
  const std::int64_t column = monitor->left + region->x - rect.x;
  const std::size_t row_bytes = std::size_t{region->width} * 4;
  for (std::uint32_t r = 0; r < region->height; ++r) {
    const std::int64_t row = monitor->top + region->y - rect.y + r;
    const auto offset = static_cast<std::uint64_t>((column + row * std::int64_t{rect.width}) * 4);
    if (column < 0 || row < 0 || offset + row_bytes > bytes.size()) continue;
    // The mapped rows lie row_pitch bytes apart, which may include padding, while the target rows
    // are packed tightly; hence one copy a row.
    std::memcpy(bytes.data() + offset, mapped->data + r * mapped->row_pitch, row_bytes);
  }
  return new_opaque(rect.width, rect.height, std::move(bytes));
}

// The fallback runs only after a successful but black copy; a failed copy is returned as it is.
Result<BgraImage, CaptureError> capture_rect(Screen& screen, const CaptureRect& rect,
                                             const CaptureOptions& options) {
  constexpr std::uint32_t kMaxSide = std::uint32_t{1} << 31;
  if (rect.width == 0 || rect.height == 0 || rect.width >= kMaxSide || rect.height >= kMaxSide) {
    return fail(CaptureError(CaptureError::EmptyRect{}));
  }
  auto first = screen.copy_screen(rect);
  if (!first) return first;
  // Checks that the copy has the size asked for and sets its alpha to 255.
  auto opaque = new_opaque(rect.width, rect.height, std::move(first->data));
  if (!opaque) return opaque;
  if (!is_uniformly_black(*opaque)) return opaque;

  auto second = graphics_capture_fallback(screen, rect, options);
  if (!second) {
    log::warn(fmt::format("{} fallback failed", screen.fallback_name()),
              {{"error", second.error().display()}});
    // The reason the fallback failed goes to the log alone; the caller learns just that the pixels
    // were black.
    return fail(CaptureError(CaptureError::Black{}));
  }
  if (is_uniformly_black(*second)) return fail(CaptureError(CaptureError::Black{}));
  return second;
}

}  // namespace quarn::media
