#include "command_line.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "quarn/shell/config.hpp"

namespace quarn::app {

namespace {

bool is_known(std::string_view option) {
  return option == "-h" || option == "--help" || option == "--version" ||
         std::ranges::find(kModeOptions, option) != std::end(kModeOptions);
}

}  // namespace

std::string help_text() {
  const auto& facts = shell::kAppFacts;
  return fmt::format(
      "Usage: {0} [OPTION] [quarn://LINK]\n"
      "\n"
      "{1} is a reading assistant that lives in the tray: point at a word in any\n"
      "application and tap Ctrl, and a small panel shows what the word means in\n"
      "its sentence. The tray icon's menu opens the notebook and the settings.\n"
      "\n"
      "Options:\n"
      "  --autostart    start in the tray without the welcome window (the\n"
      "                 launch-at-login entry starts {1} so)\n"
      "  --probe        print, line by line, what a tap of Ctrl over text reads, in\n"
      "                 this terminal and in probe.log; no tray, no panel\n"
      "  --smoke-test   start fully, check the pages, a read and a panel lookup,\n"
      "                 write smoke.log and exit 0 when all passed, else 1\n"
      "  -h, --help     show this help and exit\n"
      "  --version      show the version and exit\n"
      "\n"
      "A quarn:// link (the sign-in callback the browser opens) is handed to {1}.\n"
      "Started while {1} runs, {0} hands its command line to the running one\n"
      "and ends.\n"
      "\n"
      "The notebook, the settings and the logs live in\n"
      "$XDG_DATA_HOME/{2}/ (usually ~/.local/share/{2}/).\n",
      facts.package_name, facts.product_name, facts.identifier);
}

std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string>& args) {
  bool help = false;
  bool version = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg.front() != '-') continue;
    if (!is_known(arg)) {
      return CommandLineAnswer{
          fmt::format("{0}: unknown option '{1}'\nTry '{0} --help' for the options.\n",
                      shell::kAppFacts.package_name, arg),
          true, kExitUsage};
    }
    help = help || arg == "-h" || arg == "--help";
    version = version || arg == "--version";
  }
  if (help) return CommandLineAnswer{help_text(), false, 0};
  if (version) {
    return CommandLineAnswer{
        fmt::format("{} {}\n", shell::kAppFacts.product_name, shell::kAppFacts.version), false, 0};
  }
  return std::nullopt;
}

}  // namespace quarn::app
