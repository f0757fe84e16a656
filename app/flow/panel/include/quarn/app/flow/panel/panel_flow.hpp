#pragma once
// The panel half of the flow: the panel session with its lookup and
// explanation streams, rendering and placement, the panel's actions and the
// toast. The trigger half reaches it as the PanelPresenter; the program's
// Flow (program/program_flow.hpp) hands it the panel's operations. It reaches
// the trigger half through the TriggerFlow seam, which is set after
// construction.
//
// The panel shows one lookup at a time. Each lookup takes the next value of
// AppState::generation; every task carries the generation it was started
// for and changes the panel only while the shown session still has it, so a
// late update of an old lookup never reaches a newer panel. Replacing or
// hiding a session aborts its tasks under the panel lock.
//
// Locks: the panel lock and the toast lock, each held only for short
// sections, never across an event, a window operation, a store call, a
// network request or an await, and never together.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quarn/app/flow/panel/panel_render.hpp"
#include "quarn/app/flow/panel/placement.hpp"
#include "quarn/app/model/capture.hpp"
#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/flow_seams.hpp"
#include "quarn/base/task.hpp"
#include "quarn/core/panel_state.hpp"
#include "quarn/core/updates.hpp"
#include "quarn/lookup/messages.hpp"
#include "quarn/lookup/provider.hpp"

namespace quarn::app {

struct AppState;
struct PanelSession;

// Takes both task handles out of the session and aborts them.
void abort_panel_tasks(PanelSession& session);

// What the panel shows now, under the panel lock.
struct PanelSession {
  LookupRequest request;  // the target language is set by a language flip
  core::PanelState state;
  core::ScreenRect anchor;  // physical pixels
  MonitorGeometry monitor;
  core::ScreenRect window;                        // the window's rectangle as last placed
  double content_height = kOpeningContentHeight;  // logical pixels, as the page reports it
  std::optional<TaskHandle> lookup_task;
  std::optional<TaskHandle> explanation_task;
  bool hover = false;  // opened by a tap over a word
  // Counts the explanations asked for, so that a task started outside the
  // lock is kept only when no newer one was asked for meanwhile.
  std::uint64_t explanation_ticket = 0;
  // Every position the program placed the window at in this session: a move
  // report for one of them is the desktop catching up, not the user.
  std::vector<std::pair<double, double>> placed_positions;
};

// The toast window's placement, under the toast lock.
struct ToastState {
  core::ScreenRect rect;                      // physical pixels, as last placed
  double content_width = kToastDefaultWidth;  // logical pixels, as the page reports them
  double content_height = kToastDefaultHeight;
  std::uint64_t sequence = 0;  // toasts shown so far
  double scale = 1.0;          // of the monitor the toast was last placed on
  // The toast whose page has not yet reported the size of its text (0:
  // none), and where it goes: it is placed and shown once the page has.
  std::uint64_t awaiting = 0;
  Point point;
  MonitorGeometry monitor;
  // The toast shown whose page has not yet drawn it (0: none): its time
  // starts once the page has.
  std::uint64_t painting = 0;
};

// How long a toast and the "Copied" label stay; a toast's time starts when
// its page has drawn it in its shown window.
inline constexpr std::int64_t kToastMs = 1600;
// How long a toast waits for its page's report before it is shown with the
// size of the one before, and, shown, for its page to say it drew it before
// its time starts all the same (a page that does not answer).
inline constexpr std::int64_t kToastReportWaitMs = 250;
inline constexpr std::int64_t kToastPaintWaitMs = 500;
inline constexpr const char* kCopiedLabel = "Copied";

class PanelFlow final : public PanelPresenter, public std::enable_shared_from_this<PanelFlow> {
 public:
  // The state must outlive every call; the panel keeps a weak reference (the
  // state owns the flow that owns the panel).
  explicit PanelFlow(const std::shared_ptr<AppState>& state);
  ~PanelFlow() override;

  // The trigger half; until it is set, the panel takes neither the overlay
  // nor a screen translation to be open.
  void set_trigger(std::shared_ptr<TriggerFlow> trigger);
  // What refreshes the tray's recent lookups after a lookup is recorded
  // (start-up owns the tray); nothing until set.
  void set_tray_refresher(std::function<void()> refresh);
  // The trigger half set last; none before set_trigger.
  std::shared_ptr<TriggerFlow> trigger() const;

  // Whether the panel window may take the focus now.
  bool panel_activatable() const { return windows_->panel_activatable(); }

