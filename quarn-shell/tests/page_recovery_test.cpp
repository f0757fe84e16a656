// Bringing pages back after their web process ended: what is reloaded, what
// is left, when a left page is tried again, and what the log says.

#include "page_recovery.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/base/log.hpp"

namespace quarn::shell::detail {
namespace {

using namespace std::chrono_literals;

// The log lines written since the last call, without their time stamps.
class CapturedLog {
 public:
  std::vector<std::string> take() {
    std::vector<std::string> lines = capture_.lines();
    std::vector<std::string> fresh;
    for (std::size_t i = taken_; i < lines.size(); ++i) {
      fresh.push_back(lines[i].substr(lines[i].find(' ') + 1));
    }
    taken_ = lines.size();
    return fresh;
  }

 private:
  log::Capture capture_;
  std::size_t taken_ = 0;
};

constexpr const char* kReloaded = " WARN page process ended; loading the page again";
constexpr const char* kLeft =
    "ERROR page process keeps ending; the page is left until its window is shown again";
constexpr const char* kShownAgain =
    " INFO page left without a process is loaded again as its window is shown";

TEST(PageRecovery, AnEndedPageIsLoadedAgainAndTheLogNamesItsReasonOnce) {
  const std::pair<PageProcessEnd, std::string> cases[] = {
      {PageProcessEnd::crashed, "crashed"},
      {PageProcessEnd::exceeded_memory_limit, "memory_limit"},
      {PageProcessEnd::ended_by_program, "ended_by_program"},
  };
  for (const auto& [end, reason] : cases) {
    CapturedLog log;
    PageRecovery recovery;
    EXPECT_TRUE(recovery.process_ended("panel", end, {}));
    EXPECT_FALSE(recovery.is_left("panel"));
    EXPECT_EQ(log.take(),
              std::vector<std::string>{std::string(kReloaded) + " page=panel reason=" + reason});
  }
}

// One window's page through a run of events; each says whether the page
// is loaded again then, and the log line it gives.
struct Step {
  enum class Kind { ended, shown, forgotten } kind;
  std::string label;
  std::chrono::seconds at;
  bool loads_again = false;
  std::string line;  // the one line logged, without its fields; empty: none
};

using Kind = Step::Kind;

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(PageRecovery, APageThatKeepsEndingIsLeftAndTriedAgainWhenShownOnceTheMinuteAllows) {
  const Case cases[] = {
      {"three reloads in a minute, then the page is left",
       {{Kind::ended, "panel", 0s, true, kReloaded},
        {Kind::ended, "panel", 10s, true, kReloaded},
        {Kind::ended, "panel", 20s, true, kReloaded},
        {Kind::ended, "panel", 30s, false, kLeft}}},
      {"a reload counts for a minute only",
       {{Kind::ended, "panel", 0s, true, kReloaded},
        {Kind::ended, "panel", 30s, true, kReloaded},
        {Kind::ended, "panel", 40s, true, kReloaded},
        {Kind::ended, "panel", 60s, true, kReloaded},
        {Kind::ended, "panel", 61s, false, kLeft}}},
      {"a left page is tried again when shown, once the minute allows it",
       {{Kind::ended, "panel", 0s, true, kReloaded},
        {Kind::ended, "panel", 1s, true, kReloaded},
        {Kind::ended, "panel", 2s, true, kReloaded},
        {Kind::ended, "panel", 3s, false, kLeft},
        {Kind::shown, "panel", 30s, false, ""},
        {Kind::shown, "panel", 60s, true, kShownAgain},
        {Kind::shown, "panel", 61s, false, ""}}},
      {"showing a page that never ended reloads nothing",
       {{Kind::shown, "panel", 0s, false, ""}, {Kind::shown, "notebook", 0s, false, ""}}},
      {"windows count apart (a process the panel and the toast share ends for both)",
       {{Kind::ended, "panel", 0s, true, kReloaded},
        {Kind::ended, "toast", 0s, true, kReloaded},
        {Kind::ended, "panel", 1s, true, kReloaded},
        {Kind::ended, "panel", 2s, true, kReloaded},
        {Kind::ended, "panel", 3s, false, kLeft},
        {Kind::ended, "toast", 3s, true, kReloaded}}},
      {"a window opened again starts afresh",
       {{Kind::ended, "notebook", 0s, true, kReloaded},
        {Kind::ended, "notebook", 1s, true, kReloaded},
        {Kind::ended, "notebook", 2s, true, kReloaded},
        {Kind::ended, "notebook", 3s, false, kLeft},
        {Kind::forgotten, "notebook", 4s, false, ""},
        {Kind::ended, "notebook", 5s, true, kReloaded}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    CapturedLog log;
    PageRecovery recovery;
    const PageRecovery::Time start{};
    std::map<std::string, bool> left;
    for (const Step& step : test.steps) {
      SCOPED_TRACE(step.label + " at " + std::to_string(step.at.count()) + "s");
      const PageRecovery::Time now = start + step.at;
      bool loads = false;
      switch (step.kind) {
        case Kind::ended:
          loads = recovery.process_ended(step.label, PageProcessEnd::crashed, now);
          break;
        case Kind::shown:
          loads = recovery.window_shown(step.label, now);
          break;
        case Kind::forgotten:
          recovery.forget(step.label);
          break;
      }
      EXPECT_EQ(loads, step.loads_again);
      if (step.line == kLeft) left[step.label] = true;
      if (loads || step.kind == Kind::forgotten) left[step.label] = false;
      EXPECT_EQ(recovery.is_left(step.label), left[step.label]);
      const std::vector<std::string> lines = log.take();
      if (step.line.empty()) {
        EXPECT_TRUE(lines.empty()) << lines.front();
      } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with(step.line + " page=" + step.label)) << lines[0];
      }
    }
  }
}

TEST(PageRecovery, TheLeftLineSaysTheBound) {
  CapturedLog log;
  PageRecovery recovery(ReloadBound{.reloads = 1, .period = 90s});
  EXPECT_TRUE(recovery.process_ended("settings", PageProcessEnd::exceeded_memory_limit, {}));
  EXPECT_FALSE(recovery.process_ended("settings", PageProcessEnd::exceeded_memory_limit, {}));
  EXPECT_EQ(log.take().back(),
            std::string(kLeft) + " page=settings reason=memory_limit reloads=1 within=90s");
}

TEST(PageRecovery, LoadFailuresAndTheNetworkProcessEndAreLogged) {
  CapturedLog log;
  log_load_failure("notebook", "quarn://localhost/notebook.html", "Load \"failed\"\nagain");
  log_network_process_end("signal 9");
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{
                " WARN page failed to load page=notebook "
                "address=quarn://localhost/notebook.html error=\"Load \\\"failed\\\"\\nagain\"",
                " WARN the pages' network process ended how=\"signal 9\"",
            }));
}

}  // namespace
}  // namespace quarn::shell::detail
