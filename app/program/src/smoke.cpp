#include "smoke.hpp"

#include "capture_report.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "quarn/app/flow/trigger/pointer_text.hpp"
#include "quarn/app/model/capture.hpp"
#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/app/program/app.hpp"
#include "quarn/base/channel.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/core/language.hpp"
#include "quarn/input/window.hpp"
#include "quarn/shell/config.hpp"

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with
// the frame's sized operator delete when it inlines both into a large frame,
// and warns; Asio frees that memory with its matching aligned_delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn::app {

namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 100ms;
constexpr auto kPanelWait = 3s;
constexpr auto kAfterHide = 500ms;
constexpr const char* kPages[] = {"panel", "toast", "overlay"};

std::string real(double value) {
  return log::Value(value).text();
}

std::string debug_point(Point point) {
  return "Point { x: " + real(point.x) + ", y: " + real(point.y) + " }";
}

std::string debug_status(const HotkeyStatus& status) {
  return "HotkeyStatus { chord: " + log::quoted(status.chord).text() +
         ", registered: " + (status.registered ? "true" : "false") +
         ", error: " + (status.error ? "Some(" + log::quoted(*status.error).text() + ")" : "None") +
         " }";
}

std::string debug_statuses(const HotkeyStatuses& statuses) {
  return "HotkeyStatuses { selection: " + debug_status(statuses.selection) +
         ", area: " + debug_status(statuses.area) + ", screen: " + debug_status(statuses.screen) +
         ", save: " + debug_status(statuses.save) + " }";
}

std::string debug_set(const std::set<std::string>& labels) {
  std::string out = "{";
  for (const auto& label : labels) {
    if (out.size() > 1) out += ", ";
    out += log::quoted(label).text();
  }
  return out + "}";
}

std::string summary(const CaptureOutcome& outcome) {
  switch (outcome.kind) {
    case CaptureOutcome::Kind::Acquired:
      if (!outcome.capture) break;
      return "lookup " + log::quoted(outcome.capture->request.text).text() + " via " +
             std::string(capture_method_name(outcome.capture->request.method)) + " (" +
             joined_trace(outcome.capture->trace) + ")";
    case CaptureOutcome::Kind::Nothing:
      return "toast " + log::quoted(std::string(outcome.message)).text();
    case CaptureOutcome::Kind::Suppressed:
      return "suppressed";
  }
  return "suppressed";
}

// A coordinate as a whole pixel: rounded, clamped to 32 bits, NaN as 0.
double whole_pixel(double value) {
  if (std::isnan(value)) return 0;
  return std::clamp(std::round(value), double(std::numeric_limits<std::int32_t>::min()),
                    double(std::numeric_limits<std::int32_t>::max()));
}

core::ScreenRect whole_pixels(const core::ScreenRect& rect) {
  return {whole_pixel(rect.x), whole_pixel(rect.y), whole_pixel(rect.width),
          whole_pixel(rect.height)};
}

std::uint64_t whole_ms(MonotonicTime from, MonotonicTime to) {
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
  return elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed);
}

// The labels of the program's windows that exist, read on the UI thread.
Task<std::vector<std::string>> window_labels(App& app) {
  auto [reply, answer] = reply_channel<std::vector<std::string>>();
  app.shell().post_to_ui([&app, reply = std::move(reply)]() mutable {
    std::vector<std::string> labels;
    for (auto label : shell::kWindowLabels) {
      if (app.shell().has_window(std::string(label))) labels.emplace_back(label);
    }
    reply.send(std::move(labels));
  });
  auto labels = co_await answer.recv();
  co_return labels.value_or(std::vector<std::string>{});
}

