#pragma once
// The trigger, capture and panel flow as the rest of the program calls it:
// the page commands, the tray, the deep-link handler and start-up. The flow
// owns the panel session, the overlay, the toast and the screen translation
// (each under its own lock); callers reach them only through these
// operations, never holding a lock of theirs while they call.
//
// Threads. Every operation may be called from the UI thread or a task; none
// blocks on the network. Window work is posted to the UI thread by the flow.
//
// Implementations: the program's flow (program/program_flow.hpp, put
// together in program/program_parts.hpp), a recording fake for the tests of
// the commands, the tray and start-up, and a stand-in for the tests of the
// flow's halves (app/testing).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarn/app/model/capture.hpp"
#include "quarn/base/error.hpp"
#include "quarn/core/failure.hpp"
#include "quarn/core/geometry.hpp"
#include "quarn/core/panel_view.hpp"
#include "quarn/core/settings.hpp"
#include "quarn/media/desktop.hpp"
#include "quarn/store/history.hpp"

namespace quarn::app {

struct HotkeyStatuses;

// A point on the screen in physical pixels.
struct Point {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Point&) const = default;
};

// What the overlay is open for.
enum class OverlayMode { area, screen };

// The shown panel's place on the screen.
struct PanelGeometry {
  core::ScreenRect window;   // physical pixels
  core::ScreenRect anchor;   // the looked-up word
  core::ScreenRect monitor;  // the monitor's bounds
  core::ScreenRect work_area;
  double scale = 1.0;
  bool pinned = false;
  bool tap = false;  // shown for a tap over a word
  bool operator==(const PanelGeometry&) const = default;
};

// A key term of the shown sentence answer, copied out for saving to the
// notebook, with what the save needs of its panel.
struct KeyTermToSave {
  core::KeyTerm term;
  std::string source_language;
  std::string target_language;
  std::string looked_up_text;
  store::LookupSource source;
  std::uint64_t generation = 0;  // of the panel it was taken from
  bool operator==(const KeyTermToSave&) const = default;
};

// What the panel's speak button says, in which language.
struct SpeechText {
  std::string text;
  std::string language;
  bool operator==(const SpeechText&) const = default;
};

// The desktop's colour preferences the theme is worked out from.
using ThemePreferences = media::ThemePreferences;

// What the screen-translation window shows and has received so far.
struct ScreenTranslationTexts {
  std::vector<std::string> block_texts;  // the recognised text of each block, in block order
  // (block index, translation) in the order the translations arrived
  std::vector<std::pair<std::size_t, std::string>> translations;
  bool operator==(const ScreenTranslationTexts&) const = default;
};

// What a reloaded screen-translation page is sent again.
struct ScreenTranslationReplay {
  std::string show_payload_json;  // the "screen:show" payload, as it was sent
  std::vector<std::pair<std::size_t, std::string>> translations;  // in arrival order
  bool operator==(const ScreenTranslationReplay&) const = default;
};

class Flow {
 public:
  virtual ~Flow() = default;

  // Settings and pause.
  virtual bool is_paused() = 0;
  // Applies what changed between `previous` (none at start-up) and the
  // current settings.
  virtual void apply_settings(const std::optional<core::Settings>& previous) = 0;
  // Pauses (until `until_ms`, INT64_MAX for no end) or resumes: the
  // settings change goes through commit_pause (settings_commit.hpp), then
  // the panel is hidden and a timed pause's end is scheduled.
  virtual void set_paused_until(bool paused, std::int64_t until_ms) = 0;
  virtual HotkeyStatuses hotkey_statuses() = 0;
  virtual void set_hotkey_recording(bool recording) = 0;
  // Success, or the text to show under the shortcut's row.
  virtual Result<void, std::string> record_hotkey(const std::string& chord) = 0;
  virtual std::vector<std::string> installed_ocr_languages() = 0;
  virtual void refresh_ocr_languages() = 0;
  // Rebuilds the tray menu (its pause state and recent lookups).
  virtual void refresh_tray() = 0;

  // The panel.
  // Shows the panel for an acquired capture and starts its lookup (the
  // smoke test's lookup and the tray's recent lookups come this way).
  virtual void show_capture(Capture capture) = 0;
  // The panel window now stands at `position` (its outer top-left corner,
  // physical pixels): a move of 2 pixels or more in either direction from the
  // panel's place keeps the new place with the monitor under its centre and
  // pins the panel; smaller moves change nothing.
  virtual void panel_moved(Point position) = 0;
  virtual void hide_panel() = 0;
  virtual void escape_panel() = 0;
  virtual void close_drawer() = 0;
  virtual std::optional<PanelGeometry> panel_geometry() = 0;
  virtual void retry_lookup(bool flip) = 0;
  virtual void request_explanation(std::uint64_t generation, bool regenerate) = 0;
  virtual void save_current_term() = 0;
  virtual void mark_copied() = 0;
  virtual void speak_aloud(const std::string& text, const std::string& language) = 0;

