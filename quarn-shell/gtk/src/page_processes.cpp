// The pages' web processes: a page whose process ended is loaded again
// (within the bound page_recovery.hpp sets), a page that fails to load is
// logged, and so is the end of the pages' network process, which the web
// engine reports to no one: it is watched here through a process file
// descriptor, without reaping it (the web engine does that).
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib-unix.h>

#include <chrono>
#include <fstream>
#include <optional>

#include "gtk_shell_impl.hpp"

namespace quarn::shell {
namespace {

detail::PageProcessEnd end_of(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return detail::PageProcessEnd::exceeded_memory_limit;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return detail::PageProcessEnd::ended_by_program;
    case WEBKIT_WEB_PROCESS_CRASHED:
      break;
  }
  return detail::PageProcessEnd::crashed;
}

detail::PageRecovery::Time now() {
  return std::chrono::steady_clock::now();
}

// A line of /proc/<pid>/stat gives the parent after the command's closing
// parenthesis: "<pid> (<comm>) <state> <ppid> ...".
std::optional<pid_t> parent_of(const std::filesystem::path& stat_file) {
  std::ifstream file(stat_file);
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  auto closing = line.rfind(')');
  if (closing == std::string::npos) return std::nullopt;
  char state = 0;
  long parent = 0;
  if (std::sscanf(line.c_str() + closing + 1, " %c %ld", &state, &parent) != 2) {
    return std::nullopt;
  }
  return static_cast<pid_t>(parent);
}

// The web engine's network process among this process's children.
std::optional<pid_t> find_network_process() {
  std::error_code error;
  const pid_t self = ::getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    // The kernel keeps the first 15 bytes of "WebKitNetworkProcess".
    if (!std::getline(comm, command) || !command.starts_with("WebKitNetworkPr")) continue;
    if (parent_of(entry.path() / "stat") == self) return static_cast<pid_t>(std::stoi(name));
  }
  return std::nullopt;
}

// "signal 9", "exit status 1": how an ended child ended, read without
// reaping it.
std::string how_it_ended(int pidfd) {
  siginfo_t info{};
  if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info,
               WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid == 0) {
    return "unknown";  // the web engine reaped it first
  }
  if (info.si_code == CLD_EXITED) return "exit status " + std::to_string(info.si_status);
  return "signal " + std::to_string(info.si_status);
}

}  // namespace

void GtkShell::Impl::on_web_process_terminated(WebKitWebView*,
                                               WebKitWebProcessTerminationReason reason,
                                               gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  Impl* self = record->shell;
  // The page's listeners and its unanswered commands went with it.
  ++record->page_generation;
  self->router.forget_page(record->label);
  if (self->shutting_down) return;
  if (self->recovery.process_ended(record->label, end_of(reason), now())) {
    self->load_page_again(record->label);
  }
}

gboolean GtkShell::Impl::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* address,
                                        GError* error, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  // A load given up for another one, or stopped by the navigation rule
  // (which logs that itself), is no failure of the page.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;
  }
  detail::log_load_failure(record->label, address ? address : "",
                           error ? error->message : "unknown");
  return FALSE;
}

std::string GtkShell::Impl::page_address(const WindowRecord& record) {
  return std::string(kPageOrigin) + record.options.page;
}

// Deferred, so that the web engine has finished with the ended process
// before the view asks for a new one.
void GtkShell::Impl::load_page_again(const std::string& label) {
  post_guarded([this, label] {
    WindowRecord* record = find(label);
    if (!record || record->destroyed) return;
    webkit_web_view_load_uri(record->view, page_address(*record).c_str());
  });
}

void GtkShell::Impl::page_window_shown(WindowRecord& record) {
  if (recovery.window_shown(record.label, now())) load_page_again(record.label);
}

void GtkShell::Impl::watch_network_process() {
  if (network_watch != 0 || shutting_down) return;
  const std::optional<pid_t> pid = find_network_process();
  if (!pid) return;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
  if (pidfd < 0) return;
  network_pidfd = pidfd;
  network_watch = g_unix_fd_add(pidfd, G_IO_IN, &Impl::on_network_process_end, this);
}

gboolean GtkShell::Impl::on_network_process_end(gint pidfd, GIOCondition, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  detail::log_network_process_end(how_it_ended(pidfd));
  ::close(pidfd);
  self->network_pidfd = -1;
  self->network_watch = 0;
  // The next one starts when a page needs it; it is looked for as pages load.
  return G_SOURCE_REMOVE;
}

void GtkShell::Impl::stop_watching_network_process() {
  if (network_watch != 0) g_source_remove(network_watch);
  if (network_pidfd >= 0) ::close(network_pidfd);
  network_watch = 0;
  network_pidfd = -1;
}

}  // namespace quarn::shell
