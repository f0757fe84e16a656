#include "quarn/app/flow/trigger/trigger_tasks.hpp"

#include <unistd.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "quarn/app/flow/trigger/pointer_text.hpp"
#include "quarn/app/flow/trigger/region.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/language.hpp"
#include "quarn/input/clipboard.hpp"
#include "quarn/input/uia_thread.hpp"
#include "quarn/input/window.hpp"

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with
// the frame's sized operator delete when it inlines both into a large frame,
// and warns; Asio frees that memory with its matching aligned_delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn::app {

namespace {

class ProcessDesktopFocus final : public DesktopFocus {
 public:
  bool bring_to_front(std::uint64_t) override { return false; }
  std::uint32_t own_process_id() override { return static_cast<std::uint32_t>(::getpid()); }
};

// A selection is used only when it holds more than white space.
bool usable(const std::optional<std::string>& text) {
  return text && !text::is_blank(*text);
}

struct SelectedText {
  std::string text;
  std::optional<std::string> sentence;
  std::optional<ScreenRect> anchor;
  std::string label;
};

// Step 4: the selection through UI Automation. Suppressed for a password
// field; none when it gives nothing usable (the clipboard is tried next).
std::optional<std::variant<SelectedText, CaptureOutcome>> selection_from_automation(
    PlatformLayer& platform) {
  if (!platform.uia) return std::nullopt;
  auto reply = platform.uia->selection();
  if (!reply) return std::nullopt;
  if (std::holds_alternative<input::UiaPassword>(reply->result)) {
    return CaptureOutcome::suppressed();
  }
  const auto* selected = std::get_if<input::UiaSelectionText>(&reply->result);
  if (!selected || text::is_blank(selected->text)) return std::nullopt;
  SelectedText found{selected->text, selected->sentence, std::nullopt, "selection: uia"};
  if (selected->rect && selected->rect->width > 0 && selected->rect->height > 0) {
    found.anchor = *selected->rect;
  }
  return found;
}

// Step 5: the synthetic copy. Only a failure to put the user's clipboard
// back is logged.
std::optional<SelectedText> selection_from_clipboard(PlatformLayer& platform) {
  auto copied =
      input::copy_selection_via_clipboard(*platform.clipboard, *platform.keyboard, *platform.clock);
  if (!copied.restore) {
    log::warn("clipboard restore: " + copied.restore.error().display());
  }
  if (!copied.text || !usable(*copied.text)) return std::nullopt;
  return SelectedText{**copied.text, std::nullopt, std::nullopt, "selection: clipboard"};
}

}  // namespace

CaptureTurns::Turn CaptureTurns::take() {
  std::lock_guard lock(mutex_);
  stop_.request_stop();
  stop_ = std::stop_source();
  return {++newest_, stop_.get_token()};
}

std::uint64_t CaptureTurns::newest() const {
  std::lock_guard lock(mutex_);
  return newest_;
}

bool superseded(const TriggerContext& context, const CaptureTurns::Turn& turn,
                std::string_view trigger, Point point) {
  const std::uint64_t newest = context.turns.newest();
  if (newest == turn.number) return false;
  log::info("capture superseded", {{"capture", static_cast<std::int64_t>(turn.number)},
                                   {"by", static_cast<std::int64_t>(newest)},
                                   {"trigger", trigger},
                                   {"x", point.x},
                                   {"y", point.y}});
  return true;
}

bool finished(const Result<CaptureOutcome, JobError>& outcome, std::string_view trigger) {
  if (outcome) return true;
  log::warn("capture failed", {{"trigger", trigger}, {"error", outcome.error().display()}});
  return false;
}

std::shared_ptr<DesktopFocus> process_desktop_focus() {
  return std::make_shared<ProcessDesktopFocus>();
}

CaptureRequest capture_request_for(AppState& state, const core::Settings& settings) {
  std::vector<std::string> ocr_languages = installed_ocr_languages(*state.platform);
  std::vector<std::string> reading = core::resolve_reading_languages(
      settings.reading_languages, state.ui_languages, settings.answer_language);
  return build_capture_request(std::move(ocr_languages), settings, std::move(reading));
}

