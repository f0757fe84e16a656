#include "desktop.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "quarn/base/atomic_file.hpp"
#include "quarn/base/utf8.hpp"

extern char** environ;

namespace quarn::media::linux_ {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaced as a whole, so that a reader never sees half a file.
Result<void, SystemError> write_file(const fs::path& path, std::string_view text) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) {
    return fail(SystemError(os_failure(
        fmt::format("cannot create {}: {}", path.parent_path().string(), error.message()))));
  }
  auto cannot_write = [&](const BaseError& cause) {
    return fail(SystemError(
        os_failure(fmt::format("cannot write {}: {}", path.string(), cause.display()))));
  };
  Result<AtomicFile, BaseError> file = AtomicFile::create(path);
  if (!file) return cannot_write(file.error());
  if (auto written = file->write(text); !written) return cannot_write(written.error());
  if (auto committed = file->commit(); !committed) return cannot_write(committed.error());
  return {};
}

// What a desktop entry holds, read with GLib's key-file reader.
struct Entry {
  std::optional<std::string> exec;
  bool hidden = false;
  bool autostart_disabled = false;
};

std::optional<Entry> read_entry(const fs::path& path) {
  GKeyFile* file = g_key_file_new();
  Entry entry;
  const bool loaded = g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr);
  if (loaded) {
    if (gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr)) {
      entry.exec = exec;
      g_free(exec);
    }
    entry.hidden = g_key_file_get_boolean(file, "Desktop Entry", "Hidden", nullptr);
    GError* error = nullptr;
    const gboolean enabled =
        g_key_file_get_boolean(file, "Desktop Entry", "X-GNOME-Autostart-enabled", &error);
    entry.autostart_disabled = error == nullptr && !enabled;
    if (error) g_error_free(error);
  }
  g_key_file_free(file);
  if (!loaded) return std::nullopt;
  return entry;
}

// Runs a program with an argument vector and the XDG folders set, waits for
// it (at most a few seconds) and gives its exit status and output.
struct Finished {
  int status = -1;
  std::string output;
};

Result<Finished, SystemError> run(const std::vector<std::string>& argv, const XdgPaths& paths) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    std::string_view entry(*variable);
    if (entry.starts_with("XDG_CONFIG_HOME=") || entry.starts_with("XDG_DATA_HOME=")) continue;
    environment.emplace_back(entry);
  }
  environment.push_back("XDG_CONFIG_HOME=" + paths.config_home.string());
  environment.push_back("XDG_DATA_HOME=" + paths.data_home.string());
  std::vector<char*> envp, args;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> owned(argv);
  for (auto& arg : owned) args.push_back(arg.data());
  args.push_back(nullptr);

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    return fail(SystemError(os_failure(fmt::format("pipe: {}", std::strerror(errno)))));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return fail(
        SystemError(os_failure(fmt::format("cannot run {}: {}", argv[0], std::strerror(spawned)))));
  }
  Finished finished;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buffer[4096];
  bool timed_out = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd ready{pipe_fds[0], POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    finished.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_fds[0]);
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) {
    return fail(SystemError(os_failure(fmt::format("{} did not finish in time", argv[0]))));
  }
  finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return finished;
}

std::optional<std::uint32_t> portal_colour_scheme() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') return std::nullopt;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 250, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  std::optional<std::uint32_t> scheme;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // Older portals wrap the value in one more variant.
  while (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    scheme = g_variant_get_uint32(value);
  }
  if (value != nullptr) g_variant_unref(value);
  g_variant_unref(reply);
  return scheme;
}

// An entry's program by its full path that is no longer there to run (a
// program named without a path is looked for on the PATH, and counts as
// there).
bool program_is_gone(const std::string& program) {
  return program.starts_with('/') && access(program.c_str(), X_OK) != 0;
}

bool ends_with_dark(std::string_view name) {
  const std::string lower = text::ascii_lowercase(text::trim(name));
  return lower.ends_with("-dark") || lower.ends_with(":dark");
}

class XdgDesktop final : public DesktopIntegration {
 public:
  explicit XdgDesktop(XdgPaths paths) : paths_(std::move(paths)) {}

