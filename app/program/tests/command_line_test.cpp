// The command line answered before anything starts: the help, the version
// and unknown options, and the command lines that start the program.

#include "command_line.hpp"

#include <gtest/gtest.h>

#include "quarn/app/program/entry.hpp"
#include "quarn/base/testing/temp_dir.hpp"

namespace quarn::app {
namespace {

std::vector<std::string> line(std::initializer_list<std::string> args) {
  std::vector<std::string> all{"/usr/bin/quarn"};
  all.insert(all.end(), args);
  return all;
}

TEST(CommandLine, StartsTheProgramForModesLinksAndPlainArguments) {
  const std::vector<std::vector<std::string>> starting = {
      line({}),
      line({"--autostart"}),
      line({"--smoke-test"}),
      line({"--probe"}),
      line({"quarn://auth?grant=abc&state=xyz"}),
      line({"-"}),                      // not an option
      line({"--", "--not-an-option"}),  // after "--" nothing is an option
      {"--help"},                       // the program path is no option
  };
  for (const auto& args : starting) {
    EXPECT_EQ(answer_command_line(args), std::nullopt) << args.back();
  }
}

TEST(CommandLine, AnswersHelpAndVersionOnStandardOutput) {
  for (const auto& args : {line({"--help"}), line({"-h"}), line({"--autostart", "--help"})}) {
    auto answer = answer_command_line(args);
    ASSERT_TRUE(answer) << args.back();
    EXPECT_EQ(answer->exit_code, 0);
    EXPECT_FALSE(answer->to_error_output);
    EXPECT_EQ(answer->text, help_text());
  }
  // Every option is explained.
  for (std::string_view option :
       {"--autostart", "--probe", "--smoke-test", "--help", "--version"}) {
    EXPECT_NE(help_text().find(option), std::string::npos) << option;
  }
  EXPECT_EQ(answer_command_line(line({"--version"})),
            (CommandLineAnswer{"Quarn 0.1.0\n", false, 0}));
}

TEST(CommandLine, RefusesAnUnknownOptionOnStandardErrorWithExitCodeTwo) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {line({"--bogus"}), "--bogus"},
      {line({"-x"}), "-x"},
      {line({"--Help"}), "--Help"},
      {line({"--autostart=yes"}), "--autostart=yes"},
      // Refused before the help is shown, and before a link is handed on.
      {line({"--help", "--bogus"}), "--bogus"},
      {line({"quarn://auth?grant=abc", "--verbose"}), "--verbose"},
  };
  for (const auto& [args, option] : refused) {
    auto answer = answer_command_line(args);
    ASSERT_TRUE(answer) << option;
    EXPECT_EQ(answer->exit_code, kExitUsage);
    EXPECT_TRUE(answer->to_error_output);
    EXPECT_EQ(answer->text,
              "quarn: unknown option '" + option + "'\nTry 'quarn --help' for the options.\n");
  }
}

// Answered without building anything: no log folder is created in the data
// folder and no shell is made.
TEST(CommandLine, TheEntryAnswersWithoutTheDataFolderOrTheShell) {
  quarn::testing::TempDir data;
  for (const auto& [args, code] : std::vector<std::pair<std::vector<std::string>, int>>{
           {line({"--version"}), 0}, {line({"--help"}), 0}, {line({"--bogus"}), kExitUsage}}) {
    EntryOptions options;
    const std::string home = data.path().string();
    options.launch = Launch{args, "/", [home](std::string_view name) -> std::optional<std::string> {
                              if (name == "XDG_DATA_HOME") return home;
                              return std::nullopt;
                            }};
    bool built = false;
    options.build_context = [&built] {
      built = true;
      return shell::AppContext{};
    };
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_program(std::move(options)), code) << args.back();
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(built);
    EXPECT_TRUE(std::filesystem::is_empty(data.path())) << args.back();
  }
}

}  // namespace
}  // namespace quarn::app
