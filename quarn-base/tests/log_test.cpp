#include "quarn/base/log.hpp"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quarn::log {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const system_clock::time_point kFixedTime = sys_days{2026y / 3 / 1} + 9h + 30min + 250us;
system_clock::time_point fixed_time() {
  return kFixedTime;
}

TEST(LogLine, HasTimestampLevelColumnMessageAndFields) {
  Capture capture(fixed_time);
  info("acquired");
  warn("notebook sync failed",
       {{"error", "Couldn't reach example.org: refused"}, {"retry_in", 10s}});
  error("screen translation failed", {{"error", Value("Network(\"timed out\")")}});
  info("", {{"chars", 5}});
  EXPECT_THAT(capture.lines(),
              ElementsAre("2026-03-01T09:30:00.000250Z  INFO acquired",
                          "2026-03-01T09:30:00.000250Z  WARN notebook sync failed "
                          "error=Couldn't reach example.org: refused retry_in=10s",
                          "2026-03-01T09:30:00.000250Z ERROR screen translation failed "
                          "error=Network(\"timed out\")",
                          "2026-03-01T09:30:00.000250Z  INFO chars=5"));
  // Each line ends in a single line feed, never a carriage return.
  EXPECT_EQ(capture.text().back(), '\n');
  EXPECT_EQ(capture.text().find('\r'), std::string::npos);
}

TEST(LogLine, DropsTraceAndDebugEvents) {
  EXPECT_EQ(threshold(), Level::Info);
  EXPECT_TRUE(!enabled(Level::Trace) && !enabled(Level::Debug));
  EXPECT_TRUE(enabled(Level::Info) && enabled(Level::Warn) && enabled(Level::Error));
  Capture capture(fixed_time);
  trace("trace line");
  debug("notebook sync: pulled", {{"stats", 3}});
  event(Level::Debug, "debug line");
  installed()->write(Level::Trace, "written straight to the sink");
  EXPECT_THAT(capture.lines(), IsEmpty());
  event(Level::Warn, "kept");
  EXPECT_THAT(capture.lines(), ElementsAre("2026-03-01T09:30:00.000250Z  WARN kept"));
}

// Puts the process-wide threshold back when a test ends.
class ThresholdKept {
 public:
  ThresholdKept() : saved_(threshold()) {}
  ~ThresholdKept() { set_threshold(saved_); }
  ThresholdKept(const ThresholdKept&) = delete;
  ThresholdKept& operator=(const ThresholdKept&) = delete;

 private:
  Level saved_;
};

TEST(LogLevel, ParsesTheFiveLevelWordsInAnyCase) {
  const std::vector<std::pair<std::string_view, std::optional<Level>>> cases = {
      {"trace", Level::Trace},
      {"debug", Level::Debug},
      {"info", Level::Info},
      {"warn", Level::Warn},
      {"error", Level::Error},
      {"DEBUG", Level::Debug},
      {"Trace", Level::Trace},
      {"wArN", Level::Warn},
      {"", std::nullopt},
      {"warning", std::nullopt},
      {"verbose", std::nullopt},
      {"deb", std::nullopt},
      {" debug", std::nullopt},
      {"debug\n", std::nullopt},
      {"\xC4\xB0nfo", std::nullopt},  // a capital dotted I is no ASCII letter
      {std::string_view("info\0", 5), std::nullopt},
  };
  for (const auto& [word, level] : cases) EXPECT_EQ(parse_level(word), level) << word;
  for (Level level : {Level::Trace, Level::Debug, Level::Info, Level::Warn, Level::Error}) {
    EXPECT_EQ(parse_level(level_name(level)), level);
  }
}