  // --- the panel, as Flow describes each operation (and PanelPresenter)
  void show_capture(Capture capture) override;
  void show_tap_capture(Capture capture) override;
  // Opens the panel for a capture; `hover` for a tap over a word.
  void show_panel_for_capture(Capture capture, bool hover);
  bool panel_visible() override;
  bool panel_pinned() override;
  bool point_over_panel(Point point) override;
  void hide_panel() override;
  void escape_panel() override;
  void close_drawer();
  std::optional<PanelGeometry> panel_geometry() override;
  void retry_lookup(bool flip);
  void request_explanation(std::uint64_t generation, bool regenerate);
  void save_current_term();
  void mark_copied();
  void set_window_bounds(const std::string& label, const core::ScreenRect& rect,
                         double scale) override;
  void panel_window_moved(double x, double y) override;
  void panel_moved(Point position) { panel_window_moved(position.x, position.y); }

  std::optional<core::PanelView> panel_view();
  std::optional<std::uint64_t> panel_generation();
  void pin_panel(bool pinned);
  void toggle_original();
  void show_context_translation();
  std::optional<std::uint64_t> open_drawer();
  std::optional<std::uint64_t> explanation_to_regenerate();
  std::optional<KeyTermToSave> key_term_to_save(const std::string& term);
  void mark_term_saved(std::uint64_t generation, const std::string& term);
  void show_save_failure(std::uint64_t generation, const std::string& message);
  std::optional<SpeechText> panel_speech();
  std::optional<std::string> panel_copy_text();
  std::optional<std::string> explanation_copy_text();
  void set_panel_content_height(double height);
  void ask_follow_up(const std::string& question);
  std::optional<core::LookupError> panel_failure(bool drawer);

  // --- the toast
  void show_toast(const std::string& text, Point point) override;
  void set_toast_content_size(double width, double height);
  // The page drew the toast in its shown window: its time starts.
  void toast_shown();
  ToastState toast_state() const;

 private:
  using Slot = std::optional<PanelSession>;

  std::shared_ptr<AppState> state() const;
  void refresh_tray();
  void render(const std::shared_ptr<AppState>& state, const PanelRender& render);
  // Runs `change` on the shown session under the panel lock, then renders
  // the view it leaves as "panel:update"; nothing while no panel is up.
  template <typename Change>
  void update_session(Change&& change);

  // Streams (panel_session.cpp). A task may start running inside the spawn,
  // so tasks are spawned with the panel lock released and then installed
  // in the session when it still wants them (else aborted at once).
  TaskHandle start_lookup_task(std::uint64_t generation, const LookupRequest& request);
  TaskHandle start_explanation_task(std::uint64_t generation, lookup::ExplainRequest request);
  void run_lookup(std::uint64_t generation, const LookupRequest& request);
  void run_explanation(std::uint64_t generation, std::uint64_t ticket,
                       lookup::ExplainRequest request);
  Task<void> lookup_stream_task(std::shared_ptr<AppState> state, std::uint64_t generation,
                                LookupRequest request, lookup::AnswerLanguages languages);
  Task<void> explanation_stream_task(std::shared_ptr<AppState> state, std::uint64_t generation,
                                     lookup::ExplainRequest request);
  Task<void> copied_label_reset_task(std::uint64_t copy_number, std::uint64_t lookup_id);
  Task<void> toast_hide_task(std::uint64_t sequence);
  Task<void> toast_report_wait(std::uint64_t sequence);
  Task<void> toast_paint_wait(std::uint64_t sequence);
  // Starts the time of the toast `sequence` if its page has not drawn it yet.
  void start_toast_time(std::uint64_t sequence);
  // Under the toast lock: places the toast `sequence` if it is still
  // awaited, which it no longer is then.
  std::optional<core::ScreenRect> place_awaited_toast(std::uint64_t sequence);
  void show_toast_window(const std::shared_ptr<AppState>& state, core::ScreenRect rect,
                         double scale, std::uint64_t sequence);
  // Stores the new rectangle when it differs; gives the bounds to render.
  std::optional<WindowBounds> reposition_panel(PanelSession& session, bool window_has_drawer,
                                               bool drawer_on_left);

  std::weak_ptr<AppState> state_;
  std::shared_ptr<FlowWindows> windows_ = std::make_shared<FlowWindows>();

  mutable std::mutex panel_lock_;
  Slot session_;                     // under panel_lock_
  std::uint64_t copy_sequence_ = 0;  // under panel_lock_

  mutable std::mutex toast_lock_;
  ToastState toast_;  // under toast_lock_

  mutable std::mutex links_lock_;
  std::shared_ptr<TriggerFlow> trigger_;  // under links_lock_
  std::function<void()> tray_refresher_;  // under links_lock_
};

}  // namespace quarn::app
