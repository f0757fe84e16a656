#pragma once
// Screen capture: a rectangle of the screen as a picture of exactly its size.
//
// Two paths, always in this order: the platform's plain copy of the screen,
// and, only when that picture is uniformly black (protected or accelerated
// content reads as black there), a frame of the monitor that holds the
// rectangle from the platform's compositor capture. The part of the rectangle
// outside that monitor or frame stays opaque black. `Black` is told apart from
// every other failure, and a uniformly black picture is never returned.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "quarn/base/error.hpp"
#include "quarn/base/os_error.hpp"
#include "quarn/media/image.hpp"

namespace quarn::media {

// A rectangle of the virtual screen in physical pixels.
struct CaptureRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const CaptureRect&) const = default;
};

// A monitor of the virtual screen: an identity for the platform and its
// bounds (right and bottom exclusive).
struct CaptureMonitor {
  std::uint64_t id = 0;
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
  bool operator==(const CaptureMonitor&) const = default;
};

// A one-slot "a frame arrived" signal: `notify` never blocks and is dropped
// when a signal is already waiting; `close` says no frame will come.
class FrameSignal {
 public:
  void notify();
  void close();
  // Takes the waiting signal; false when none came within `timeout` or the
  // signal was closed first.
  bool wait_for(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;
  bool closed_ = false;
};

// Pixels of a frame region, valid while the frame lives: rows of
// region-width x 4 bytes, `row_pitch` bytes apart.
struct MappedRegion {
  const std::uint8_t* data = nullptr;
  std::size_t row_pitch = 0;
};

class CapturedFrame {
 public:
  virtual ~CapturedFrame() = default;
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
  // Reads a region that lies inside the frame.
  virtual Result<MappedRegion, OsError> map_region(const CaptureRect& region) = 0;
};

// A running compositor capture of one monitor; destroying it stops the
// capture and releases it.
class FrameCapture {
 public:
  virtual ~FrameCapture() = default;
  virtual Result<std::unique_ptr<CapturedFrame>, OsError> try_get_next_frame() = 0;
};

// What capture needs of the platform.
class Screen {
 public:
  virtual ~Screen() = default;
  // The second path's name in its log line and texts.
  virtual std::string_view fallback_name() const = 0;
  // The first path: the rectangle (never empty) as the screen shows it. The
  // picture must have the rectangle's size; its alpha bytes are not used.
  virtual Result<BgraImage, CaptureError> copy_screen(const CaptureRect& rect) = 0;
  // Whether the second path exists on this system.
  virtual Result<bool, OsError> fallback_supported() = 0;
  // The monitor with the largest share of the rectangle, else the nearest.
  virtual Result<CaptureMonitor, OsError> monitor_for_rect(const CaptureRect& rect) = 0;
  // Starts capturing the monitor; the platform calls `arrived->notify()` from
  // any thread whenever a frame is ready.
  virtual Result<std::unique_ptr<FrameCapture>, OsError> start_frame_capture(
      const CaptureMonitor& monitor, std::shared_ptr<FrameSignal> arrived) = 0;
};

struct CaptureOptions {
  // How long the second path waits for its first frame.
  std::chrono::milliseconds frame_wait{500};
};

// Captures the rectangle. Blocking; callable from any thread.
Result<BgraImage, CaptureError> capture_rect(Screen& screen, const CaptureRect& rect,
                                             const CaptureOptions& options = {});

// The second path alone (used by `capture_rect` for a black first picture).
Result<BgraImage, CaptureError> graphics_capture_fallback(Screen& screen, const CaptureRect& rect,
                                                          const CaptureOptions& options = {});

// True when no pixel's blue, green or red is above 24 (alpha is not looked
// at); a picture without pixels counts as black.
bool is_uniformly_black(const BgraImage& image);

// The intersection of two rectangles, or nothing when it is empty or does not
// fit the rectangle's fields.
std::optional<CaptureRect> intersect_rect(const CaptureRect& a, const CaptureRect& b);

// The choice of monitor for platforms that list monitors: the largest share
// of the rectangle, else the smallest distance to it; the first on a tie.
std::optional<CaptureMonitor> nearest_monitor(std::span<const CaptureMonitor> monitors,
                                              const CaptureRect& rect);

}  // namespace quarn::media
