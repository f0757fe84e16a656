#pragma once
// A scriptable screen: monitors, painted areas, areas that read black through
// the plain copy only (as protected content does), and a failure for any step.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quarn/media/capture.hpp"

namespace quarn::media::fake {

struct Colour {
  std::uint8_t blue = 0, green = 0, red = 0, alpha = 255;
  bool operator==(const Colour&) const = default;
};

class FakeScreen final : public Screen {
 public:
  enum class FrameArrival { Immediately, Never };

  // All black at start; one 1920x1080 monitor at the origin by default.
  explicit FakeScreen(std::vector<CaptureMonitor> monitors = {{1, 0, 0, 1920, 1080}});

  // Paints an area (later paint wins) as both paths see it.
  void fill(const CaptureRect& area, Colour colour);
  // An area that the plain copy reads as black.
  void protect(const CaptureRect& area);
  // The colour both paths would see at a point.
  Colour colour_at(std::int64_t x, std::int64_t y) const;

  // Scripting (set before capturing).
  std::string fallback = "Windows.Graphics.Capture";
  std::optional<CaptureError> copy_failure;
  std::optional<OsError> supported_failure;
  bool fallback_available = true;
  std::optional<OsError> monitor_failure;
  std::optional<OsError> start_failure;
  FrameArrival frame_arrival = FrameArrival::Immediately;
  std::optional<OsError> frame_failure;
  std::optional<OsError> map_failure;
  // Frames smaller than their monitor (width, height), as during a mode change.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> frame_size;
  // Bytes past each frame row, as a real texture's row pitch has.
  std::size_t row_padding = 16;

  // What happened.
  int copies() const;
  int frame_captures_started() const;
  int frame_captures_live() const;
  std::optional<CaptureRect> last_frame_region() const;

  std::string_view fallback_name() const override { return fallback; }
  Result<BgraImage, CaptureError> copy_screen(const CaptureRect& rect) override;
  Result<bool, OsError> fallback_supported() override;
  Result<CaptureMonitor, OsError> monitor_for_rect(const CaptureRect& rect) override;
  Result<std::unique_ptr<FrameCapture>, OsError> start_frame_capture(
      const CaptureMonitor& monitor, std::shared_ptr<FrameSignal> arrived) override;

  struct Counters;

 private:
  struct Paint {
    CaptureRect area;
    Colour colour;
    bool protect = false;
  };
  Colour pixel(std::int64_t x, std::int64_t y, bool through_copy) const;

  std::vector<CaptureMonitor> monitors_;
  std::vector<Paint> paints_;
  std::shared_ptr<Counters> counters_;
};

}  // namespace quarn::media::fake