TEST(LogLevel, WritesExactlyTheEventsAtOrAboveTheThreshold) {
  ThresholdKept kept;
  const std::vector<Level> levels = {Level::Trace, Level::Debug, Level::Info, Level::Warn,
                                     Level::Error};
  for (Level chosen : levels) {
    set_threshold(chosen);
    Capture capture(fixed_time);
    for (Level level : levels) {
      event(level, level_name(level));
      // The sink itself drops what the threshold leaves out too.
      installed()->write(level, "sink");
    }
    std::vector<std::string> expected;
    for (Level level : levels) {
      EXPECT_EQ(enabled(level), level >= chosen) << level_name(chosen);
      if (level < chosen) continue;
      const std::string start = "2026-03-01T09:30:00.000250Z " + std::string(level_column(level));
      expected.push_back(start + " " + std::string(level_name(level)));
      expected.push_back(start + " sink");
    }
    EXPECT_EQ(capture.lines(), expected) << level_name(chosen);
  }
}

TEST(LogLevel, SettingFromTheEnvironmentSaysWhatItDid) {
  struct Case {
    std::optional<std::string_view> value;
    Level in_force;
    std::vector<std::string> lines;
  };
  const std::string at = "2026-03-01T09:30:00.000250Z ";
  const std::vector<Case> cases = {
      {std::nullopt, Level::Info, {}},
      {"", Level::Info, {}},
      {"info", Level::Info, {}},
      {"INFO", Level::Info, {}},
      {"debug", Level::Debug, {at + " INFO log level from QUARN_LOG level=debug"}},
      {"Trace", Level::Trace, {at + " INFO log level from QUARN_LOG level=trace"}},
      // The line is written before the threshold rises above INFO.
      {"warn", Level::Warn, {at + " INFO log level from QUARN_LOG level=warn"}},
      {"ERROR", Level::Error, {at + " INFO log level from QUARN_LOG level=error"}},
      {"verbose",
       Level::Info,
       {at + " WARN QUARN_LOG ignored: not trace, debug, info, warn or error value=\"verbose\""}},
      {"de\nbug \"x\"",
       Level::Info,
       {at + " WARN QUARN_LOG ignored: not trace, debug, info, warn or error "
             "value=\"de\\nbug \\\"x\\\"\""}},
  };
  for (const Case& test : cases) {
    ThresholdKept kept;
    Capture capture(fixed_time);
    apply_level_setting(test.value);
    EXPECT_EQ(threshold(), test.in_force) << test.value.value_or("(unset)");
    EXPECT_EQ(capture.lines(), test.lines) << test.value.value_or("(unset)");
  }
}

TEST(LogLevel, DebugEventsAreWrittenOnceQuarnLogAsksForThem) {
  ThresholdKept kept;
  Capture capture(fixed_time);
  debug("before", {{"n", 1}});
  apply_level_setting("debug");
  debug("after", {{"n", 2}});
  trace("still dropped");
  EXPECT_THAT(capture.lines(),
              ElementsAre("2026-03-01T09:30:00.000250Z  INFO log level from QUARN_LOG level=debug",
                          "2026-03-01T09:30:00.000250Z DEBUG after n=2"));
}

TEST(LogLine, LevelColumnIsFiveCharactersRightAligned) {
  const std::vector<std::pair<Level, std::string_view>> cases = {{Level::Trace, "TRACE"},
                                                                 {Level::Debug, "DEBUG"},
                                                                 {Level::Info, " INFO"},
                                                                 {Level::Warn, " WARN"},
                                                                 {Level::Error, "ERROR"}};
  for (const auto& [level, column] : cases) EXPECT_EQ(level_column(level), column);
}

TEST(Timestamp, IsUtcRfc3339WithSixDigitsOfMicroseconds) {
  const std::vector<std::pair<system_clock::time_point, std::string>> cases = {
      {system_clock::time_point{}, "1970-01-01T00:00:00.000000Z"},
      {sys_days{2024y / 2 / 29} + 23h + 59min + 59s + 999999us, "2024-02-29T23:59:59.999999Z"},
      {sys_days{2026y / 12 / 31} + 1us, "2026-12-31T00:00:00.000001Z"},
      // Finer than a microsecond is cut off, not rounded.
      {system_clock::time_point{} + duration_cast<system_clock::duration>(999ns),
       "1970-01-01T00:00:00.000000Z"},
      {system_clock::time_point{} - 1us, "1969-12-31T23:59:59.999999Z"},
      {sys_days{2100y / 3 / 1} - 1us, "2100-02-28T23:59:59.999999Z"},
  };
  for (const auto& [time, text] : cases) EXPECT_EQ(format_timestamp(time), text);
}

