// quarn-tap-probe: the reading benchmark's hands and eyes on a virtual
// desktop (X11 with XTest and MIT-SHM), outside of Quarn.
//
//   quarn-tap-probe tap X Y [--marker TEXT] [--pictures PREFIX] [--timeout-ms N] [--on-cue]
//       Moves the pointer to X,Y, taps the right Ctrl key through XTest and
//       watches for Quarn's panel: when the server maps it (MapNotify on the
//       root window), when its pictures first show TEXT readably (read every
//       5 ms with XShmGetImage, then searched with text recognition) and
//       when TEXT was first painted at all (its glyphs, however faint, in an
//       earlier picture). Pictures from before the panel's page painted
//       this panel do not count: a panel shown again first shows what it
//       showed before (the previous answer), and only this panel's headword
//       tells the two apart. It waits N ms (15000) for each of the first two.
//       Prints one line of fields: tap_at=<ms since 1970 of the key's
//       release> window=panel|toast|none mapped_ms=<tap to map>
//       answer_ms=<tap to the first picture showing TEXT, or ->
//       painted_ms=<tap to the first picture painting TEXT, or ->
//       pictures=<kept> geometry=WxH+X+Y.
//       With --pictures, PREFIX-panel.png is the panel's first picture
//       showing TEXT (its last picture when none did), PREFIX-painted.png
//       the first one painting it and PREFIX-screen.png the whole screen
//       then. With --on-cue it prints "ready" once it can
//       watch and taps when a line arrives on its input (the caller taps
//       something else first and times this tap by what Quarn did).
//   quarn-tap-probe close [--timeout-ms N]
//       Taps Escape when one of Quarn's windows is open and waits until none
//       is; prints closed_ms=<ms> (or "nothing open").
//   quarn-tap-probe words WINDOW [--picture FILE]
//       The words text recognition sees in the window, one per line:
//       "X Y W H CONFIDENCE TEXT" in screen coordinates.
//   quarn-tap-probe accessible X Y [--like-quarn]
//       What the accessibility registry answers about the point, call by call.
//   quarn-tap-probe shoot FILE
//       A picture of the whole desktop.
//   quarn-tap-probe composited
//       Exit status 0 when a compositing manager runs, 1 when none does.
//   quarn-tap-probe overlay X Y W H [--keys KEYS] [--pictures PREFIX] [--timeout-ms N]
//       Over a white area of the screen (X Y W H), opens the area overlay
//       with KEYS (Control_L+Alt_L+a), drags over the area, moves the drag
//       back and closes it with Escape, waiting N ms (15000) for each:
//       the veil must darken the white to about 72%, the rectangle show it
//       whole, and once moved back only the veil show where the larger
//       rectangle, its edge and its size label were. Prints
//       mapped_ms=<keys to map> veil_ms=<keys to the veil> veil=<its share of
//       the white> inside=<the rectangle's> moved_ms=<move to a clean veil>
//       traces=<shares of the three old places off the veil>
//       darkening=<what the veil lost meanwhile> closed=yes|no.
//       With --pictures, PREFIX-veil.png, PREFIX-drag-far.png and
//       PREFIX-drag-near.png are the screen at those moments.
//   quarn-tap-probe toast X Y [--keys KEYS] [--pictures PREFIX] [--timeout-ms N]
//       With the pointer at X,Y taps KEYS (Control_L+Alt_L+g, a lookup with
//       nothing selected) and follows the toast until it is hidden, its
//       bubble read every 5 ms. Prints mapped_ms=<keys to map>
//       text_from_ms=<map to its text> text_ms=<the text shown from its first
//       picture to its last> gaps=<pictures without it between>
//       hidden_ms=<map to hide> size=WxH resized=no|from WxH (its size when
//       it showed, when it was another). With --pictures, PREFIX-first.png
//       and PREFIX-text.png are its first picture and its first with text.
//
// Exit status: 0 done, 1 the awaited thing did not happen (or, for
// composited, no compositor), 2 usage.

#include <X11/keysym.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accessible_report.hpp"
#include "desktop.hpp"
#include "first_paint.hpp"
#include "panel_watch.hpp"
#include "png_file.hpp"
#include "recognition.hpp"
#include "surface_probe.hpp"

