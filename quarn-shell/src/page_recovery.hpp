#pragma once
// What a shell does when a page's web process ends under it (a crash, the
// web engine's memory limit, the kernel's out-of-memory killer, a kill):
// the end is logged once, with its reason, and the page is loaded again, so
// that it says ready again and the program gives it back what it showed.
// A page whose process keeps ending is not reloaded in a loop: past
// `ReloadBound::reloads` reloads within `ReloadBound::period` it is logged
// and left, and tried again only when its window is next shown, once the
// period allows another reload. Also the log lines of a page that fails to
// load and of the pages' network process ending. UI thread only.

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <string_view>

namespace quarn::shell::detail {

// Why a page's web process ended, as the web engine tells it.
enum class PageProcessEnd {
  crashed,                // ended by a signal or a fault (a kill, the kernel's OOM killer)
  exceeded_memory_limit,  // ended by the web engine for holding too much memory
  ended_by_program,       // ended on the program's own request
};

// The reason as the log writes it: "crashed", "memory_limit", "ended_by_program".
std::string_view reason_text(PageProcessEnd end);

struct ReloadBound {
  int reloads = 3;
  std::chrono::milliseconds period{60'000};
};

class PageRecovery {
 public:
  using Time = std::chrono::steady_clock::time_point;

  explicit PageRecovery(ReloadBound bound = {}) : bound_(bound) {}

  // The page in window `label` lost its process at `now`. Logs it and says
  // whether to load the page again now (false: the page is left).
  bool process_ended(const std::string& label, PageProcessEnd end, Time now);
  // The window `label` is being shown at `now`: whether its page, left after
  // its process ended, is to be loaded again now.
  bool window_shown(const std::string& label, Time now);
  // Whether the page in `label` is left without a process.
  bool is_left(const std::string& label) const;
  // The window went; so does what was kept about its page.
  void forget(const std::string& label);

 private:
  struct Page {
    std::deque<Time> reloads;  // within the last period, oldest first
    bool left = false;
  };
  bool may_reload(Page& page, Time now) const;

  ReloadBound bound_;
  std::map<std::string, Page> pages_;
};

// Logs a page that failed to load: its window, its address and the error.
void log_load_failure(std::string_view label, std::string_view address, std::string_view error);

// Logs the end of the pages' network process (`how`: "exit status 1",
// "signal 9"); the web engine starts another one when the pages need it.
void log_network_process_end(std::string_view how);

}  // namespace quarn::shell::detail
