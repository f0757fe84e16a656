#include "surface_probe.hpp"

#include <X11/Xutil.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

#include "panel_watch.hpp"
#include "png_file.hpp"
#include "surface_check.hpp"

namespace quarn::tools {
namespace {

using namespace std::chrono_literals;

constexpr const char* kOverlayTitle = "Quarn — read an area";
constexpr const char* kToastTitle = "Quarn";
constexpr auto kPoll = 5ms;

long ms_since(SteadyTime from) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               from)
      .count();
}

// The window titled `name` mapped since watch_root_windows, framed or not.
std::optional<Window> wait_for_mapped(Desktop& desktop, const std::string& name,
                                      SteadyTime deadline) {
  Display* display = desktop.display();
  while (std::chrono::steady_clock::now() < deadline) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify) continue;
      if (auto window = desktop.titled_within(event.xmap.window, name)) return window;
    }
    std::this_thread::sleep_for(kPoll);
  }
  return std::nullopt;
}

// Polls until `holds` does or the deadline passes. Pictures of large areas
// are read less often: read every few milliseconds they keep the X server
// from drawing what the program sends it.
bool poll_until(SteadyTime deadline, const std::function<bool()>& holds,
                std::chrono::milliseconds interval = kPoll) {
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

constexpr auto kLargePoll = 50ms;

// A box of `size` around a point.
PictureBox around(int x, int y, int size) {
  return {x - size / 2, y - size / 2, size, size};
}

void keep(Desktop& desktop, const SurfaceOptions& options, const std::string& name) {
  if (options.pictures.empty()) return;
  if (auto whole = desktop.grab(desktop.root())) {
    write_png(*whole, options.pictures + "-" + name + ".png");
  }
}

// Pointer moves in steps, as a hand drags.
void drag_to(Desktop& desktop, int from_x, int from_y, int to_x, int to_y) {
  constexpr int kSteps = 12;
  for (int step = 1; step <= kSteps; ++step) {
    desktop.move_pointer(from_x + (to_x - from_x) * step / kSteps,
                         from_y + (to_y - from_y) * step / kSteps);
    std::this_thread::sleep_for(8ms);
  }
}

}  // namespace

std::optional<std::vector<KeySym>> parse_keys(std::string_view keys) {
  std::vector<KeySym> parsed;
  while (!keys.empty()) {
    const std::size_t plus = keys.find('+');
    const std::string name(keys.substr(0, plus));
    const KeySym key = XStringToKeysym(name.c_str());
    if (key == NoSymbol) return std::nullopt;
    parsed.push_back(key);
    if (plus == std::string_view::npos) break;
    keys.remove_prefix(plus + 1);
  }
  if (parsed.empty()) return std::nullopt;
  return parsed;
}

