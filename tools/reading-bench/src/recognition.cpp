#include "recognition.hpp"

#include <dlfcn.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quarn::tools {
namespace {

constexpr int kScale = 2;

std::uint8_t luminance(std::uint32_t pixel) {
  const unsigned red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
  return static_cast<std::uint8_t>((red * 299 + green * 587 + blue * 114) / 1000);
}

// The picture in grey; with `threshold`, every pixel below it black and the
// rest white.
std::vector<std::uint8_t> grey_of(const Picture& picture, int threshold) {
  std::vector<std::uint8_t> grey(std::size_t(picture.width) * picture.height);
  for (std::size_t i = 0; i < grey.size(); ++i) {
    std::uint8_t value = luminance(picture.pixels[i]);
    if (threshold > 0) value = value < threshold ? 0 : 255;
    grey[i] = value;
  }
  return grey;
}

// Tesseract's OpenMP threads spin at every barrier: on a busy machine one
// picture took minutes, and the probe's watch with it. Recognition stays on
// this (the only recognising) thread, through the OpenMP runtime tesseract loaded.
void recognise_on_this_thread() {
  using SetInt = void (*)(int);
  if (auto set_levels = reinterpret_cast<SetInt>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")))
    set_levels(0);
  if (auto set_threads = reinterpret_cast<SetInt>(dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
    set_threads(1);
}

// The grey picture at twice its size, each new pixel mixed from its four
// nearest: letters keep smooth edges, where repeated pixels give steps that
// recognition misreads ("Demo-Dienst" as "Demo-Cienst" after a threshold).
std::vector<std::uint8_t> enlarged(const std::vector<std::uint8_t>& grey, int width, int height) {
  const int out_width = width * kScale, out_height = height * kScale;
  std::vector<std::uint8_t> out(std::size_t(out_width) * out_height);
  auto at = [&](int x, int y) {
    return grey[std::size_t(std::clamp(y, 0, height - 1)) * width + std::clamp(x, 0, width - 1)];
  };
  for (int y = 0; y < out_height; ++y) {
    const double source_y = (y + 0.5) / kScale - 0.5;
    const int y0 = static_cast<int>(std::floor(source_y));
    const double fy = source_y - y0;
    for (int x = 0; x < out_width; ++x) {
      const double source_x = (x + 0.5) / kScale - 0.5;
      const int x0 = static_cast<int>(std::floor(source_x));
      const double fx = source_x - x0;
      const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
      const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
      out[std::size_t(y) * out_width + x] =
          static_cast<std::uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
    }
  }
  return out;
}

std::vector<std::uint8_t> enlarged_grey(const Picture& picture, int threshold) {
  return enlarged(grey_of(picture, threshold), picture.width, picture.height);
}

}  // namespace

Recognition::Recognition() : api_(std::make_unique<tesseract::TessBaseAPI>()) {
  recognise_on_this_thread();
  ready_ = api_->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) == 0;
  if (ready_) api_->SetVariable("debug_file", "/dev/null");
}

Recognition::~Recognition() {
  if (api_) api_->End();
}

std::vector<SeenWord> Recognition::words(const Picture& picture) {
  std::vector<SeenWord> found;
  if (!ready_ || picture.width == 0 || picture.height == 0) return found;
  const std::vector<std::uint8_t> grey = enlarged_grey(picture, 0);
  api_->SetImage(grey.data(), picture.width * kScale, picture.height * kScale, 1,
                 picture.width * kScale);
  api_->SetSourceResolution(140);
  if (api_->Recognize(nullptr) != 0) return found;
  std::unique_ptr<tesseract::ResultIterator> words(api_->GetIterator());
  if (!words) return found;
  do {
    std::unique_ptr<char[]> text(words->GetUTF8Text(tesseract::RIL_WORD));
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!text || !words->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
    found.push_back(SeenWord{text.get(), left / kScale, top / kScale, (right - left) / kScale,
                             (bottom - top) / kScale,
                             static_cast<int>(words->Confidence(tesseract::RIL_WORD))});
  } while (words->Next(tesseract::RIL_WORD));
  return found;
}

std::string Recognition::faint_text(const Picture& picture) {
  if (!ready_ || picture.width == 0 || picture.height == 0) return {};
  const std::vector<std::uint8_t> grey = enlarged_grey(picture, 230);
  api_->SetImage(grey.data(), picture.width * kScale, picture.height * kScale, 1,
                 picture.width * kScale);
  api_->SetSourceResolution(140);
  std::unique_ptr<char[]> text(api_->GetUTF8Text());
  return text ? std::string(text.get()) : std::string();
}

}  // namespace quarn::tools
