// Speed of the picture operations on a full-HD screen picture.
#include <benchmark/benchmark.h>

#include "quarn/media/image.hpp"

namespace quarn::media {
namespace {

// A screen-like picture: a light page with rows of dark "text" strokes.
BgraImage screen_picture(std::uint32_t width, std::uint32_t height) {
  BgraImage image{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool ink = (y % 24) > 6 && (y % 24) < 18 && ((x * 7 + y * 3) % 11) < 4;
      std::uint8_t* p = image.data.data() + (std::size_t{y} * width + x) * 4;
      p[0] = ink ? 40 : 245;
      p[1] = ink ? 40 : 242;
      p[2] = ink ? 45 : 240;
      p[3] = 255;
    }
  }
  return image;
}

void BM_ResizeFullHdToHalf(benchmark::State& state) {
  const BgraImage source = screen_picture(1920, 1080);
  for (auto _ : state) benchmark::DoNotOptimize(resize_bgra(source, 960, 540));
}
BENCHMARK(BM_ResizeFullHdToHalf)->Unit(benchmark::kMillisecond);

void BM_ResizeDoubleForRecognition(benchmark::State& state) {
  const BgraImage source = screen_picture(640, 160);
  for (auto _ : state) benchmark::DoNotOptimize(resize_bgra(source, 1280, 320));
}
BENCHMARK(BM_ResizeDoubleForRecognition)->Unit(benchmark::kMillisecond);

void BM_EncodeFullHdPng(benchmark::State& state) {
  const BgraImage source = screen_picture(1920, 1080);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = encode_capture(source);
    bytes = png->size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeFullHdPng)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarn::media