int probe_overlay(Desktop& desktop, const PictureBox& white, const std::vector<KeySym>& keys,
                  const SurfaceOptions& options) {
  const auto at = [&](double fx, double fy) {
    return std::pair{white.x + int(std::lround(white.width * fx)),
                     white.y + int(std::lround(white.height * fy))};
  };
  const auto level = [&](const PictureBox& box) {
    auto picture = desktop.grab_area(box.x, box.y, box.width, box.height);
    return picture ? mean_brightness(*picture, {0, 0, box.width, box.height}) : -1.0;
  };
  const auto off = [&](const PictureBox& box, double wanted) {
    auto picture = desktop.grab_area(box.x, box.y, box.width, box.height);
    return picture ? share_off(*picture, {0, 0, box.width, box.height}, wanted, 16.0) : 1.0;
  };
  const auto deadline = [&] {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout_ms);
  };

  // Where the veil is looked at (never under a drag), where the drag goes
  // first and where it is moved back to.
  const auto [open_x, open_y] = at(0.1, 0.5);
  const auto [start_x, start_y] = at(0.2, 0.2);
  const auto [far_x, far_y] = at(0.7, 0.7);
  const auto [near_x, near_y] = at(0.35, 0.35);
  const PictureBox veiled = around(open_x, open_y, 40);
  const double white_level = level(veiled);
  if (white_level < 200) {
    std::fprintf(stderr, "quarn-tap-probe: the area is not white (%.0f)\n", white_level);
    return 1;
  }

  const auto [middle_x, middle_y] = at(0.5, 0.5);
  desktop.move_pointer(middle_x, middle_y);
  watch_root_windows(desktop);
  const SteadyTime pressed = desktop.tap_keys(keys);
  const std::optional<Window> overlay = wait_for_mapped(desktop, kOverlayTitle, deadline());
  if (!overlay) {
    std::printf("mapped_ms=- veil_ms=-\n");
    std::fprintf(stderr, "quarn-tap-probe: the overlay did not show\n");
    return 1;
  }
  const long mapped_ms = ms_since(pressed);
  // The veil: the white darkened to about 72% (a 28% black veil).
  double veil = 0;
  const bool veil_shown = poll_until(deadline(), [&] {
    veil = level(veiled) / white_level;
    return veil > 0.66 && veil < 0.78;
  });
  const long veil_ms = ms_since(pressed);
  const double veil_level = veil * white_level;
  // The whole area veiled alike: nothing left of an earlier drag.
  double stale = 1;
  const bool clean_open = veil_shown && poll_until(
                                            deadline(),
                                            [&] {
                                              stale = off(white, veil_level);
                                              return stale <= 0.001;
                                            },
                                            kLargePoll);
  const long clean_ms = ms_since(pressed);
  keep(desktop, options, "veil");
  std::string failure;
  if (!veil_shown) failure = "the veil did not show over the white window";
  if (veil_shown && !clean_open && !options.pictures.empty()) {
    if (auto picture = desktop.grab_area(white.x, white.y, white.width, white.height)) {
      write_png(*picture, options.pictures + "-uneven.png");
    }
  }
  if (veil_shown && !clean_open) {
    failure =
        "the veil did not cover the white window alike (" + std::to_string(stale) + " off it)";
  }

  // A drag: inside its rectangle the white shows whole.
  double inside = 0;
  long moved_ms = -1;
  double traces[3] = {1, 1, 1};
  double darkening = 0;
  if (failure.empty()) {
    desktop.move_pointer(start_x, start_y);
    desktop.press_button(1, true);
    drag_to(desktop, start_x, start_y, far_x, far_y);
    const PictureBox big_inside = around((start_x + far_x) / 2, (start_y + far_y) / 2, 40);
    if (!poll_until(deadline(), [&] {
          inside = level(big_inside) / white_level;
          return inside > 0.95;
        })) {
      failure = "the dragged rectangle did not show the window whole";
    }
    keep(desktop, options, "drag-far");
  }
  // Moved back to a smaller rectangle: where the larger one was, its
  // inside, its lower edge and its size label, only the veil shows.
  if (failure.empty()) {
    drag_to(desktop, far_x, far_y, near_x, near_y);
    const SteadyTime moved = std::chrono::steady_clock::now();
    const PictureBox small_inside = around((start_x + near_x) / 2, (start_y + near_y) / 2, 16);
    const PictureBox old_places[3] = {
        around((near_x + far_x) / 2 + 10, (near_y + far_y) / 2 + 10, 40),
        {(near_x + far_x) / 2, far_y - 3, far_x - (near_x + far_x) / 2, 6},
        {far_x + 6, far_y + 4, 80, 24},
    };
    const bool clean = poll_until(deadline(), [&] {
      if (level(small_inside) / white_level < 0.95) return false;
      bool all = true;
      for (int i = 0; i < 3; ++i) {
        traces[i] = off(old_places[i], veil_level);
        all = all && traces[i] <= 0.01;
      }
      return all;
    });
    moved_ms = ms_since(moved);
    darkening = veil_level - level(veiled);
    keep(desktop, options, "drag-near");
    if (!clean) failure = "the larger rectangle left traces where it was";
    if (std::abs(darkening) > 4) failure = "the veil changed while the drag moved";
  }

  desktop.tap_key(XK_Escape);
  desktop.press_button(1, false);
  const bool closed = poll_until(deadline(), [&] { return !desktop.viewable(*overlay); });
  if (!closed && failure.empty()) failure = "Escape did not close the overlay";
  std::printf(
      "mapped_ms=%ld veil_ms=%ld clean_ms=%ld veil=%.3f inside=%.3f moved_ms=%ld "
      "traces=%.3f,%.3f,%.3f darkening=%.1f closed=%s\n",
      mapped_ms, veil_ms, clean_ms, veil, inside, moved_ms, traces[0], traces[1], traces[2],
      darkening, closed ? "yes" : "no");
  if (!failure.empty()) std::fprintf(stderr, "quarn-tap-probe: %s\n", failure.c_str());
  return failure.empty() ? 0 : 1;
}

