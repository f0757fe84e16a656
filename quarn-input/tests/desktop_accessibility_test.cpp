/*
 * Checks that DesktopAccessibility switches the desktop's accessibility flags on while they are
 * needed and later puts back what it found, on keep_on(false) as well as on destruction. The fake
 * setting records its writes, so tests compare the sequence of changes as well as the final flags.
 * Log lines are caught by swapping the installed sink, so a CapturedLog has to exist before the
 * calls whose messages are counted.
 */
#include "quarn/input/desktop_accessibility.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "quarn/base/log.hpp"
#include "quarn/input/fake/accessibility_setting.hpp"

namespace quarn::input {
namespace {

using Flags = AccessibilityFlags;
constexpr Flags kOff{.enabled = false, .screen_reader = false};
constexpr Flags kOn{.enabled = true, .screen_reader = true};
constexpr Flags kOnlyEnabled{.enabled = true, .screen_reader = false};

// The log lines written while it lives.
class CapturedLog {
 public:
  CapturedLog() : previous_(log::installed()) {
    log::install(std::make_shared<log::Sink>(std::make_unique<LineWriter>(*this)));
  }
  // The installed sink refers to this object through its LineWriter, so the earlier sink must be
  // back before the members are destroyed.
  ~CapturedLog() { log::install(previous_); }
  // Returns a copy made under the lock, so callers can go through it while other threads still
  // log.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  struct LineWriter final : log::Writer {
    explicit LineWriter(CapturedLog& log) : log(log) {}
    Result<void, BaseError> write(std::string_view line) override {
      std::lock_guard lock(log.mutex_);
      log.lines_.emplace_back(line);
      return {};
    }
    CapturedLog& log;
  };
  std::shared_ptr<log::Sink> previous_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

std::size_t count_containing(const std::vector<std::string>& lines, std::string_view text) {
  std::size_t count = 0;
  // The comparison adds 0 or 1, so a line holding the text twice counts once.
  for (const auto& line : lines) count += line.find(text) != std::string::npos;
  return count;
}

TEST(DesktopAccessibility, IsSwitchedOnWhileNeededAndPutBackAsItWas) {
  struct Case {
    Flags found;
    std::vector<Flags> writes;  // on, then back
  };
  const std::vector<Case> cases = {
      {kOff, {kOn, kOff}},
      {kOnlyEnabled, {kOn, kOnlyEnabled}},  // GNOME's usual state: only the reader flag goes
      {kOn, {}},                            // already on: nothing to change or put back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writes.size());
    auto setting = std::make_shared<fake::FakeAccessibilitySetting>(c.found);
    {
      // The inner scope makes the destructor run before the checks below, which therefore include
      // its put-back.
      DesktopAccessibility accessibility(setting);
      accessibility.keep_on(true);
      EXPECT_EQ(setting->flags(), kOn);
      accessibility.keep_on(true);  // settings applied again: no second write
    }                               // Quarn quits
    EXPECT_EQ(setting->flags(), c.found);
    EXPECT_EQ(setting->writes(), c.writes);
  }
}

TEST(DesktopAccessibility, ReadingSwitchedOffPutsItBackAndOnAgainSwitchesIt) {
  auto setting = std::make_shared<fake::FakeAccessibilitySetting>(kOff);
  CapturedLog log;
  DesktopAccessibility accessibility(setting);
  accessibility.keep_on(false);  // reading under the pointer off from the start
  EXPECT_TRUE(setting->writes().empty());
  accessibility.keep_on(true);
  accessibility.keep_on(false);
  EXPECT_EQ(setting->flags(), kOff);
  EXPECT_FALSE(accessibility.switched_on());
  accessibility.keep_on(true);
  EXPECT_TRUE(accessibility.switched_on());
  // The object is still alive here, so the put-back of its destructor is not in the list.
  EXPECT_EQ(setting->writes(), (std::vector<Flags>{kOn, kOff, kOn}));
  // It was switched on twice, but the message is expected once.
  EXPECT_EQ(count_containing(log.lines(), "desktop accessibility switched on"), 1u);
}

TEST(DesktopAccessibility, AFlagChangedByAnotherProgramMeanwhileIsLeftAlone) {
  auto setting = std::make_shared<fake::FakeAccessibilitySetting>(kOnlyEnabled);
  DesktopAccessibility accessibility(setting);
  accessibility.keep_on(true);
  // A plain put-back would write kOnlyEnabled and so turn enabled on again, against the other
  // program's change.
  setting->set(kOff);  // the desktop's own settings switched accessibility off
  accessibility.keep_on(false);
  EXPECT_EQ(setting->flags(), kOff);  // not switched back on by the put-back
}

TEST(DesktopAccessibility, FailuresAreLoggedAndChangeNothing) {
  CapturedLog log;
  auto unreadable = std::make_shared<fake::FakeAccessibilitySetting>(kOff);
  unreadable->fail_reads(true);
  // The temporary is destroyed at the end of this statement, so the empty list of writes covers
  // its destructor too.
  DesktopAccessibility(unreadable).keep_on(true);
  EXPECT_TRUE(unreadable->writes().empty());

  auto read_only = std::make_shared<fake::FakeAccessibilitySetting>(kOff);
  read_only->fail_writes(true);
  {
    DesktopAccessibility accessibility(read_only);
    accessibility.keep_on(true);
    EXPECT_FALSE(accessibility.switched_on());
  }
  EXPECT_EQ(read_only->flags(), kOff);
  EXPECT_EQ(count_containing(log.lines(), "desktop accessibility setting unreadable"), 1u);
  EXPECT_EQ(count_containing(log.lines(), "desktop accessibility not switched on"), 1u);
  // The longer phrase is needed because "not switched on" also contains "switched on".
  EXPECT_EQ(count_containing(log.lines(), "switched on, so that"), 0u);

  DesktopAccessibility without_setting(nullptr);  // a platform without one
  without_setting.keep_on(true);
  EXPECT_FALSE(without_setting.switched_on());
}

}  // namespace
}  // namespace quarn::input
