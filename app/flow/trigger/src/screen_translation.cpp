#include "quarn/app/flow/trigger/screen_translation.hpp"

#include <variant>

#include "quarn/app/flow/trigger/region.hpp"
#include "quarn/app/flow/trigger/trigger_tasks.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/app/protocol/events.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/core/language.hpp"
#include "quarn/core/present.hpp"
#include "quarn/lookup/lookup_engine.hpp"
#include "quarn/shell/shell.hpp"

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with
// the frame's sized operator delete when it inlines both into a large frame,
// and warns; Asio frees that memory with its matching aligned_delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn::app {

namespace {

shell::WindowOptions screen_window_options() {
  shell::WindowOptions options;
  options.title = "Quarn — translated";
  options.page = "/screen.html";
  options.decorations = false;
  options.resizable = false;
  options.maximisable = false;
  options.minimisable = false;
  options.always_on_top = true;
  options.skip_taskbar = true;
  options.visible = false;
  options.focus_on_show = false;
  options.kind = shell::WindowKind::tool;
  return options;
}

}  // namespace

std::uint64_t ScreenTranslation::begin() {
  std::lock_guard lock(mutex_);
  stream_task_.abort();
  stream_task_ = {};
  ++generation_;
  translations_.clear();
  return generation_;
}

bool ScreenTranslation::is_current(std::uint64_t generation) const {
  std::lock_guard lock(mutex_);
  return generation_ == generation;
}

Task<void> ScreenTranslation::translate(core::ScreenRect area, std::uint64_t generation) {
  co_await state_.runtime->clock().sleep(kWindowGoneDelay);
  core::Settings settings = current_settings(state_);
  CaptureRequest request = capture_request_for(state_, settings);
  auto job = [platform = state_.platform, settings, request = std::move(request), area] {
    return screen_translate_ocr_job(settings, request, *platform, area);
  };
  auto finished = co_await state_.runtime->run_blocking(std::move(job));
  if (!finished) co_return;
  Result<ScreenSnapshot, ScreenSnapshotFailure>& snapshot = *finished;
  if (!snapshot) {
    // A translation that was closed or replaced meanwhile says nothing.
    if (snapshot.error().message && is_current(generation)) {
      panel_.show_toast(std::string(*snapshot.error().message),
                        {area.x + area.width / 2, area.y + area.height / 2});
    }
    co_return;
  }

  std::vector<std::string> texts;
  texts.reserve(snapshot->read.blocks.size());
  for (const ScreenBlock& block : snapshot->read.blocks) texts.push_back(block.text);
  std::string payload = screen_show_payload(snapshot->read, current_theme(state_).dark);
  {
    // Compared and stored in one hold: a close in between cannot be missed.
    std::lock_guard lock(mutex_);
    if (generation_ != generation) co_return;
    blocks_ = snapshot->read.blocks;
    show_payload_ = payload;
  }

  const core::ScreenRect window = to_physical(snapshot->monitor, snapshot->area);
  const double scale = snapshot->monitor.scale;
  state_.shell->post_to_ui([this, payload = std::move(payload), window, scale, generation] {
    open_window(payload, window, scale, generation);
  });
  switch_pointer_watch(true);

  settings = current_settings(state_);
  TaskHandle streaming =
      spawn_(stream(std::move(texts), settings.answer_language, settings.second_answer_language,
                    core::resolve_reading_languages(settings.reading_languages, state_.ui_languages,
                                                    settings.answer_language),
                    generation));
  std::lock_guard lock(mutex_);
  if (generation_ == generation) {
    stream_task_ = streaming;
  } else {
    streaming.abort();  // closed while it was being started
  }
}

