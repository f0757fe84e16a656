#include "quarn/app/testing/fake_platform.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "quarn/base/utf8.hpp"

namespace quarn::app::testing {
namespace {

std::vector<media::CaptureMonitor> capture_monitors(
    const std::vector<input::fake::FakeMonitor>& monitors) {
  std::vector<media::CaptureMonitor> result;
  for (const auto& monitor : monitors) {
    result.push_back({monitor.id, monitor.bounds.left, monitor.bounds.top, monitor.bounds.right,
                      monitor.bounds.bottom});
  }
  return result;
}

// The part of a word the capture shows: the characters whose cells lie
// wholly inside it (a word cut by the capture's edge loses its cut-off
// letters, as a real engine reads it); none when no character or not the
// word's whole height is inside.
std::optional<ScreenWord> visible_part(const ScreenWord& word, const media::CaptureRect& rect) {
  const double left = rect.x;
  const double top = rect.y;
  const double right = left + rect.width;
  const double bottom = top + rect.height;
  if (word.rect.y < top || word.rect.y + word.rect.height > bottom) return std::nullopt;
  std::vector<std::string> chars;
  for (std::size_t at = 0; at < word.text.size();) {
    std::size_t next = at + 1;
    while (next < word.text.size() &&
           (static_cast<unsigned char>(word.text[next]) & 0xC0) == 0x80) {
      ++next;
    }
    chars.push_back(word.text.substr(at, next - at));
    at = next;
  }
  if (chars.empty()) return std::nullopt;
  const double cell = word.rect.width / static_cast<double>(chars.size());
  std::size_t first = chars.size();
  std::size_t last = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const double cell_left = word.rect.x + cell * static_cast<double>(i);
    if (cell_left >= left && cell_left + cell <= right) {
      first = std::min(first, i);
      last = i + 1;
    }
  }
  if (first >= last) return std::nullopt;
  ScreenWord part;
  for (std::size_t i = first; i < last; ++i) part.text += chars[i];
  part.rect = {word.rect.x + cell * static_cast<double>(first), word.rect.y,
               cell * static_cast<double>(last - first), word.rect.height};
  return part;
}

// The whole pixels a rectangle covers, at least one.
media::CaptureRect cells_of(const core::ScreenRect& rect) {
  const double left = std::floor(rect.x);
  const double top = std::floor(rect.y);
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
          static_cast<std::uint32_t>(std::max(std::ceil(rect.right()) - left, 1.0)),
          static_cast<std::uint32_t>(std::max(std::ceil(rect.bottom()) - top, 1.0))};
}

}  // namespace

std::vector<ScreenWord> line_of_words(const std::string& text, double x, double y,
                                      double char_width, double height) {
  std::vector<ScreenWord> words;
  std::istringstream stream(text);
  std::string word;
  double left = x;
  std::size_t consumed = 0;
  while (stream >> word) {
    const std::size_t at = text.find(word, consumed);
    left = x + static_cast<double>(text::count_scalars(std::string_view(text).substr(0, at))) *
                   char_width;
    consumed = at + word.size();
    const double width = static_cast<double>(text::count_scalars(word)) * char_width;
    words.push_back({word, {left, y, width, height}});
  }
  return words;
}

FakeTextScreen::FakeTextScreen(std::vector<media::CaptureMonitor> monitors) : pixels_(monitors) {
  for (const auto& monitor : monitors) {
    pixels_.fill({static_cast<std::int32_t>(monitor.left), static_cast<std::int32_t>(monitor.top),
                  static_cast<std::uint32_t>(monitor.right - monitor.left),
                  static_cast<std::uint32_t>(monitor.bottom - monitor.top)},
                 {255, 255, 255, 255});
  }
}

void FakeTextScreen::add_line(const std::string& text, double x, double y, double char_width,
                              double height) {
  add_words(line_of_words(text, x, y, char_width, height));
}

void FakeTextScreen::add_words(std::vector<ScreenWord> line) {
  for (const ScreenWord& word : line) paint_ink(word);
  std::lock_guard lock(mutex_);
  layout_.push_back(std::move(line));
}

void FakeTextScreen::clear_text() {
  std::lock_guard lock(mutex_);
  for (const auto& line : layout_) {
    for (const ScreenWord& word : line) pixels_.fill(cells_of(word.rect), {255, 255, 255, 255});
  }
  layout_.clear();
}

// A stroke down the middle of each character's cell, so that the screen's
// pixels show where its lines of text lie.
void FakeTextScreen::paint_ink(const ScreenWord& word) {
  const double count =
      static_cast<double>(std::max<std::size_t>(text::count_scalars(word.text), 1));
  const double cell = word.rect.width / count;
  for (double x = word.rect.x; x + cell <= word.rect.right() + 0.5; x += cell) {
    const media::CaptureRect stroke =
        cells_of({x + cell * 0.35, word.rect.y, cell * 0.3, word.rect.height});
    pixels_.fill(stroke, {60, 60, 60, 255});
  }
}

