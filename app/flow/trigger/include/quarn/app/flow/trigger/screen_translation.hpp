#pragma once
// Screen translation: a dragged area translated in place. The area is
// captured and read (screen_snapshot.hpp), the window "screentranslate" is
// laid exactly over it showing the picture, and the page translation of the
// lookup engine then streams in the translated blocks one by one. The page
// can copy the text and close.
//
// Every translation carries the generation it was started with; every new
// translation and every close raises it, and stale work gives up when it
// sees another number. The state lives under its own lock, held only to
// copy or replace fields, never across an await, an event, a window
// operation or a hook command, and never with another lock.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarn/app/flow/trigger/screen_snapshot.hpp"
#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/flow_seams.hpp"
#include "quarn/base/task.hpp"
#include "quarn/core/geometry.hpp"

namespace quarn::app {

struct AppState;

inline constexpr std::string_view kScreenLabel = "screentranslate";

// Starts a task and keeps whatever it reaches alive while it runs.
using TaskSpawner = std::function<TaskHandle(Task<void>)>;

class ScreenTranslation {
 public:
  ScreenTranslation(AppState& state, PanelPresenter& panel, TaskSpawner spawn)
      : state_(state), panel_(panel), spawn_(std::move(spawn)) {}

  // A new translation: the running stream is aborted, the generation raised
  // and the translations received so far dropped. Gives the new generation.
  std::uint64_t begin();
  // The translation of `area` (physical pixels) started by begin(): waits
  // for the overlay to be gone, captures and reads the area, opens the
  // window over it and streams the translation. A failure with a message is
  // shown as a toast at the area's centre.
  Task<void> translate(core::ScreenRect area, std::uint64_t generation);
  // Stops the stream, raises the generation and, when a translation is
  // shown, empties the state, hides the window and switches the pointer
  // watch off unless a panel is shown.
  void close();

  // A translation is shown (it has blocks).
  bool is_open() const;
  ScreenTranslationTexts texts() const;
  std::optional<ScreenTranslationReplay> replay() const;
  std::uint64_t generation() const;

 private:
  // `reading_languages`: the resolved languages the user reads, which the
  // detection of the blocks' languages leans towards.
  Task<void> stream(std::vector<std::string> texts, std::string answer_language,
                    std::string second_language, std::vector<std::string> reading_languages,
                    std::uint64_t generation);
  bool is_current(std::uint64_t generation) const;
  void open_window(std::string payload, core::ScreenRect rect, double scale,
                   std::uint64_t generation);
  void switch_pointer_watch(bool on);

  AppState& state_;
  PanelPresenter& panel_;
  TaskSpawner spawn_;

  mutable std::mutex mutex_;  // guards the members below
  std::uint64_t generation_ = 0;
  std::vector<ScreenBlock> blocks_;
  std::vector<std::pair<std::size_t, std::string>> translations_;  // in arrival order
  std::optional<std::string> show_payload_;
  TaskHandle stream_task_;
};

}  // namespace quarn::app
