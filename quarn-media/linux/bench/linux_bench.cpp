// Speed of the linux backend: capture and PNG encoding of a full-HD screen
// under a private Xvfb, and recognition of one English line through our
// path, beside the tesseract command-line tool on the same picture.
#include <benchmark/benchmark.h>

#include "../tests/helpers.hpp"
#include "ocr.hpp"
#include "quarn/base/testing/bench_rounds.hpp"
#include "quarn/base/testing/temp_dir.hpp"
#include "quarn/media/image.hpp"
#include "screen.hpp"

#include <cstdlib>
#include <fstream>
#include <thread>

#include <X11/Xlib.h>

namespace quarn::media::linux_ {
namespace {

namespace fs = std::filesystem;

const fs::path kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A full-screen window showing a page of text-like strokes, so that the
// picture compresses like a real screen and not like a blank one. The window
// lives as long as the page.
class Page {
 public:
  explicit Page(const std::string& display_name) : display_(XOpenDisplay(display_name.c_str())) {
    if (display_ == nullptr) return;
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0xF5F2F0;
    const Window window =
        XCreateWindow(display_, RootWindow(display_, screen), 0, 0, 1920, 1080, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XSelectInput(display_, window, ExposureMask);
    XMapWindow(display_, window);
    XEvent event;
    do XNextEvent(display_, &event);
    while (event.type != Expose);
    GC gc = XCreateGC(display_, window, 0, nullptr);
    XSetForeground(display_, gc, 0x28282D);
    for (int y = 20; y < 1060; y += 24) {
      for (int x = 40; x < 1880; x += 9 + (x * 7 + y) % 13) {
        XFillRectangle(display_, window, gc, x, y, 5 + (x + y) % 4, 12);
      }
    }
    XFreeGC(display_, gc);
    XSync(display_, False);
  }
  ~Page() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

 private:
  Display* display_;
};

void BM_CaptureAndEncodeFullHdUnderXvfb(benchmark::State& state) {
  auto server = testing::PrivateXServer::start(1920, 1080);
  if (!server) {
    state.SkipWithError("Xvfb could not start");
    return;
  }
  Page page(server->display);
  auto screen = open_screen(server->display);
  if (!screen) {
    state.SkipWithError(screen.error().display().c_str());
    return;
  }
  for (auto _ : state) {
    auto picture = capture_rect(**screen, {0, 0, 1920, 1080});
    if (!picture) {
      state.SkipWithError(picture.error().display().c_str());
      return;
    }
    benchmark::DoNotOptimize(encode_capture(*picture));
  }
}
BENCHMARK(BM_CaptureAndEncodeFullHdUnderXvfb)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CaptureOnlyFullHdUnderXvfb(benchmark::State& state) {
  auto server = testing::PrivateXServer::start(1920, 1080);
  if (!server) {
    state.SkipWithError("Xvfb could not start");
    return;
  }
  Page page(server->display);
  auto screen = open_screen(server->display);
  for (auto _ : state) benchmark::DoNotOptimize(capture_rect(**screen, {0, 0, 1920, 1080}));
}
BENCHMARK(BM_CaptureOnlyFullHdUnderXvfb)->Unit(benchmark::kMillisecond)->UseRealTime();

core::BgraImage english_line() {
  return testing::render_line(kFont, "The quick brown fox jumps over the lazy dog", 600, 100, 24,
                              20);
}

void BM_RecognizeEnglishLine(benchmark::State& state) {
  const auto picture = english_line();
  if (picture.width == 0) {
    state.SkipWithError("the DejaVu font is not installed");
    return;
  }
  OcrEngineCache cache(tesseract_recognizer());
  if (!ocr_recognize(cache, picture, "en")
           .has_value()) {  // loads the engine once, as the program does
    state.SkipWithError("tesseract with English is not installed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(ocr_recognize(cache, picture, "en"));
}
BENCHMARK(BM_RecognizeEnglishLine)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same line recognised on a thread other than the one that loaded the
// engine, as the program's blocking pool does: each recognising thread must
// keep its recognition to itself, not only the first one.
void BM_RecognizeEnglishLineOnAnotherThread(benchmark::State& state) {
  const auto picture = english_line();
  if (picture.width == 0) {
    state.SkipWithError("the DejaVu font is not installed");
    return;
  }
  OcrEngineCache cache(tesseract_recognizer());
  if (!ocr_recognize(cache, picture, "en").has_value()) {
    state.SkipWithError("tesseract with English is not installed");
    return;
  }
  for (auto _ : state) {
    std::thread worker([&] { benchmark::DoNotOptimize(ocr_recognize(cache, picture, "en")); });
    worker.join();
  }
}
BENCHMARK(BM_RecognizeEnglishLineOnAnotherThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The command-line tool on the same picture, as a PNG file, each run loading
// its model as a program would.
void BM_TesseractCommandLineSameLine(benchmark::State& state) {
  const auto picture = english_line();
  auto png = encode_capture(picture);
  if (!png || !testing::have_program("tesseract")) {
    state.SkipWithError("the tesseract tool is not installed");
    return;
  }
  // On one thread, as the program's engine recognises: its OpenMP threads
  // would spin at every barrier, which on a busy machine costs seconds.
  setenv("OMP_THREAD_LIMIT", "1", 1);
  const quarn::testing::TempDir folder;
  const fs::path file = folder.path() / "line.png";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  for (auto _ : state) {
    auto child = testing::Child::start({"tesseract", file.string(), "stdout", "-l", "eng"});
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(child->output(), buffer, sizeof buffer)) > 0) text.append(buffer, got);
    int status = 0;
    waitpid(child->pid(), &status, 0);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_TesseractCommandLineSameLine)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(quarn::testing::bench_rounds(5));

}  // namespace
}  // namespace quarn::media::linux_