namespace {

using namespace std::chrono_literals;
using namespace quarn::tools;

int usage() {
  std::fprintf(stderr,
               "usage: quarn-tap-probe tap X Y [--marker TEXT] [--pictures PREFIX] "
               "[--timeout-ms N] [--on-cue]\n"
               "       quarn-tap-probe close [--timeout-ms N]\n"
               "       quarn-tap-probe words WINDOW [--picture FILE]\n"
               "       quarn-tap-probe accessible X Y [--like-quarn]\n"
               "       quarn-tap-probe shoot FILE\n"
               "       quarn-tap-probe composited\n"
               "       quarn-tap-probe overlay X Y W H [--keys KEYS] [--pictures PREFIX] "
               "[--timeout-ms N]\n"
               "       quarn-tap-probe toast X Y [--keys KEYS] [--pictures PREFIX] "
               "[--timeout-ms N]\n");
  return 2;
}

struct Options {
  std::vector<std::string> positional;
  std::string marker = "Demo-Dienst";  // in the demo service's answer to every word
  std::string pictures;
  std::string picture;
  std::string keys;
  int timeout_ms = 15000;
  bool like_quarn = false;
  bool on_cue = false;
};

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--marker" && has_value) {
      options.marker = argv[++i];
    } else if (arg == "--pictures" && has_value) {
      options.pictures = argv[++i];
    } else if (arg == "--keys" && has_value) {
      options.keys = argv[++i];
    } else if (arg == "--picture" && has_value) {
      options.picture = argv[++i];
    } else if (arg == "--timeout-ms" && has_value) {
      options.timeout_ms = std::atoi(argv[++i]);
    } else if (arg == "--like-quarn") {
      options.like_quarn = true;
    } else if (arg == "--on-cue") {
      options.on_cue = true;
    } else if (arg.starts_with("--")) {
      return std::nullopt;
    } else {
      options.positional.emplace_back(arg);
    }
  }
  return options;
}