// Steps 3 to 11: none when every check passed, else the failure's text.
Task<std::optional<std::string>> check_sequence(App& app) {
  Clock& clock = app.runtime().clock();

  for (const char* label : kPages) {
    for (;;) {
      auto state = app.state();
      if (state && state->ready_pages.contains(label)) break;
      co_await clock.sleep(kPollInterval);
    }
    append_smoke_log(app, std::string("page ready: ") + label);
  }

  std::shared_ptr<AppState> state = app.state();
  if (!state) co_return std::string("app state missing");
  Flow& flow = *state->flow;
  PlatformLayer& platform = *state->platform;

  core::Settings settings = current_settings(*state);
  append_smoke_log(app, "UI languages " + log::quoted_list(state->ui_languages).text() +
                            "; OCR packs " +
                            log::quoted_list(flow.installed_ocr_languages()).text());
  append_smoke_log(app, "hotkeys " + debug_statuses(flow.hotkey_statuses()));

  Point hover{960, 540};
  if (auto monitor = input::monitor_at_point(*platform.windows, 1, 1)) {
    hover = {monitor->bounds.x + monitor->bounds.width / 2,
             monitor->bounds.y + monitor->bounds.height / 2};
  }

  auto reading = core::resolve_reading_languages(settings.reading_languages, state->ui_languages,
                                                 settings.answer_language);
  CaptureRequest request = build_capture_request(flow.installed_ocr_languages(), settings, reading);
  const MonotonicTime t0 = clock.monotonic();
  auto read = [state, settings, request, hover] {
    return read_text_under_pointer(*state->platform, settings, request, hover.x, hover.y);
  };
  auto outcome = co_await app.runtime().run_blocking(std::move(read));
  if (!outcome) co_return "hover panicked: " + outcome.error().display();
  append_smoke_log(app, "hover at " + debug_point(hover) + ": " + summary(*outcome) + " in " +
                            std::to_string(whole_ms(t0, clock.monotonic())) + " ms");

  Capture capture;
  capture.request.text = std::string(kSmokeWord);
  capture.request.method = store::CaptureMethod::Uia;
  capture.trace = {"smoke"};
  capture.anchor = core::ScreenRect{hover.x, hover.y, 90, 20};
  if (auto info = input::monitor_at_point(*platform.windows, hover.x, hover.y)) {
    capture.monitor = {whole_pixels(info->bounds), whole_pixels(info->work_area), info->scale};
  }
  flow.show_capture(std::move(capture));

  co_await clock.sleep(kPanelWait);
  if (!flow.panel_geometry()) co_return std::string("the panel did not stay up for a lookup");
  append_smoke_log(app, "panel shown for a signed-out lookup");
  flow.hide_panel();
  co_await clock.sleep(kAfterHide);
  co_return std::nullopt;
}

}  // namespace

void append_smoke_log(const App& app, std::string_view line) {
  const auto path = app.log_dir() / "smoke.log";
  if (std::FILE* file = std::fopen(path.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
  }
  log::info("smoke: " + std::string(line));
}

Task<void> run_smoke_test(App& app) {
  Clock& clock = app.runtime().clock();
  const MonotonicTime start = clock.monotonic();
  append_smoke_log(app, kSmokeBanner);

  auto checks = check_sequence(app);
  auto limit = clock.sleep(kSmokeDeadline);
  auto first = co_await (std::move(checks) || std::move(limit));

  int code = 1;
  if (first.index() == 0) {
    const auto& failure = std::get<0>(first);
    if (!failure) {
      append_smoke_log(app,
                       "PASS in " + std::to_string(whole_ms(start, clock.monotonic())) + " ms");
      code = 0;
    } else {
      append_smoke_log(app, "FAIL: " + *failure);
    }
  } else {
    auto state = app.state();
    std::set<std::string> ready = state ? state->ready_pages.snapshot() : std::set<std::string>{};
    auto labels = co_await window_labels(app);
    append_smoke_log(app, "FAIL: timed out after " + log::Value(kSmokeDeadline).text() +
                              "; pages ready: " + debug_set(ready) +
                              "; windows: " + log::quoted_list(labels).text());
  }
  app.shell().request_exit(code);
}

}  // namespace quarn::app
