#pragma once
// Helpers of the linux backend's tests and benchmarks: child processes that
// are always ended, a private X server, and text rendered with a real font.

#include <fcntl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quarn/base/utf8.hpp"
#include "quarn/core/image.hpp"

extern char** environ;

namespace quarn::media::testing {

// Whether a program is on PATH.
inline bool have_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string candidate = std::string(rest.substr(0, colon)) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

// A child process that is killed (by its id) and reaped when it goes away.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child(Child&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), out_(std::exchange(other.out_, -1)) {}
  Child& operator=(Child&& other) noexcept {
    if (this != &other) {
      stop();
      pid_ = std::exchange(other.pid_, -1);
      out_ = std::exchange(other.out_, -1);
    }
    return *this;
  }
  ~Child() { stop(); }

  // Starts argv with stdout (and stderr when asked) on a pipe, stdin from
  // `input` (written once, then closed).
  static std::optional<Child> start(const std::vector<std::string>& argv,
                                    const std::string& input = {}) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    std::vector<std::string> owned(argv);
    std::vector<char*> args;
    for (auto& arg : owned) args.push_back(arg.data());
    args.push_back(nullptr);
    Child child;
    const int spawned = posix_spawnp(&child.pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(in[0]);
    if (spawned != 0) {
      child.pid_ = -1;
      close(out[0]);
      close(in[1]);
      return std::nullopt;
    }
    if (!input.empty()) {
      [[maybe_unused]] ssize_t written = write(in[1], input.data(), input.size());
    }
    close(in[1]);
    child.out_ = out[0];
    return child;
  }

  // Reads stdout up to the first line end, waiting at most `limit`.
  std::optional<std::string> read_line(std::chrono::milliseconds limit) {
    return read_line_from(out_, limit);
  }

  static std::optional<std::string> read_line_from(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char c;
      if (read(fd, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line.push_back(c);
    }
    return std::nullopt;
  }

  pid_t pid() const { return pid_; }
  int output() const { return out_; }

  void stop() {
    if (out_ >= 0) close(out_);
    out_ = -1;
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// A private X server; `display` is its name, e.g. ":37". Xvfb picks a free
// display number and writes it to the descriptor named by -displayfd.
struct PrivateXServer {
  Child server;
  std::string display;

  static std::optional<PrivateXServer> start(int width = 1920, int height = 1080) {
    if (!have_program("Xvfb")) return std::nullopt;
    auto child = Child::start({"Xvfb", "-displayfd", "1", "-screen", "0",
                               std::to_string(width) + "x" + std::to_string(height) + "x24",
                               "-nolisten", "tcp"});
    if (!child) return std::nullopt;
    auto number = child->read_line(std::chrono::seconds(20));
    if (!number || number->empty()) return std::nullopt;
    return PrivateXServer{std::move(*child), ":" + *number};
  }
};

// A private D-Bus session bus whose configuration knows no services, so that
// nothing is started on it: only what a test starts owns a name. Its socket
// lives in `folder`; `address` is what clients connect to.
struct PrivateSessionBus {
  Child daemon;
  std::string address;

  static std::optional<PrivateSessionBus> start(const std::filesystem::path& folder) {
    if (!have_program("dbus-daemon")) return std::nullopt;
    const std::filesystem::path config = folder / "bus.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:tmpdir="
                          << folder.string()
                          << "</listen><policy context=\"default\"><allow send_destination=\"*\"/>"
                             "<allow own=\"*\"/><allow eavesdrop=\"true\"/></policy></busconfig>";
    auto daemon = Child::start(
        {"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"});
    if (!daemon) return std::nullopt;
    auto address = daemon->read_line(std::chrono::seconds(20));
    if (!address) return std::nullopt;
    return PrivateSessionBus{std::move(*daemon), std::move(*address)};
  }
};

// Renders one line of text in black on white with a real font, with `margin`
// pixels around it. Empty when the font cannot be loaded.
inline core::BgraImage render_line(const std::filesystem::path& font, std::string_view text,
                                   std::uint32_t width, std::uint32_t height, int pixel_size,
                                   int margin = 10) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return {};
  FT_Face face = nullptr;
  if (FT_New_Face(library, font.c_str(), 0, &face) != 0) {
    FT_Done_FreeType(library);
    return {};
  }
  FT_Set_Pixel_Sizes(face, 0, pixel_size);
  core::BgraImage image{std::vector<std::uint8_t>(std::size_t{width} * height * 4, 255), width,
                        height};
  const int baseline = margin + static_cast<int>(face->size->metrics.ascender >> 6);
  int pen = margin;
  text::for_each_scalar(text, [&](char32_t scalar, std::size_t, std::size_t) {
    if (FT_Load_Char(face, scalar, FT_LOAD_RENDER) != 0) return;
    const FT_GlyphSlot glyph = face->glyph;
    for (unsigned row = 0; row < glyph->bitmap.rows; ++row) {
      for (unsigned column = 0; column < glyph->bitmap.width; ++column) {
        const int x = pen + glyph->bitmap_left + static_cast<int>(column);
        const int y = baseline - glyph->bitmap_top + static_cast<int>(row);
        if (x < 0 || y < 0 || x >= int(width) || y >= int(height)) continue;
        const std::uint8_t ink = glyph->bitmap.buffer[row * glyph->bitmap.pitch + column];
        std::uint8_t* pixel = image.data.data() + (std::size_t(y) * width + x) * 4;
        const std::uint8_t level = static_cast<std::uint8_t>(255 - ink);
        pixel[0] = std::min(pixel[0], level);
        pixel[1] = std::min(pixel[1], level);
        pixel[2] = std::min(pixel[2], level);
      }
    }
    pen += static_cast<int>(glyph->advance.x >> 6);
  });
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return image;
}

}  // namespace quarn::media::testing
