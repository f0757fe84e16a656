#include "probe.hpp"

#include "capture_report.hpp"

#include <chrono>

#include "quarn/app/flow/trigger/pointer_text.hpp"
#include "quarn/app/model/capture.hpp"
#include "quarn/app/model/input_events.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/input/window.hpp"

#include "quarn/base/log.hpp"
#include "quarn/core/settings.hpp"
#include "quarn/ocr/records.hpp"

namespace quarn::app {

void probe_line(std::FILE* out, std::FILE* file, std::string_view line) {
  if (out) {
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
  }
  if (file) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputc('\n', file);
    std::fflush(file);
  }
}

std::vector<std::string> probe_tap_lines(std::string_view app_name, std::uint64_t elapsed_ms,
                                         const CaptureOutcome& outcome) {
  const std::string head = "[" + std::string(app_name) + "] " + std::to_string(elapsed_ms) + " ms";
  switch (outcome.kind) {
    case CaptureOutcome::Kind::Suppressed:
      return {head + ": suppressed (password, excluded or full screen)"};
    case CaptureOutcome::Kind::Nothing:
      return {head + ": " + std::string(outcome.message)};
    case CaptureOutcome::Kind::Acquired: {
      if (!outcome.capture) break;
      const Capture& capture = *outcome.capture;
      const auto& sentence_text = capture.request.context_sentence;
      std::string sentence =
          sentence_text ? "Some(" + log::quoted(*sentence_text).text() + ")" : "None";
      return {head + " via " + std::string(capture_method_name(capture.request.method)) + ": " +
                  log::quoted(capture.request.text).text(),
              "  sentence: " + sentence, "  trace: " + joined_trace(capture.trace)};
    }
  }
  return {};
}

void run_probe(const ProbeOptions& options) {
  auto print = [&](std::string_view line) { probe_line(options.out, options.log_file, line); };

  auto [sender, receiver] = input_event_channel();
  std::shared_ptr<PlatformLayer> platform = options.start_platform(std::move(sender));
  core::Settings settings = core::Settings::defaults();
  settings.answer_language = "en";
  settings.second_answer_language = "zh-Hans";
  std::vector<std::string> ui_languages = platform->system->preferred_ui_languages();
  CaptureRequest request =
      build_capture_request(installed_ocr_languages(*platform), settings, ui_languages);

  ocr::ExpansionPolicy policy = ocr::ExpansionPolicy::defaults();
  if (!platform->capable_device) policy.max_passes = 2;

  print(kProbeBanner);
  print("UI languages: " + log::quoted_list(ui_languages).text());
  print("OCR packs: " + log::quoted_list(request.ocr_languages).text());
  print("expansion: " + ocr::debug_text(policy));
  print("log: " + options.log_path.string());

  while (auto event = receiver.recv_blocking()) {
    if (event->kind != InputEventKind::Tap) continue;
    const auto t0 = options.now();
    auto window =
        input::describe_source_window(*platform->windows, platform->windows->foreground_window());
    std::string name = window && window->exe_name ? *window->exe_name : "?";
    CaptureOutcome outcome =
        read_text_under_pointer(*platform, settings, request, event->x, event->y);
    auto elapsed = options.now() - t0;
    auto ms = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    for (const auto& line : probe_tap_lines(name, static_cast<std::uint64_t>(ms), outcome)) {
      print(line);
    }
  }
}

}  // namespace quarn::app