TEST(FieldValue, WritesEachKindInItsRecordedForm) {
  const std::vector<std::pair<Value, std::string>> cases = {
      {Value("display text"), "display text"},
      {Value(std::string("owned")), "owned"},
      {Value(std::string_view("")), ""},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(42), "42"},
      {Value(-7L), "-7"},
      {Value(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
      {Value(std::int64_t{9223372036854775807}), "9223372036854775807"},
      {Value(960.0), "960.0"},
      {Value(0.1), "0.1"},
      {Value(-2.5f), "-2.5"},
      {Value(std::nan("")), "NaN"},
      {Value(-HUGE_VAL), "-inf"},
      {Value(10s), "10s"},
      {Value(600s), "600s"},
      {Value(1500ms), "1.5s"},
      {Value(250ms), "0.25s"},
      {Value(1ns), "0.000000001s"},
      {Value(0s), "0s"},
      {Value(-2s), "-2s"},
      {Value(minutes(2)), "120s"},
      {quoted("sync_cursor"), "\"sync_cursor\""},
      {quoted("say \"hi\" \\ now"), "\"say \\\"hi\\\" \\\\ now\""},
      {quoted("a\nb\tc\r\x1b"), "\"a\\nb\\tc\\r\\u{1b}\""},
      {quoted(std::string_view("\0", 1)), "\"\\0\""},
      {quoted("日本"), "\"日本\""},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(value.text(), text);
}

TEST(FieldValue, QuotedListWritesEachLabelQuoted) {
  const std::vector<std::string> trace = {"uia", "say \"x\"", "a\\b"};
  EXPECT_EQ(quoted_list(trace).text(), R"(["uia", "say \"x\"", "a\\b"])");
  EXPECT_EQ(quoted_list(std::vector<std::string>{}).text(), "[]");
}

TEST(LogLine, ControlCharactersNeverBreakOrColourTheLine) {
  // Texts from outside (a service's error message, a window title) must not
  // forge a second line or carry terminal codes.
  Capture capture(fixed_time);
  warn("first\nline", {{"error", "bad\r\n2026-01-01T00:00:00.000000Z  INFO forged"},
                       {"title", "\x1b[31mred\x7f\xc2\x9b"}});
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "2026-03-01T09:30:00.000250Z  WARN first\\nline "
            "error=bad\\r\\n2026-01-01T00:00:00.000000Z  INFO forged "
            "title=\\u{1b}[31mred\\u{7f}\\u{9b}");
}

TEST(Spans, PrefixLinesFromTheOutermostInwardsWhileOpen) {
  Capture capture(fixed_time);
  {
    Span outer("sync");
    info("in outer");
    {
      Span inner("lookup", {{"id", 3}, {"kind", quoted("word")}});
      info("in both", {{"chars", 4}});
    }
    info("inner closed");
  }
  info("no span");
  EXPECT_THAT(capture.lines(),
              ElementsAre("2026-03-01T09:30:00.000250Z  INFO sync: in outer",
                          "2026-03-01T09:30:00.000250Z  INFO sync:lookup{id=3 kind=\"word\"}: "
                          "in both chars=4",
                          "2026-03-01T09:30:00.000250Z  INFO sync: inner closed",
                          "2026-03-01T09:30:00.000250Z  INFO no span"));
}

TEST(Spans, BelongToTheThreadThatOpenedThem) {
  Capture capture(fixed_time);
  Span span("main_only", {{"id", 1}});
  std::thread([] { info("from another thread"); }).join();
  info("from this thread");
  EXPECT_THAT(capture.lines(),
              ElementsAre("2026-03-01T09:30:00.000250Z  INFO from another thread",
                          "2026-03-01T09:30:00.000250Z  INFO main_only{id=1}: from this thread"));
}