  Result<void, SystemError> register_url_scheme(std::string_view executable) override {
    if (!text::is_valid_utf8(executable)) return fail(SystemError(SystemError::NotUnicodePath{}));
    const std::string exec = desktop_string(desktop_exec_argument(executable) + " %u");
    // TryExec: once the program is gone the desktop no longer offers it.
    const std::string entry = fmt::format(
        "[Desktop Entry]\nType=Application\nName=Quarn\nExec={}\nTryExec={}\nMimeType={};\n"
        "NoDisplay=true\nTerminal=false\n",
        exec, desktop_string(executable), kSchemeMimeType);
    if (auto written = write_file(scheme_entry(), entry); !written) return written;
    auto registered =
        run({"xdg-mime", "default", std::string(kDesktopFileName), std::string(kSchemeMimeType)},
            paths_);
    if (!registered) return fail(registered.error());
    if (registered->status != 0) {
      return fail(SystemError(os_failure(
          fmt::format("xdg-mime could not make Quarn the quarn:// handler (exit status {})",
                      registered->status))));
    }
    return {};
  }

  bool url_scheme_registered(std::string_view executable) override {
    auto entry = read_entry(scheme_entry());
    if (!entry || !entry->exec) return false;
    auto program = desktop_exec_program(*entry->exec);
    if (!program || *program != executable) return false;
    auto handler = run({"xdg-mime", "query", "default", std::string(kSchemeMimeType)}, paths_);
    return handler && handler->status == 0 && text::trim(handler->output) == kDesktopFileName;
  }

  Result<void, SystemError> set_autostart(bool enabled, std::string_view executable,
                                          AutostartApproval approval) override {
    const fs::path path = autostart_entry_path();
    if (!enabled) {
      std::error_code error;
      fs::remove(path, error);
      if (error) {
        return fail(SystemError(
            os_failure(fmt::format("cannot remove {}: {}", path.string(), error.message()))));
      }
      return {};
    }
    if (!text::is_valid_utf8(executable)) return fail(SystemError(SystemError::NotUnicodePath{}));
    // The user's own "off" (set by the desktop's startup-applications tool)
    // survives re-applying the setting; only turning it on again clears it.
    std::string user_off;
    if (approval == AutostartApproval::Keep) {
      if (auto existing = read_entry(path)) {
        if (existing->hidden) user_off += "Hidden=true\n";
        if (existing->autostart_disabled) user_off += "X-GNOME-Autostart-enabled=false\n";
      }
    }
    const std::string exec = desktop_string(desktop_exec_argument(executable) + " --autostart");
    // TryExec: a session skips the entry once the program is gone.
    return write_file(path, fmt::format("[Desktop Entry]\nType=Application\nName=Quarn\nExec={}\n"
                                        "TryExec={}\nTerminal=false\n{}",
                                        exec, desktop_string(executable), user_off));
  }

  AutostartEntry autostart_entry(std::string_view executable) override {
    auto entry = read_entry(autostart_entry_path());
    if (!entry) return AutostartEntry::absent;
    auto program = entry->exec ? desktop_exec_program(*entry->exec) : std::nullopt;
    if (program && *program == executable) return AutostartEntry::this_program;
    return program && program_is_gone(*program) ? AutostartEntry::missing_program
                                                : AutostartEntry::another_program;
  }

  // These desktops have no transparency setting: it counts as on.
  ThemePreferences theme_preferences() override {
    const char* gtk_theme = std::getenv("GTK_THEME");
    const auto settings = read_file(paths_.config_home / "gtk-3.0" / "settings.ini");
    ThemePreferences preferences;
    preferences.light_theme =
        light_theme_from(portal_colour_scheme(),
                         gtk_theme ? std::optional<std::string_view>(gtk_theme) : std::nullopt,
                         settings ? std::optional<std::string_view>(*settings) : std::nullopt);
    return preferences;
  }

 private:
  fs::path scheme_entry() const { return paths_.data_home / "applications" / kDesktopFileName; }
  fs::path autostart_entry_path() const {
    return paths_.config_home / "autostart" / kDesktopFileName;
  }

  XdgPaths paths_;
};