void ScreenTranslation::open_window(std::string payload, core::ScreenRect rect, double scale,
                                    std::uint64_t generation) {
  if (!is_current(generation)) return;  // closed before the window could open
  shell::Shell& shell = *state_.shell;
  const std::string label(kScreenLabel);
  if (!shell.has_window(label)) {
    if (!shell.create_window(label, screen_window_options())) return;
    if (auto native = shell.native_window_id(label)) {
      std::lock_guard lock(state_.platform->window_handles_lock);
      state_.platform->window_handles[label] = *native;
    }
  }
  shell.emit_to(label, kScreenShow, std::move(payload));
  panel_.set_window_bounds(label, rect, scale);
  (void)shell.show_window(label);
  (void)shell.focus_window(label);
}

Task<void> ScreenTranslation::stream(std::vector<std::string> texts, std::string answer_language,
                                     std::string second_language,
                                     std::vector<std::string> reading_languages,
                                     std::uint64_t generation) {
  lookup::UpdateStream<lookup::PageUpdate> page = state_.engine->start_page_translation(
      std::move(texts),
      {std::move(answer_language), std::move(second_language), std::move(reading_languages)});
  // The page translation ends with this task, however it ends.
  struct AbortOnExit {
    TaskHandle handle;
    ~AbortOnExit() { handle.abort(); }
  } guard{page.handle};

  const std::string label(kScreenLabel);
  while (std::optional<lookup::PageUpdate> update = co_await page.updates.recv()) {
    if (!is_current(generation)) co_return;
    if (const auto* block = std::get_if<lookup::PageUpdate::BlockTranslated>(&update->value)) {
      {
        std::lock_guard lock(mutex_);
        translations_.emplace_back(block->index, block->text);
      }
      state_.shell->emit_to(label, kScreenBlock, screen_block_payload(block->index, block->text));
    } else if (const auto* done = std::get_if<lookup::PageUpdate::Finished>(&update->value)) {
      log::info("screen translated",
                {{"translated", done->translated}, {"left_over", done->left_over}});
      state_.shell->emit_to(label, kScreenDone,
                            screen_done_payload(done->translated, done->left_over));
    } else if (const auto* failed = std::get_if<lookup::PageUpdate::Failed>(&update->value)) {
      log::info("screen translation failed", {{"error", failed->error.debug_form()}});
      state_.shell->emit_to(label, kScreenFailed,
                            screen_failed_payload(core::ErrorPayload::from_error(failed->error)));
    }
  }
}

void ScreenTranslation::close() {
  bool shown = false;
  {
    std::lock_guard lock(mutex_);
    stream_task_.abort();
    stream_task_ = {};
    ++generation_;
    shown = !blocks_.empty();
    if (shown) {
      blocks_.clear();
      translations_.clear();
      show_payload_.reset();
    }
  }
  if (!shown) return;  // a translation still capturing stops by the generation alone
  if (!panel_.panel_geometry()) switch_pointer_watch(false);
  state_.shell->post_to_ui([&shell = *state_.shell] {
    const std::string label(kScreenLabel);
    if (shell.has_window(label)) (void)shell.hide_window(label);
  });
}

bool ScreenTranslation::is_open() const {
  std::lock_guard lock(mutex_);
  return !blocks_.empty();
}

ScreenTranslationTexts ScreenTranslation::texts() const {
  std::lock_guard lock(mutex_);
  ScreenTranslationTexts texts;
  texts.block_texts.reserve(blocks_.size());
  for (const ScreenBlock& block : blocks_) texts.block_texts.push_back(block.text);
  texts.translations = translations_;
  return texts;
}

std::optional<ScreenTranslationReplay> ScreenTranslation::replay() const {
  std::lock_guard lock(mutex_);
  if (!show_payload_) return std::nullopt;
  return ScreenTranslationReplay{*show_payload_, translations_};
}

std::uint64_t ScreenTranslation::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void ScreenTranslation::switch_pointer_watch(bool on) {
  if (state_.platform->hook) {
    state_.platform->hook->send(input::HookCommand::set_pointer_watch(on));
  }
}

}  // namespace quarn::app
