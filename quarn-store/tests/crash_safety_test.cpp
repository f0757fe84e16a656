// A writer process killed with SIGKILL at arbitrary moments never leaves a
// damaged file, and never loses a write that had reported success.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "quarn/base/testing/temp_dir.hpp"
#include "quarn/store/history.hpp"
#include "quarn/store/settings.hpp"
#include "store_impl.hpp"
#include "support/results.hpp"

namespace quarn::store {
namespace {

constexpr int kRounds = 12;

// The child: records lookups and saves settings without end, and reports
// each write on `report` only after the store said it succeeded.
[[noreturn]] void write_forever(const std::string& path, int report, int round) {
  auto opened = Store::open(path);
  if (!opened) _exit(2);
  Store& store = **opened;
  for (int n = 0;; ++n) {
    const std::string text = "r" + std::to_string(round) + "-" + std::to_string(n);
    // Two minutes apart, so that no recording reuses an earlier row.
    const std::int64_t now = (static_cast<std::int64_t>(round) * 1'000'000 + n) * 120'000;
    if (!History(store).record(testing::word_result(text), CaptureMethod::Uia, {}, now)) _exit(3);
    const std::string recorded = "H " + text + "\n";
    if (write(report, recorded.data(), recorded.size()) < 0) _exit(4);

    core::Settings settings = core::Settings::defaults();
    settings.answer_language = text;
    settings.paused_until = n;
    if (!SettingsTable(store).save_settings(settings)) _exit(5);
    const std::string saved = "S " + std::to_string(n) + "\n";
    if (write(report, saved.data(), saved.size()) < 0) _exit(6);
  }
}

// When a round's pause starts: at the start of the writer, so that a kill
// can land while it opens the file, or at its first reported write, so that
// kills land among the writes however slow the machine is.
enum class PauseFrom { Start, FirstWrite };

// Reads what the child reported until the pause is over, then kills it and
// reads the rest.
std::string run_and_kill(pid_t child, int report, std::chrono::milliseconds pause, PauseFrom from) {
  using Clock = std::chrono::steady_clock;
  std::string reported;
  char buffer[4096];
  // A writer that reports nothing for this long is stuck.
  Clock::time_point deadline =
      Clock::now() + (from == PauseFrom::Start ? pause : std::chrono::seconds(60));
  while (Clock::now() < deadline) {
    pollfd waiting{report, POLLIN, 0};
    if (poll(&waiting, 1, 5) > 0) {
      const ssize_t got = read(report, buffer, sizeof buffer);
      if (got <= 0) break;
      if (from == PauseFrom::FirstWrite && reported.empty()) deadline = Clock::now() + pause;
      reported.append(buffer, static_cast<std::size_t>(got));
    }
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with status " << status;
  for (ssize_t got; (got = read(report, buffer, sizeof buffer)) > 0;) {
    reported.append(buffer, static_cast<std::size_t>(got));
  }
  return reported;
}

TEST(CrashSafetyTest, KilledWriterLeavesAnIntactFileWithEveryReportedWrite) {
  quarn::testing::TempDir dir;
  const std::string path = dir.file("quarn.db");
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> pause_ms(20, 200);
  std::set<std::string> recorded;

  for (int round = 0; round < kRounds; ++round) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe_ends[0]);
      write_forever(path, pipe_ends[1], round);
    }
    close(pipe_ends[1]);
    const std::string reported =
        run_and_kill(child, pipe_ends[0], std::chrono::milliseconds(pause_ms(random)),
                     round % 2 == 0 ? PauseFrom::Start : PauseFrom::FirstWrite);
    close(pipe_ends[0]);

    std::optional<long> last_saved;
    std::istringstream lines(reported);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("H ")) recorded.insert(line.substr(2));
      if (line.starts_with("S ")) last_saved = std::stol(line.substr(2));
    }

    auto store = Store::open(path);
    ASSERT_TRUE(store.has_value()) << "round " << round << ": " << store.error().display();
    (*store)->impl().with_connection([&](sqlite::Connection& connection) {
      auto check = connection.prepare("PRAGMA integrity_check");
      ASSERT_TRUE(check->step().value());
      EXPECT_EQ(check->text(0).value(), "ok") << "round " << round;

      auto select = connection.prepare("SELECT text FROM history");
      std::set<std::string> stored;
      while (select->step().value()) stored.insert(select->text(0).value());
      for (const std::string& text : recorded) {
        EXPECT_TRUE(stored.contains(text)) << "round " << round << " lost " << text;
      }
    });
    auto settings = SettingsTable(**store).load_settings();
    ASSERT_TRUE(settings.has_value());
    if (last_saved && settings->answer_language.starts_with("r" + std::to_string(round) + "-")) {
      // The save after the last report may have committed as well.
      EXPECT_GE(settings->paused_until.value_or(-1), *last_saved) << "round " << round;
    } else if (last_saved) {
      ADD_FAILURE() << "round " << round << ": the reported save is missing";
    }
  }
  EXPECT_FALSE(recorded.empty()) << "the writer never got to write";
}

}  // namespace
}  // namespace quarn::store