// The path of a program as the PATH search finds it; the search runs here
// because after the fork only async-signal-safe calls are allowed.
std::optional<std::string> find_program(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    const std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

class XdgOpenLauncher final : public UrlLauncher {
 public:
  explicit XdgOpenLauncher(std::string program) : program_(std::move(program)) {}

  Result<void, SystemError> launch(std::string_view address) override {
    if (address == kOcrLanguagesSettingsPage) {
      return fail(SystemError(
          OsError(os_codes::kNotImplemented,
                  "this system has no settings page for text-recognition languages; they come as "
                  "tesseract-ocr-<language> packages")));
    }
    const auto path = find_program(program_);
    if (!path) {
      return fail(SystemError(os_failure(fmt::format("{} is not installed", program_))));
    }
    std::string argument(address);
    char* argv[] = {const_cast<char*>(path->c_str()), argument.data(), nullptr};
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
      return fail(SystemError(os_failure(fmt::format("pipe: {}", std::strerror(errno)))));
    }
    // Fork twice so that the handler belongs to no one here and leaves no
    // child to reap; the grandchild reports a failed exec through the pipe,
    // which closes by itself on a successful one.
    const pid_t child = fork();
    if (child < 0) {
      const int error = errno;
      close(report[0]);
      close(report[1]);
      return fail(SystemError(os_failure(fmt::format("fork: {}", std::strerror(error)))));
    }
    if (child == 0) {
      close(report[0]);
      setsid();
      const pid_t grandchild = fork();
      if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
      }
      execve(argv[0], argv, environ);
      const int error = errno;
      [[maybe_unused]] ssize_t ignored = write(report[1], &error, sizeof error);
      _exit(127);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int exec_error = 0;
    ssize_t got;
    while ((got = read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
      return fail(SystemError(
          os_failure(fmt::format("cannot run {}: {}", program_, std::strerror(exec_error)))));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return fail(SystemError(os_failure(fmt::format("cannot start {}", program_))));
    }
    return {};
  }

 private:
  std::string program_;
};

}  // namespace

XdgPaths XdgPaths::from_environment() {
  const char* home = std::getenv("HOME");
  const fs::path base = home && *home ? fs::path(home) : fs::temp_directory_path();
  auto folder = [](const char* variable, fs::path fallback) {
    const char* value = std::getenv(variable);
    // Relative values are invalid for XDG base directories and are ignored.
    if (value && *value == '/') return fs::path(value);
    return fallback;
  };
  return {folder("XDG_CONFIG_HOME", base / ".config"),
          folder("XDG_DATA_HOME", base / ".local" / "share")};
}

std::string desktop_exec_argument(std::string_view argument) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string out;
  const bool quote =
      argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  if (quote) out.push_back('"');
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
    out.push_back(c);
    if (c == '%') out.push_back('%');
  }
  if (quote) out.push_back('"');
  return out;
}

std::string desktop_string(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
  return out;
}

std::optional<std::string> desktop_exec_program(std::string_view exec) {
  std::string_view rest = exec;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  std::string program;
  if (!rest.empty() && rest.front() == '"') {
    std::size_t i = 1;
    for (; i < rest.size() && rest[i] != '"'; ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
      program.push_back(rest[i]);
    }
    if (i >= rest.size()) return std::nullopt;  // no closing quote
  } else {
    program = std::string(rest.substr(0, rest.find(' ')));
  }
  std::string unescaped;
  for (std::size_t i = 0; i < program.size(); ++i) {
    unescaped.push_back(program[i]);
    if (program[i] == '%' && i + 1 < program.size() && program[i + 1] == '%') ++i;
  }
  if (unescaped.empty()) return std::nullopt;
  return unescaped;
}

bool light_theme_from(std::optional<std::uint32_t> portal_scheme,
                      std::optional<std::string_view> gtk_theme_variable,
                      std::optional<std::string_view> gtk_settings) {
  if (portal_scheme == 1u) return false;
  if (portal_scheme == 2u) return true;
  if (gtk_theme_variable && !text::is_blank(*gtk_theme_variable)) {
    return !ends_with_dark(*gtk_theme_variable);
  }
  if (!gtk_settings) return true;
  GKeyFile* file = g_key_file_new();
  bool light = true;
  if (g_key_file_load_from_data(file, gtk_settings->data(), gtk_settings->size(), G_KEY_FILE_NONE,
                                nullptr)) {
    GError* error = nullptr;
    const gboolean dark =
        g_key_file_get_boolean(file, "Settings", "gtk-application-prefer-dark-theme", &error);
    if (error) g_error_free(error);
    if (dark) light = false;
    if (gchar* theme = g_key_file_get_string(file, "Settings", "gtk-theme-name", nullptr)) {
      if (ends_with_dark(theme)) light = false;
      g_free(theme);
    }
  }
  g_key_file_free(file);
  return light;
}

std::shared_ptr<DesktopIntegration> xdg_desktop(XdgPaths paths) {
  return std::make_shared<XdgDesktop>(std::move(paths));
}

std::shared_ptr<UrlLauncher> xdg_open_launcher(std::string program) {
  return std::make_shared<XdgOpenLauncher>(std::move(program));
}

}  // namespace quarn::media::linux_