long ms_between(SteadyTime from, SteadyTime to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// The panel's head row ends this far below its top.
constexpr int kHeadRowBottom = 44;

PictureBox box_of(const SeenWord& word) {
  return PictureBox{word.x, word.y, word.width, word.height};
}

// The headword's place in a picture of a word's panel: the widest word of
// its head row.
std::optional<PictureBox> headword_box(const std::vector<SeenWord>& words) {
  std::optional<PictureBox> widest;
  for (const SeenWord& word : words) {
    if (word.y + word.height > kHeadRowBottom) continue;
    if (!widest || word.width > widest->width) widest = box_of(word);
  }
  return widest;
}

struct AnswerFrames {
  std::optional<std::size_t> answered;  // the first showing the marker readably
  std::optional<std::size_t> painted;   // the first painting the marker's word at all
};

// Which of the panel's frames show its answer. A window shown again shows
// its previous pictures until its page paints anew, so only the frames from
// the first one painting this panel's headword count. The words are found
// in the last frame, where the panel has settled.
AnswerFrames find_answer_frames(Recognition& eyes, const std::vector<Frame>& frames,
                                const PictureTest& shows, const std::string& marker) {
  AnswerFrames found;
  if (frames.empty()) return found;
  std::vector<const Picture*> pictures;
  for (const Frame& frame : frames) pictures.push_back(&frame.picture);
  const Picture& last = frames.back().picture;
  const std::vector<SeenWord> words = eyes.words(last);
  std::size_t fresh = 0;
  if (std::optional<PictureBox> headword = headword_box(words)) {
    fresh = first_picture_painting(pictures, 0, last, *headword).value_or(0);
  }
  found.answered = first_frame_showing(frames, fresh, shows);
  if (!found.answered) return found;
  pictures.resize(*found.answered + 1);
  for (const SeenWord& word : words) {
    if (word.text.find(marker) == std::string::npos) continue;
    found.painted = first_picture_painting(pictures, fresh, last, box_of(word));
    break;
  }
  return found;
}

std::string ms_or_dash(const std::vector<Frame>& frames, std::optional<std::size_t> frame,
                       SteadyTime from) {
  return frame ? std::to_string(ms_between(from, frames[*frame].at)) : "-";
}

int tap_command(Desktop& desktop, const Options& options) {
  const int x = std::atoi(options.positional[0].c_str());
  const int y = std::atoi(options.positional[1].c_str());
  Recognition eyes;  // ready before the tap: it takes a while to load
  if (options.on_cue) {
    std::printf("ready\n");
    std::fflush(stdout);
    std::string cue;
    if (!std::getline(std::cin, cue)) return 1;
  }
  desktop.move_pointer(x, y);
  watch_root_windows(desktop);
  const SteadyTime released = desktop.tap_key(XK_Control_R);
  const std::int64_t tap_at = wall_ms() - ms_between(released, std::chrono::steady_clock::now());
  std::optional<PanelSeen> seen =
      wait_for_quarn_window(desktop, released + std::chrono::milliseconds(options.timeout_ms));
  if (!seen) {
    std::printf(
        "tap_at=%lld window=none mapped_ms=- answer_ms=- painted_ms=- pictures=0 geometry=-\n",
        static_cast<long long>(tap_at));
    return 1;
  }
  const PictureTest shows = [&](const Picture& picture) {
    return eyes.faint_text(picture).find(options.marker) != std::string::npos;
  };
  std::vector<Frame> frames;
  AnswerFrames answer;
  if (!seen->toast) {
    frames = record_frames(desktop, seen->box.id,
                           seen->mapped + std::chrono::milliseconds(options.timeout_ms), 5ms, 250ms,
                           shows);
    answer = find_answer_frames(eyes, frames, shows, options.marker);
  }
  const std::optional<std::size_t> answered = answer.answered, painted = answer.painted;
  const auto box = desktop.box_of(seen->box.id).value_or(seen->box);
  std::printf(
      "tap_at=%lld window=%s mapped_ms=%ld answer_ms=%s painted_ms=%s pictures=%zu "
      "geometry=%dx%d+%d+%d\n",
      static_cast<long long>(tap_at), seen->toast ? "toast" : "panel",
      ms_between(released, seen->mapped), ms_or_dash(frames, answered, released).c_str(),
      ms_or_dash(frames, painted, released).c_str(), frames.size(), box.width, box.height, box.x,
      box.y);
  if (!options.pictures.empty()) {
    if (!frames.empty()) {
      write_png(frames[answered.value_or(frames.size() - 1)].picture,
                options.pictures + "-panel.png");
    }
    if (painted) write_png(frames[*painted].picture, options.pictures + "-painted.png");
    if (auto whole = desktop.grab(desktop.root())) {
      write_png(*whole, options.pictures + "-screen.png");
    }
  }
  return seen->toast || answered ? 0 : 1;
}

int close_command(Desktop& desktop, const Options& options) {
  if (desktop.mapped_windows_named(kQuarnTitle).empty()) {
    std::printf("nothing open\n");
    return 0;
  }
  const SteadyTime start = desktop.tap_key(XK_Escape);
  if (!wait_until_closed(desktop, start + std::chrono::milliseconds(options.timeout_ms))) {
    std::printf("still open after %d ms\n", options.timeout_ms);
    return 1;
  }
  std::printf("closed_ms=%ld\n", ms_between(start, std::chrono::steady_clock::now()));
  return 0;
}

int words_command(Desktop& desktop, const Options& options) {
  const Window window = std::strtoul(options.positional[0].c_str(), nullptr, 0);
  const auto box = desktop.box_of(window);
  std::optional<Picture> picture = box ? desktop.grab(window) : std::nullopt;
  if (!picture) {
    std::fprintf(stderr, "quarn-tap-probe: no window %s\n", options.positional[0].c_str());
    return 1;
  }
  if (!options.picture.empty()) write_png(*picture, options.picture);
  Recognition eyes;
  for (const SeenWord& word : eyes.words(*picture)) {
    std::printf("%d %d %d %d %d %s\n", box->x + word.x, box->y + word.y, word.width, word.height,
                word.confidence, word.text.c_str());
  }
  return 0;
}

int surface_command(Desktop& desktop, const Options& options, bool overlay) {
  const std::string keys = !options.keys.empty() ? options.keys
                           : overlay             ? "Control_L+Alt_L+a"
                                                 : "Control_L+Alt_L+g";
  const auto parsed = parse_keys(keys);
  if (!parsed) return usage();
  std::vector<int> numbers;
  for (const std::string& value : options.positional) numbers.push_back(std::atoi(value.c_str()));
  const SurfaceOptions surface{options.pictures, options.timeout_ms};
  if (overlay) {
    return probe_overlay(desktop, {numbers[0], numbers[1], numbers[2], numbers[3]}, *parsed,
                         surface);
  }
  return probe_toast(desktop, numbers[0], numbers[1], *parsed, surface);
}

int shoot_command(Desktop& desktop, const Options& options) {
  auto whole = desktop.grab(desktop.root());
  return whole && write_png(*whole, options.positional[0]) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Tesseract's OpenMP threads spin while they wait for each other, which on
  // a busy machine makes one recognition take minutes instead of a second:
  // one thread. The limit is read when the library loads, hence the restart.
  if (!std::getenv("OMP_THREAD_LIMIT")) {
    setenv("OMP_THREAD_LIMIT", "1", 1);
    execv("/proc/self/exe", argv);
  }
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  const std::optional<Options> options = parse(argc, argv);
  if (!options) return usage();
  const std::size_t given = options->positional.size();
  if (command == "accessible") {
    if (given != 2) return usage();
    return report_accessible_at(std::atoi(options->positional[0].c_str()),
                                std::atoi(options->positional[1].c_str()),
                                ReportOptions{options->like_quarn}, std::cout);
  }
  auto desktop = Desktop::open();
  if (!desktop) {
    std::fprintf(stderr, "quarn-tap-probe: %s\n", desktop.error().c_str());
    return 1;
  }
  if (command == "tap" && given == 2) return tap_command(**desktop, *options);
  if (command == "close" && given == 0) return close_command(**desktop, *options);
  if (command == "words" && given == 1) return words_command(**desktop, *options);
  if (command == "shoot" && given == 1) return shoot_command(**desktop, *options);
  if (command == "composited" && given == 0) return (*desktop)->composited() ? 0 : 1;
  if (command == "overlay" && given == 4) return surface_command(**desktop, *options, true);
  if (command == "toast" && given == 2) return surface_command(**desktop, *options, false);
  return usage();
}
