#include "quarn/media/fake/screen.hpp"

namespace quarn::media::fake {

struct FakeScreen::Counters {
  mutable std::mutex mutex;
  int copies = 0;
  int started = 0;
  int live = 0;
  std::optional<CaptureRect> last_region;
};

namespace {

bool contains(const CaptureRect& area, std::int64_t x, std::int64_t y) {
  return x >= area.x && y >= area.y && x < std::int64_t{area.x} + area.width &&
         y < std::int64_t{area.y} + area.height;
}

void put(std::vector<std::uint8_t>& bytes, std::size_t offset, Colour colour) {
  bytes[offset] = colour.blue;
  bytes[offset + 1] = colour.green;
  bytes[offset + 2] = colour.red;
  bytes[offset + 3] = colour.alpha;
}

class Frame final : public CapturedFrame {
 public:
  Frame(const FakeScreen& screen, CaptureMonitor monitor, std::uint32_t width, std::uint32_t height,
        std::shared_ptr<FakeScreen::Counters> counters)
      : screen_(screen),
        monitor_(monitor),
        width_(width),
        height_(height),
        counters_(std::move(counters)) {}

  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }

  Result<MappedRegion, OsError> map_region(const CaptureRect& region) override {
    if (screen_.map_failure) return fail(*screen_.map_failure);
    {
      std::lock_guard lock(counters_->mutex);
      counters_->last_region = region;
    }
    const std::size_t pitch = std::size_t{region.width} * 4 + screen_.row_padding;
    bytes_.assign(pitch * region.height, 0xEE);  // padding bytes that must not be copied
    for (std::uint32_t r = 0; r < region.height; ++r) {
      for (std::uint32_t c = 0; c < region.width; ++c) {
        const std::int64_t x = monitor_.left + region.x + c;
        const std::int64_t y = monitor_.top + region.y + r;
        put(bytes_, r * pitch + c * 4, screen_.colour_at(x, y));
      }
    }
    return MappedRegion{bytes_.data(), pitch};
  }

 private:
  const FakeScreen& screen_;
  CaptureMonitor monitor_;
  std::uint32_t width_, height_;
  std::shared_ptr<FakeScreen::Counters> counters_;
  std::vector<std::uint8_t> bytes_;
};

class Capture final : public FrameCapture {
 public:
  Capture(const FakeScreen& screen, CaptureMonitor monitor,
          std::shared_ptr<FakeScreen::Counters> counters)
      : screen_(screen), monitor_(monitor), counters_(std::move(counters)) {}
  ~Capture() override {
    std::lock_guard lock(counters_->mutex);
    --counters_->live;
  }

  Result<std::unique_ptr<CapturedFrame>, OsError> try_get_next_frame() override {
    if (screen_.frame_failure) return fail(*screen_.frame_failure);
    auto width = static_cast<std::uint32_t>(monitor_.right - monitor_.left);
    auto height = static_cast<std::uint32_t>(monitor_.bottom - monitor_.top);
    if (screen_.frame_size) std::tie(width, height) = *screen_.frame_size;
    return std::make_unique<Frame>(screen_, monitor_, width, height, counters_);
  }

 private:
  const FakeScreen& screen_;
  CaptureMonitor monitor_;
  std::shared_ptr<FakeScreen::Counters> counters_;
};

}  // namespace

FakeScreen::FakeScreen(std::vector<CaptureMonitor> monitors)
    : monitors_(std::move(monitors)), counters_(std::make_shared<Counters>()) {}

void FakeScreen::fill(const CaptureRect& area, Colour colour) {
  paints_.push_back({area, colour, false});
}

void FakeScreen::protect(const CaptureRect& area) {
  paints_.push_back({area, {}, true});
}

Colour FakeScreen::colour_at(std::int64_t x, std::int64_t y) const {
  return pixel(x, y, false);
}

Colour FakeScreen::pixel(std::int64_t x, std::int64_t y, bool through_copy) const {
  for (auto paint = paints_.rbegin(); paint != paints_.rend(); ++paint) {
    if (!contains(paint->area, x, y)) continue;
    if (paint->protect) {
      if (through_copy) return Colour{};
      continue;
    }
    return paint->colour;
  }
  return Colour{};
}

int FakeScreen::copies() const {
  std::lock_guard lock(counters_->mutex);
  return counters_->copies;
}

int FakeScreen::frame_captures_started() const {
  std::lock_guard lock(counters_->mutex);
  return counters_->started;
}

int FakeScreen::frame_captures_live() const {
  std::lock_guard lock(counters_->mutex);
  return counters_->live;
}

std::optional<CaptureRect> FakeScreen::last_frame_region() const {
  std::lock_guard lock(counters_->mutex);
  return counters_->last_region;
}

Result<BgraImage, CaptureError> FakeScreen::copy_screen(const CaptureRect& rect) {
  {
    std::lock_guard lock(counters_->mutex);
    ++counters_->copies;
  }
  if (copy_failure) return fail(*copy_failure);
  std::vector<std::uint8_t> bytes(std::size_t{rect.width} * rect.height * 4);
  for (std::uint32_t r = 0; r < rect.height; ++r) {
    for (std::uint32_t c = 0; c < rect.width; ++c) {
      // The plain copy leaves alpha as the screen has it: here always 0.
      Colour colour = pixel(std::int64_t{rect.x} + c, std::int64_t{rect.y} + r, true);
      colour.alpha = 0;
      put(bytes, (std::size_t{r} * rect.width + c) * 4, colour);
    }
  }
  return BgraImage{std::move(bytes), rect.width, rect.height};
}

Result<bool, OsError> FakeScreen::fallback_supported() {
  if (supported_failure) return fail(*supported_failure);
  return fallback_available;
}

Result<CaptureMonitor, OsError> FakeScreen::monitor_for_rect(const CaptureRect& rect) {
  if (monitor_failure) return fail(*monitor_failure);
  auto monitor = nearest_monitor(monitors_, rect);
  if (!monitor) return fail(OsError(os_codes::kFail, "no monitor"));
  return *monitor;
}

Result<std::unique_ptr<FrameCapture>, OsError> FakeScreen::start_frame_capture(
    const CaptureMonitor& monitor, std::shared_ptr<FrameSignal> arrived) {
  if (start_failure) return fail(*start_failure);
  {
    std::lock_guard lock(counters_->mutex);
    ++counters_->started;
    ++counters_->live;
  }
  if (frame_arrival == FrameArrival::Immediately) arrived->notify();
  return std::make_unique<Capture>(*this, monitor, counters_);
}

}  // namespace quarn::media::fake