TextLayout FakeTextScreen::layout() const {
  std::lock_guard lock(mutex_);
  return layout_;
}

std::vector<media::CaptureRect> FakeTextScreen::captures() const {
  std::lock_guard lock(mutex_);
  return captures_;
}

std::optional<media::CaptureRect> FakeTextScreen::last_capture() const {
  std::lock_guard lock(mutex_);
  const auto found = last_.find(std::this_thread::get_id());
  if (found == last_.end()) return std::nullopt;
  return found->second;
}

FakeTextScreen::Reader FakeTextScreen::reader(std::optional<TextLayout> layout) {
  return [this, layout = std::move(layout)](
             const core::BgraImage& picture, const ocr::RowSpan& rows,
             const media::RecognitionLimit&) -> Result<media::EngineResult, OsError> {
    const auto rect = last_capture();
    media::EngineResult result;
    if (!rect || rect->width == 0) return result;
    const double f = static_cast<double>(picture.width) / rect->width;
    // What the rows show of the capture.
    const media::CaptureRect shown = {
        rect->x, static_cast<std::int32_t>(std::floor(rect->y + rows.top / f)), rect->width,
        static_cast<std::uint32_t>(std::ceil(rows.height() / f))};
    for (const auto& line : layout ? *layout : this->layout()) {
      media::EngineLine engine_line;
      for (const auto& whole : line) {
        const auto word = visible_part(whole, *rect);
        if (!word || !visible_part(whole, shown)) continue;
        if (!engine_line.text.empty()) engine_line.text += ' ';
        engine_line.text += word->text;
        engine_line.words.push_back({word->text, static_cast<float>((word->rect.x - rect->x) * f),
                                     static_cast<float>((word->rect.y - rect->y) * f),
                                     static_cast<float>(word->rect.width * f),
                                     static_cast<float>(word->rect.height * f), std::nullopt});
      }
      if (!engine_line.words.empty()) result.lines.push_back(std::move(engine_line));
    }
    return result;
  };
}

Result<media::BgraImage, media::CaptureError> FakeTextScreen::copy_screen(
    const media::CaptureRect& rect) {
  {
    std::lock_guard lock(mutex_);
    captures_.push_back(rect);
    last_[std::this_thread::get_id()] = rect;
  }
  return pixels_.copy_screen(rect);
}

Result<bool, OsError> FakeTextScreen::fallback_supported() {
  return pixels_.fallback_supported();
}

Result<media::CaptureMonitor, OsError> FakeTextScreen::monitor_for_rect(
    const media::CaptureRect& rect) {
  return pixels_.monitor_for_rect(rect);
}

Result<std::unique_ptr<media::FrameCapture>, OsError> FakeTextScreen::start_frame_capture(
    const media::CaptureMonitor& monitor, std::shared_ptr<media::FrameSignal> arrived) {
  return pixels_.start_frame_capture(monitor, std::move(arrived));
}

FakePlatform::FakePlatform(FakePlatformOptions options)
    : input(input::fake::FakeInput::create()),
      screen(std::make_shared<FakeTextScreen>(capture_monitors(options.monitors))),
      recognizer(std::make_shared<media::fake::FakeRecognizer>(options.ocr_languages)),
      secrets(std::make_shared<media::fake::FakeSecretStore>()),
      speech(media::fake::FakeSpeech::create()),
      dictionaries(media::fake::FakeDictionaries::create({})),
      desktop(std::make_shared<media::fake::FakeDesktop>()),
      launcher(std::make_shared<media::fake::FakeLauncher>()),
      system(std::make_shared<media::fake::FakeSystemInfo>()) {
  for (const auto& monitor : options.monitors) input.windows->add_monitor(monitor);
  for (const auto& tag : options.ocr_languages) recognizer->respond(tag, screen->reader());
  if (options.capable_device) system->inventory.accelerator_present = true;
  system->executable = "/opt/quarn/bin/quarn";
}

PlatformBackends FakePlatform::backends() {
  return {.input = input.backends(),
          .media = {.screen = screen,
                    .recognizer = recognizer,
                    .speech = speech,
                    .spelling = dictionaries,
                    .secrets = secrets,
                    .desktop = desktop,
                    .launcher = launcher,
                    .system = system,
                    .words = media::PlatformWords{}},
          .clock = input.clock};
}

std::shared_ptr<PlatformLayer> FakePlatform::start(InputSender events) {
  return start_input_platform(std::move(events), backends());
}

std::shared_ptr<PlatformLayer> FakePlatform::start() {
  auto [events, receiver] = input_event_channel();
  return start(std::move(events));
}

void FakePlatform::show_foreground_app(const std::string& exe, input::IntRect rect,
                                       std::optional<std::string> title) {
  input.windows->add_process({.id = 4242, .image_path = "C:\\Apps\\" + exe, .product_name = "App"});
  input.windows->add_window(
      {.id = 100, .rect = rect, .process_id = 4242, .title = std::move(title)});
  input.windows->set_foreground(100);
}

}  // namespace quarn::app::testing
