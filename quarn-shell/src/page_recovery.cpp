#include "page_recovery.hpp"

#include "quarn/base/log.hpp"

namespace quarn::shell::detail {

std::string_view reason_text(PageProcessEnd end) {
  switch (end) {
    case PageProcessEnd::crashed:
      return "crashed";
    case PageProcessEnd::exceeded_memory_limit:
      return "memory_limit";
    case PageProcessEnd::ended_by_program:
      return "ended_by_program";
  }
  return "crashed";
}

// Drops the reloads older than the period; true when one more fits in it
// (and counts it).
bool PageRecovery::may_reload(Page& page, Time now) const {
  while (!page.reloads.empty() && now - page.reloads.front() >= bound_.period) {
    page.reloads.pop_front();
  }
  if (static_cast<int>(page.reloads.size()) >= bound_.reloads) return false;
  page.reloads.push_back(now);
  return true;
}

bool PageRecovery::process_ended(const std::string& label, PageProcessEnd end, Time now) {
  Page& page = pages_[label];
  if (may_reload(page, now)) {
    page.left = false;
    log::warn("page process ended; loading the page again",
              {{"page", label}, {"reason", reason_text(end)}});
    return true;
  }
  page.left = true;
  log::error("page process keeps ending; the page is left until its window is shown again",
             {{"page", label},
              {"reason", reason_text(end)},
              {"reloads", bound_.reloads},
              {"within", bound_.period}});
  return false;
}

bool PageRecovery::window_shown(const std::string& label, Time now) {
  auto found = pages_.find(label);
  if (found == pages_.end() || !found->second.left) return false;
  if (!may_reload(found->second, now)) return false;
  found->second.left = false;
  log::info("page left without a process is loaded again as its window is shown",
            {{"page", label}});
  return true;
}

bool PageRecovery::is_left(const std::string& label) const {
  auto found = pages_.find(label);
  return found != pages_.end() && found->second.left;
}

void PageRecovery::forget(const std::string& label) {
  pages_.erase(label);
}

void log_load_failure(std::string_view label, std::string_view address, std::string_view error) {
  log::warn("page failed to load",
            {{"page", label}, {"address", address}, {"error", log::quoted(error)}});
}

void log_network_process_end(std::string_view how) {
  log::warn("the pages' network process ended", {{"how", log::quoted(how)}});
}

}  // namespace quarn::shell::detail