CaptureOutcome grab_selection_job(const core::Settings& settings, PlatformLayer& platform,
                                  Point start) {
  const SourceCheck source = check_foreground_source(*platform.windows, settings);
  if (source.suppressed) return CaptureOutcome::suppressed();

  std::optional<SelectedText> selected;
  if (auto automation = selection_from_automation(platform)) {
    if (auto* outcome = std::get_if<CaptureOutcome>(&*automation)) return std::move(*outcome);
    selected = std::get<SelectedText>(std::move(*automation));
  }
  if (!selected) selected = selection_from_clipboard(platform);
  if (!selected) return CaptureOutcome::nothing(kSelectSomeTextFirst);

  Capture capture;
  capture.anchor = selected->anchor.value_or(ScreenRect{start.x, start.y, 1, 1});
  capture.monitor = monitor_geometry_at(*platform.windows, capture.anchor.centre_x(),
                                        capture.anchor.y + capture.anchor.height * 0.5);
  capture.request.text = std::move(selected->text);
  capture.request.context_sentence = std::move(selected->sentence);
  capture.request.source = lookup_source_from_window(source.window);
  capture.request.method = store::CaptureMethod::Selection;
  capture.trace.push_back(std::move(selected->label));
  return CaptureOutcome::acquired(std::move(capture));
}

void handle_capture_outcome(const TriggerContext& context, CaptureOutcome outcome, Point point,
                            bool hover) {
  if (context.flow.is_paused()) {
    log::info("capture dropped: paused");
    return;
  }
  switch (outcome.kind) {
    case CaptureOutcome::Kind::Acquired: {
      Capture& capture = *outcome.capture;
      log::info("acquired", {{"chars", text::count_scalars(capture.request.text)},
                             {"trace", log::quoted_list(capture.trace)}});
      capture.trace.clear();
      if (hover) {
        context.panel.show_tap_capture(std::move(capture));
      } else {
        context.panel.show_capture(std::move(capture));
      }
      return;
    }
    case CaptureOutcome::Kind::Nothing:
      log::info("nothing to look up", {{"text", outcome.message}});
      context.panel.show_toast(std::string(outcome.message), point);
      return;
    case CaptureOutcome::Kind::Suppressed:
      log::info("suppressed: password field, excluded app or full screen");
      return;
  }
}

Task<void> tap_lookup_task(TriggerContext context, CaptureTurns::Turn turn, core::Settings settings,
                           Point point, bool hid_panel, bool closed_screen) {
  // The screen translation covers the point, and would answer the
  // accessibility read too; the panel lies beside it, and matters only to a
  // capture of the screen, which waits for it inside the read.
  if (closed_screen) co_await context.state.runtime->clock().sleep(kWindowGoneDelay);
  CaptureRequest request = capture_request_for(context.state, settings);
  const input::Duration settle = hid_panel ? kWindowGoneDelay : input::Duration{};
  auto job = [platform = context.state.platform, settings = std::move(settings),
              request = std::move(request), point, stop = turn.stop, settle] {
    return read_text_under_pointer(*platform, settings, request, point.x, point.y, stop, settle);
  };
  Result<CaptureOutcome, JobError> outcome =
      co_await context.state.runtime->run_blocking(std::move(job));
  if (!finished(outcome, "tap") || superseded(context, turn, "tap", point)) co_return;
  handle_capture_outcome(context, std::move(*outcome), point, true);
}

Task<void> selection_lookup_task(TriggerContext context, CaptureTurns::Turn turn, Point start,
                                 std::uint64_t last_foreign_window, bool refocus) {
  if (refocus && last_foreign_window != 0) {
    context.focus.bring_to_front(last_foreign_window);  // a refusal changes nothing
    co_await context.state.runtime->clock().sleep(kRefocusDelay);
  }
  auto job = [platform = context.state.platform, settings = current_settings(context.state),
              start] { return grab_selection_job(settings, *platform, start); };
  Result<CaptureOutcome, JobError> outcome =
      co_await context.state.runtime->run_blocking(std::move(job));
  if (!finished(outcome, "selection") || superseded(context, turn, "selection", start)) {
    co_return;
  }
  handle_capture_outcome(context, std::move(*outcome), start, false);
}

Task<void> area_lookup_task(TriggerContext context, CaptureTurns::Turn turn, ScreenRect area) {
  co_await context.state.runtime->clock().sleep(kWindowGoneDelay);
  core::Settings settings = current_settings(context.state);
  CaptureRequest request = capture_request_for(context.state, settings);
  auto job = [platform = context.state.platform, settings = std::move(settings),
              request = std::move(request), area,
              stop = turn.stop] { return area_ocr_job(settings, request, *platform, area, stop); };
  Result<CaptureOutcome, JobError> outcome =
      co_await context.state.runtime->run_blocking(std::move(job));
  const Point centre{area.x + area.width * 0.5, area.y + area.height * 0.5};
  if (!finished(outcome, "area") || superseded(context, turn, "area", centre)) co_return;
  handle_capture_outcome(context, std::move(*outcome), centre, false);
}

}  // namespace quarn::app