TEST(Capture, PutsThePreviousSinkBack) {
  Capture outer(fixed_time);
  {
    Capture inner(fixed_time);
    info("to inner");
    EXPECT_EQ(inner.lines().size(), 1u);
  }
  info("to outer");
  EXPECT_THAT(outer.lines(), ElementsAre("2026-03-01T09:30:00.000250Z  INFO to outer"));
}

class FailingWriter final : public Writer {
 public:
  Result<void, BaseError> write(std::string_view) override { return fail(BaseError("disk full")); }
};

TEST(Sink, ReportsAFailedWriteOnStandardErrorAndGoesOn) {
  Sink sink(std::make_unique<FailingWriter>(), fixed_time);
  ::testing::internal::CaptureStderr();
  sink.write(Level::Error, "lost line");
  sink.write(Level::Info, "lost too");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "log write failed: disk full\nlog write failed: disk full\n");
}

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quarn-log-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;
};

TEST_F(LogFile, AppendsToWhatTheFileAlreadyHolds) {
  const auto path = dir_ / "quarn.log";
  std::ofstream(path) << "earlier run\n";
  auto writer = open_append_file(path);
  ASSERT_TRUE(writer.has_value()) << writer.error().display();
  Sink sink(std::move(*writer), fixed_time);
  sink.write(Level::Info, "started");
  EXPECT_EQ(read(path), "earlier run\n2026-03-01T09:30:00.000250Z  INFO started\n");
}

TEST_F(LogFile, OpeningInAMissingFolderFails) {
  const auto writer = open_append_file(dir_ / "missing" / "quarn.log");
  ASSERT_FALSE(writer.has_value());
  EXPECT_THAT(writer.error().display(), ::testing::HasSubstr("quarn.log"));
}

// Whether `text` has the shape 2026-03-01T09:30:00.000250Z.
bool is_timestamp(std::string_view text) {
  const std::string_view shape = "dddd-dd-ddTdd:dd:dd.ddddddZ";
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                                    : text[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

// (worker, index) of a line "<time>  INFO worker{n=W}: line i=I pad=<padding>".
std::optional<std::pair<int, int>> parse_worker_line(const std::string& line,
                                                     const std::string& padding) {
  if (line.size() < 27 || !is_timestamp(std::string_view(line).substr(0, 27))) return std::nullopt;
  int worker = -1;
  int index = -1;
  int consumed = 0;
  const std::string rest = line.substr(27);
  if (std::sscanf(rest.c_str(), "  INFO worker{n=%d}: line i=%d pad=%n", &worker, &index,
                  &consumed) != 2 ||
      consumed == 0) {
    return std::nullopt;
  }
  if (rest.substr(static_cast<std::size_t>(consumed)) != padding) return std::nullopt;
  return std::pair{worker, index};
}

TEST_F(LogFile, LinesOfManyThreadsNeverInterleave) {
  const auto path = dir_ / "quarn.log";
  auto writer = open_append_file(path);
  ASSERT_TRUE(writer.has_value());
  auto sink = std::make_shared<Sink>(std::move(*writer));
  Capture restore_afterwards;  // keeps the installed sink of other tests untouched
  install(sink);

  constexpr int kThreads = 8;
  constexpr int kLinesEach = 400;
  // Long fields make a torn write visible as a broken line.
  const std::string padding(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &padding] {
      Span span("worker", {{"n", t}});
      for (int i = 0; i < kLinesEach; ++i) info("line", {{"i", i}, {"pad", padding}});
    });
  }
  for (auto& thread : threads) thread.join();

  std::map<int, int> next_index;
  std::istringstream lines(read(path));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    const auto parsed = parse_worker_line(line, padding);
    ASSERT_TRUE(parsed.has_value()) << line.substr(0, 120);
    // Each thread's lines appear whole and in the order it wrote them.
    EXPECT_EQ(parsed->second, next_index[parsed->first]++);
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLinesEach);
}

}  // namespace
}  // namespace quarn::log
