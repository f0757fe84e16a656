#include "recognition.hpp"

#include <dlfcn.h>
#include <tesseract/baseapi.h>

#include <cstdint>

namespace quarn::tools {
namespace {

constexpr int kScale = 2;

std::uint8_t luminance(std::uint32_t pixel) {
  const unsigned red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
  return static_cast<std::uint8_t>((red * 299 + green * 587 + blue * 114) / 1000);
}

// The picture in grey at twice its size; with `threshold`, every pixel below
// it black and the rest white.
std::vector<std::uint8_t> enlarged_grey(const Picture& picture, int threshold) {
  const int width = picture.width * kScale;
  std::vector<std::uint8_t> grey(std::size_t(width) * picture.height * kScale);
  for (int y = 0; y < picture.height * kScale; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t value =
          luminance(picture.pixels[std::size_t(y / kScale) * picture.width + x / kScale]);
      if (threshold > 0) value = value < threshold ? 0 : 255;
      grey[std::size_t(y) * width + x] = value;
    }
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