int probe_toast(Desktop& desktop, int x, int y, const std::vector<KeySym>& keys,
                const SurfaceOptions& options) {
  desktop.move_pointer(x, y);
  watch_root_windows(desktop);
  const SteadyTime pressed = desktop.tap_keys(keys);
  const SteadyTime deadline = pressed + std::chrono::milliseconds(options.timeout_ms);
  std::optional<Window> toast;
  while (!toast) {
    toast = wait_for_mapped(desktop, kToastTitle, deadline);
    if (!toast) {
      std::printf("mapped_ms=- text_from_ms=- text_ms=0 gaps=0 hidden_ms=-\n");
      std::fprintf(stderr, "quarn-tap-probe: no toast showed\n");
      return 1;
    }
    const auto box = desktop.box_of(*toast);
    if (!box || box->width >= kPanelMinWidth + 100) toast.reset();  // not the toast
  }
  const SteadyTime mapped = std::chrono::steady_clock::now();
  // The bubble lies 10 px inside the window; its border and corners are
  // left out.
  constexpr int kInset = 12;
  std::vector<ToastSample> samples;
  std::optional<Picture> first, with_text;
  std::string size, first_size;
  while (std::chrono::steady_clock::now() < deadline && desktop.viewable(*toast)) {
    const auto box = desktop.box_of(*toast);
    if (!box) break;
    const int width = box->width - 2 * kInset, height = box->height - 2 * kInset;
    if (width <= 0 || height <= 0) continue;
    auto picture = desktop.grab_area(box->x + kInset, box->y + kInset, width, height);
    if (!picture) continue;
    const bool text = shows_text(*picture, {0, 0, width, height});
    samples.push_back({ms_since(mapped), text});
    if (!first) first = picture;
    if (text && !with_text) with_text = picture;
    size = std::to_string(box->width) + "x" + std::to_string(box->height);
    if (first_size.empty()) first_size = size;
    std::this_thread::sleep_for(kPoll);
  }
  const long hidden_ms = ms_since(mapped);
  const ToastTimeline timeline = toast_timeline(samples);
  std::printf(
      "mapped_ms=%ld text_from_ms=%s text_ms=%ld gaps=%d hidden_ms=%ld size=%s resized=%s\n",
      std::chrono::duration_cast<std::chrono::milliseconds>(mapped - pressed).count(),
      timeline.text_from_ms ? std::to_string(*timeline.text_from_ms).c_str() : "-",
      timeline.text_ms, timeline.gaps, hidden_ms, size.c_str(),
      first_size == size ? "no" : ("from " + first_size).c_str());
  if (!options.pictures.empty()) {
    if (first) write_png(*first, options.pictures + "-first.png");
    if (with_text) write_png(*with_text, options.pictures + "-text.png");
  }
  return timeline.text_from_ms ? 0 : 1;
}

}  // namespace quarn::tools
