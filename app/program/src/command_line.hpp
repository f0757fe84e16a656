#pragma once
// What the command line asks before anything starts: the help and the
// version are answered at once, without a display, the data folder or the
// running instance, and so is an option the program does not know. Every
// other command line (no option, the modes, quarn:// links) starts the
// program.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::app {

inline constexpr int kExitUsage = 2;

// The options the program knows besides the help and the version.
inline constexpr std::string_view kModeOptions[] = {"--autostart", "--probe", "--smoke-test"};

// An answer given instead of starting: the text and where it goes.
struct CommandLineAnswer {
  std::string text;  // ends with a newline
  bool to_error_output = false;
  int exit_code = 0;
  bool operator==(const CommandLineAnswer&) const = default;
};

// `args` with the program path first. Absent: the program starts. An
// argument that starts with "-" (except "-" alone, and anything after "--")
// and is no known option is refused with exit code 2, before the help and
// the version are answered.
std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string>& args);

// The text of `quarn --help`.
std::string help_text();

}  // namespace quarn::app
