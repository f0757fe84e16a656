/*
 * Builds a private desktop out of child processes and talks to a test window over pipes. The
 * display server comes first, then the session bus, then the accessibility bus, because each
 * child's environment is built from what the earlier ones reported. The window program takes one
 * command line at a time on its input and answers with one line, which is turned into rectangles,
 * text or a yes or no. Ownership drives the cleanup: destroying a child object stops its process
 * group, so an early return from a failed start also takes down what was already running.
 */
#include "quarn/input/testing/desktop_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace quarn::input::testing {
namespace {

// Two digits make one byte, so "6869" gives "hi". An odd last digit is dropped, and a pair that
// does not start with a hex digit makes std::stoi throw.
std::string hex_decode(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// The names include the equals sign, so a variable that merely begins with the same letters is
// kept.
bool is_replaced(std::string_view entry) {
  for (std::string_view name : {"DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "AT_SPI_BUS_ADDRESS=",
                                "NO_AT_BRIDGE=", "GTK_MODULES=", "WAYLAND_DISPLAY="}) {
    if (entry.starts_with(name)) return true;
  }
  return false;
}

}  // namespace

std::string text_window_program() {
#ifdef QUARN_TEXT_WINDOW_PROGRAM
  return QUARN_TEXT_WINDOW_PROGRAM;
#else
  return {};
#endif
}

// Starts argv[0], looked up on the PATH, and returns once the exec has succeeded or failed, so a
// missing program is an error here and not a later exit status. argv must not be empty.
Result<std::unique_ptr<ChildProcess>, std::string> ChildProcess::spawn(
    const std::vector<std::string>& argv, const std::vector<std::string>& environment,
    bool with_pipes) {
  int to_child[2] = {-1, -1};
  int from_child[2] = {-1, -1};
  if (with_pipes && (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)) {
    return fail(std::string("pipe: ") + std::strerror(errno));
  }
  int report[2];  // closed on a successful exec; carries errno otherwise
  if (pipe2(report, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));

  // The pointer arrays borrow from argv and environment and are built before the fork, since
  // allocating memory in the child is not async-signal-safe.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  const char* log = std::getenv("QUARN_DESKTOP_LOG");  // a file for the children's messages

  const pid_t pid = fork();
  if (pid < 0) return fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    setpgid(0, 0);                     // a group of its own, stopped as a whole
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // and stopped with the test if it dies
    const int quiet = open(log ? log : "/dev/null", O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int null_input = open("/dev/null", O_RDONLY);
    // dup2 leaves the copy without the close-on-exec flag, so 0, 1 and 2 survive the exec while
    // the original pipe ends close by themselves.
    dup2(with_pipes ? to_child[0] : null_input, 0);
    dup2(with_pipes ? from_child[1] : quiet, 1);
    dup2(quiet, 2);
    execvpe(args[0], args.data(), env.data());
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    // Unlike exit, this neither runs the parent's exit handlers nor flushes its copied stdio
    // buffers a second time.
    _exit(127);
  }
  // The parent's copy of the write end has to go first, or the read below would never see the end
  // of the pipe after a successful exec.
  close(report[1]);
  int exec_error = 0;
  // End of file (0 bytes) means the exec worked; a full int is the child's errno. Either way the
  // child has passed setpgid by now, so its group can be signalled.
  const bool exec_failed = read(report[0], &exec_error, sizeof exec_error) == sizeof exec_error;
  close(report[0]);

  auto child = std::make_unique<ChildProcess>();
  child->pid_ = pid;
  if (with_pipes) {
    // Closing the child's ends here lets read_line() see the end of output when the child's side
    // is closed.
    close(to_child[0]);
    close(from_child[1]);
    child->input_ = to_child[1];
    child->output_ = from_child[0];
  }
  if (exec_failed) {
    // Reaps the child and marks it as exited, so the destructor sends no signal to a process id
    // that may be reused.
    child->wait(1000);
    return fail(argv[0] + ": " + std::strerror(exec_error));
  }
  return child;
}

ChildProcess::~ChildProcess() {
  // Closing the input first gives a child that reads it an end of file before the signal comes.
  if (input_ >= 0) close(input_);
  if (pid_ > 0 && !exited_) {
    // The negative id addresses the whole group, including helpers that the child started and that
    // stayed in it.
    kill(-pid_, SIGTERM);
    if (wait(1000) == -1) {
      kill(-pid_, SIGKILL);
      wait(5000);
    }
  }
  if (output_ >= 0) close(output_);
}

// True when the line and its newline were written in full; false without pipes or on a short
// write.
bool ChildProcess::send_line(std::string_view line) {
  std::string data(line);
  data += '\n';
  return input_ >= 0 &&
         write(input_, data.data(), data.size()) == static_cast<ssize_t>(data.size());
}

std::optional<std::string> ChildProcess::read_line() {
  while (true) {
    // One read may bring several lines or part of one. The rest stays in the buffer for the next
    // call, and an unfinished line at the end of output is not returned.
    if (auto end = buffered_.find('\n'); end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    if (output_ < 0) return std::nullopt;
    pollfd ready{output_, POLLIN, 0};
    if (poll(&ready, 1, -1) <= 0) continue;
    char chunk[4096];
    const ssize_t got = read(output_, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(got));
  }
}

int ChildProcess::wait(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    int status = 0;
    // Polls without blocking, and at least once even with a timeout of 0. A normal end gives the
    // exit status, an end by a signal gives 128, and -1 means the process is still running and can
    // be waited for again.
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
      exited_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(
        std::chrono::milliseconds(5));  // a process's end has no descriptor to wait on
  }
}

// The window answers every command in turn, so the answer is waited for as
// long as the window lives: a deadline would give up on a slow answer (a large
// clipboard target on a loaded machine) and leave it in the pipe, where it
// would be read as the answer to the next command.
std::optional<std::string> TextWindow::ask(std::string_view command) {
  if (!process_->send_line(command)) return std::nullopt;
  return process_->read_line();
}

// An answer such as "at 10 20 300 40" becomes x 10, y 20, width 300, height 40; another prefix or
// a missing number gives none.
std::optional<core::ScreenRect> TextWindow::rect_of(std::string_view command) {
  auto answer = ask(command);
  if (!answer || !answer->starts_with("at ")) return std::nullopt;
  std::istringstream parts(answer->substr(3));
  double x, y, width, height;
  if (!(parts >> x >> y >> width >> height)) return std::nullopt;
  return core::ScreenRect{x, y, width, height};
}

std::optional<core::ScreenRect> TextWindow::locate(std::string_view word, int occurrence) {
  return rect_of("locate " + std::string(word) + " " + std::to_string(occurrence));
}

std::optional<core::ScreenRect> TextWindow::password_field() {
  return rect_of("password");
}

bool TextWindow::select(std::string_view word) {
  // An empty optional compares unequal to "ok", so a window that has gone away counts as a
  // failure.
  return ask("select " + std::string(word)) == "ok";
}

std::optional<std::string> TextWindow::text() {
  auto answer = ask("text");
  if (!answer || !answer->starts_with("text ")) return std::nullopt;
  // The text travels as hex, so line breaks in it cannot end the answer line early.
  return hex_decode(std::string_view(*answer).substr(5));
}

bool TextWindow::own_clipboard(std::size_t test_payload_bytes) {
  return ask("own-clipboard " + std::to_string(test_payload_bytes)) == "ok";
}

std::optional<std::string> TextWindow::read_clipboard(std::string_view target) {
  auto answer = ask("read-clipboard " + std::string(target));
  if (!answer || !answer->starts_with("data ")) return std::nullopt;
  return hex_decode(std::string_view(*answer).substr(5));
}

Result<std::unique_ptr<DesktopSession>, std::string> DesktopSession::start() {
  // Created before anything is started, so that each failing return below cleans up through its
  // destructor.
  auto session = std::unique_ptr<DesktopSession>(new DesktopSession());
  char directory[] = "/tmp/quarn-desktop-XXXXXX";
  if (!mkdtemp(directory)) return fail(std::string("mkdtemp: ") + std::strerror(errno));
  session->directory_ = directory;

  // Xvfb picks a free display and writes its number to descriptor 1, the pipe; "5" becomes ":5".
  // Waiting for that line also waits until the server is ready.
  auto server = ChildProcess::spawn(
      {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"},
      session->environment(), true);
  if (!server) return fail("Xvfb cannot start: " + server.error());
  session->server_ = std::move(*server);
  auto number = session->server_->read_line();
  if (!number || number->empty()) return fail(std::string("Xvfb did not report a display"));
  session->display_ = ":" + *number;

  auto bus = ChildProcess::spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                                 session->environment(), true);
  if (!bus) return fail("the D-Bus session bus cannot start: " + bus.error());
  session->bus_ = std::move(*bus);
  auto address = session->bus_->read_line();
  if (!address || address->empty()) return fail(std::string("dbus-daemon reported no address"));
  session->bus_address_ = *address;

  auto accessibility = ChildProcess::spawn(
      {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, session->environment(), false);
  if (!accessibility) return fail("the accessibility bus cannot start: " + accessibility.error());
  session->accessibility_ = std::move(*accessibility);
  // This launcher has no pipe to report on, so the bus is asked for its address until it answers:
  // up to 101 tries with 50 ms between them, about 5 seconds plus the time of the calls.
  for (int attempt = 0;; ++attempt) {
    if (session->run({"dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply",
                      "/org/a11y/bus", "org.a11y.Bus.GetAddress"}) == 0) {
      break;
    }
    if (attempt == 100) return fail(std::string("the accessibility bus did not come up"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a service starting elsewhere
  }
  return session;
}

DesktopSession::~DesktopSession() {
  // Reverse order of the start, so no process loses the bus or display it depends on before it is
  // stopped.
  accessibility_.reset();
  bus_.reset();
  server_.reset();
  if (!directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

// Inherited desktop variables are removed and this session's are added once known, so Xvfb itself
// is started with neither a display nor a bus address.
std::vector<std::string> DesktopSession::environment() const {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    if (!is_replaced(*entry)) environment.emplace_back(*entry);
  }
  if (!display_.empty()) environment.push_back("DISPLAY=" + display_);
  if (!bus_address_.empty()) environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
  return environment;
}

void DesktopSession::export_environment() const {
  setenv("DISPLAY", display_.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", bus_address_.c_str(), 1);
  // An inherited address would lead to another accessibility bus than the one of this session.
  unsetenv("AT_SPI_BUS_ADDRESS");
}

// Gives -1 when the program cannot start or still runs after 20 seconds; in the latter case the
// child's destructor stops it.
int DesktopSession::run(const std::vector<std::string>& argv) const {
  auto child = ChildProcess::spawn(argv, environment(), false);
  if (!child) return -1;
  const int status = (*child)->wait(20000);
  return status;
}

Result<std::unique_ptr<TextWindow>, std::string> DesktopSession::open_text_window(
    const std::string& text) {
  const std::string program = text_window_program();
  if (program.empty()) return fail(std::string("the test window program was not built"));
  // Shared by all sessions of the process, so file names do not repeat between calls.
  static int windows = 0;
  const std::string file = directory_ + "/text-" + std::to_string(++windows) + ".txt";
  // The temporary stream closes at the end of this statement, so the file is written out before
  // the program opens it.
  std::ofstream(file, std::ios::binary) << text;
  std::vector<std::string> environment = this->environment();
  environment.push_back("GTK_MODULES=gail:atk-bridge");
  environment.push_back("GDK_BACKEND=x11");
  environment.push_back("GSETTINGS_BACKEND=memory");
  auto process = ChildProcess::spawn({program, file}, environment, true);
  if (!process) return fail(process.error());
  // Consumes the "ready" line, so the first command's answer is the next line in the pipe.
  auto ready = (*process)->read_line();
  if (ready != "ready") return fail(std::string("the test window did not come up"));
  return std::make_unique<TextWindow>(std::move(*process));
}

}  // namespace quarn::input::testing
