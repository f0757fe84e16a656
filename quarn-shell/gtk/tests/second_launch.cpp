// A later launch: claims the single instance named argv[1] and hands the
// rest of its arguments to the running one. Exit code 0 when it handed them
// over, 3 when it found itself the first instance, 1 on failure.

#include <cstdio>
#include <string>
#include <vector>

#include "quarn/base/runtime.hpp"
#include "quarn/shell/gtk_shell.hpp"

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  quarn::Runtime runtime;
  quarn::shell::GtkShellOptions options;
  options.application_id = argv[1];
  auto shell = quarn::shell::GtkShell::create(runtime, std::move(options));
  if (!shell) {
    std::fprintf(stderr, "%s\n", shell.error().display().c_str());
    return 1;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  auto role = (*shell)->claim_single_instance(args, "/");
  if (!role) {
    std::fprintf(stderr, "%s\n", role.error().display().c_str());
    return 1;
  }
  return *role == quarn::shell::InstanceRole::secondary ? 0 : 3;
}
