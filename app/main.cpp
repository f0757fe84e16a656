// The program's entry point: the GTK shell and this system's parts.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "quarn/app/model/platform.hpp"
#include "quarn/app/program/entry.hpp"
#include "quarn/shell/embedded_ui.hpp"
#include "quarn/shell/gtk_shell.hpp"

#ifdef QUARN_LINUX_PLATFORM
#include "quarn/app/linux_platform.hpp"
#endif

int main(int argc, char** argv) {
  using namespace quarn;
  // The input platform reads other applications through AT-SPI, which is
  // not safe beside GTK's own accessibility bridge in the same process.
  setenv("NO_AT_BRIDGE", "1", 1);
  app::EntryOptions options;
  std::error_code error;
  options.launch =
      app::Launch{std::vector<std::string>(argv, argv + argc),
                  std::filesystem::current_path(error).string(), shell::process_environment()};
  options.parts = app::standard_parts();
#ifdef QUARN_LINUX_PLATFORM
  options.parts.start_platform = [](app::InputSender events) {
    return app::start_input_platform(std::move(events), app::linux_platform_backends());
  };
#endif
  options.runtime.worker_threads = 2;
  options.runtime.blocking_threads = 8;
  options.build_context = [] { return shell::build_app_context(); };
  options.make_shell =
      [](Runtime& runtime,
         shell::AppContext context) -> Result<std::unique_ptr<shell::Shell>, shell::ShellError> {
    auto created = shell::GtkShell::create(runtime, shell::GtkShellOptions{std::move(context)});
    if (!created) return fail(created.error());
    return std::unique_ptr<shell::Shell>(std::move(*created));
  };
  options.report_fatal = [](std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  };
  options.show_start_failure = [](const std::string& title, const std::string& headline,
                                  const std::string& body) {
    (void)shell::show_error_window(title, headline, body);
  };
  auto start_platform = options.parts.start_platform;
  options.run_probe = [start_platform](const std::filesystem::path& log_dir) {
    app::run_console_probe(log_dir, start_platform);
  };
  return app::run_program(std::move(options));
}