  // Panel commands. Each does nothing (and gives none) while no panel is up;
  // the ones that change the panel state render "panel:update" after the
  // panel lock is released.
  //
  // The view of the shown panel.
  virtual std::optional<core::PanelView> panel_view() = 0;
  // The shown panel's lookup generation.
  virtual std::optional<std::uint64_t> panel_generation() = 0;
  // Sets the pinned flag; renders with the window activatable exactly when pinned.
  virtual void pin_panel(bool pinned) = 0;
  // Folds or unfolds the original text under a translation.
  virtual void toggle_original() = 0;
  // Shows the translation of the context sentence (the sentence button).
  virtual void show_context_translation() = 0;
  // Pins the panel, opens the drawer, clears the drawer's error, re-places
  // the panel (reposition_panel) and renders with the window activatable.
  // Gives the generation the explanation is then requested for.
  virtual std::optional<std::uint64_t> open_drawer() = 0;
  // The generation to regenerate the explanation of: a panel is up, its
  // drawer is open and no explanation is pending.
  virtual std::optional<std::uint64_t> explanation_to_regenerate() = 0;
  // The first key term of the sentence answer whose term equals `term` byte
  // for byte, with what saving it needs.
  virtual std::optional<KeyTermToSave> key_term_to_save(const std::string& term) = 0;
  // Marks `term` saved and renders, when the panel of `generation` is still up.
  virtual void mark_term_saved(std::uint64_t generation, const std::string& term) = 0;
  // Shows on the panel of `generation`, while it is up, why a save from it
  // failed (`message`, as the user reads it), and renders.
  virtual void show_save_failure(std::uint64_t generation, const std::string& message) = 0;
  // What the speak button says: the headword of a word or phrase when it has
  // one, else the looked-up text; in the source language.
  virtual std::optional<SpeechText> panel_speech() = 0;
  // PanelState::copy_text of the shown panel.
  virtual std::optional<std::string> panel_copy_text() = 0;
  // ExplainThread::plain_text of the shown panel.
  virtual std::optional<std::string> explanation_copy_text() = 0;
  // The page's content height in logical pixels (finite, 0 to 32767): a
  // change by 0.5 or more is stored and re-places the panel; renders in
  // every case.
  virtual void set_panel_content_height(double height) = 0;
  // A follow-up question (trimmed, 1 to 500 UTF-16 units): asked when the
  // drawer is open and ExplainThread::can_ask, else dropped; renders in
  // every case.
  virtual void ask_follow_up(const std::string& question) = 0;
  // The failure the panel's error button acts on: the explanation's
  // (drawer) or the lookup's.
  virtual std::optional<core::LookupError> panel_failure(bool drawer) = 0;

  // Overlay, toast and screen translation.
  virtual void show_overlay(Point point, bool by_hold, OverlayMode mode) = 0;
  virtual void cancel_overlay() = 0;
  virtual void complete_area_selection(double x, double y, double width, double height) = 0;
  virtual void show_toast(const std::string& text, Point point) = 0;
  virtual void close_screen_translation() = 0;
  // The toast page's content size in logical pixels (each finite, 0 to
  // 32767): stored, and the toast window resized at its corner to that size
  // times the scale of its placement, each side rounded up (set_window_rect).
  virtual void set_toast_content_size(double width, double height) = 0;
  // The toast page drew its text in its shown window: the toast's time
  // starts.
  virtual void toast_shown() = 0;
  // The blocks and translations of the current screen translation; empty
  // when none is open.
  virtual ScreenTranslationTexts screen_translation_texts() = 0;
  // The stored "screen:show" payload and the translations so far; none when
  // no screen translation is open.
  virtual std::optional<ScreenTranslationReplay> screen_translation_replay() = 0;
  // The "overlay:show" payload of the open overlay (its hint, the current
  // theme), for a page that loads again; none while the overlay is closed.
  virtual std::optional<std::string> overlay_replay() = 0;

  // System services.
  virtual ThemePreferences theme_preferences() = 0;
  // Opens an address the caller has checked: a web page ("https://" with a
  // host, no white space or control character) or a Settings page
  // ("ms-settings:"), launched through an argument vector, never a shell.
  // Fails with the text to show.
  virtual Result<void, std::string> open_external_url(const std::string& url) = 0;
  // Writes (true) or removes (false) the launch-at-login entry; a failure is
  // logged.
  virtual void apply_launch_at_login(bool enabled) = 0;

  // Lookups started from the tray.
  virtual void start_selection_lookup(bool refocus) = 0;
};

}  // namespace quarn::app
