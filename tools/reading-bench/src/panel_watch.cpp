#include "panel_watch.hpp"

#include <poll.h>

#include <thread>

namespace quarn::tools {
namespace {

// Pictures kept at most (a panel is about 400 by 300 pixels).
constexpr std::size_t kMaxFrames = 400;

// Waits for the next X event until the deadline.
bool next_event(Desktop& desktop, SteadyTime deadline, XEvent& event) {
  Display* display = desktop.display();
  while (!XPending(display)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
    poll(&descriptor, 1, static_cast<int>(std::min<long>(left.count(), 50)));
  }
  XNextEvent(display, &event);
  return true;
}

}  // namespace

void watch_root_windows(Desktop& desktop) {
  XSelectInput(desktop.display(), desktop.root(), SubstructureNotifyMask);
  XSync(desktop.display(), False);
}

std::optional<PanelSeen> wait_for_quarn_window(Desktop& desktop, SteadyTime deadline) {
  XEvent event;
  while (next_event(desktop, deadline, event)) {
    if (event.type != MapNotify) continue;
    const SteadyTime mapped = std::chrono::steady_clock::now();
    if (desktop.name_of(event.xmap.window) != kQuarnTitle) continue;
    auto box = desktop.box_of(event.xmap.window);
    if (!box) continue;
    return PanelSeen{*box, mapped, box->width < kPanelMinWidth};
  }
  return std::nullopt;
}

bool wait_until_closed(Desktop& desktop, SteadyTime deadline) {
  while (!desktop.mapped_windows_named(kQuarnTitle).empty()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    XEvent event;
    next_event(desktop,
               std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)),
               event);
  }
  return true;
}

std::vector<Frame> record_frames(Desktop& desktop, Window window, SteadyTime deadline,
                                 std::chrono::milliseconds interval,
                                 std::chrono::milliseconds still, const PictureTest& shows) {
  std::vector<Frame> frames;
  SteadyTime changed = std::chrono::steady_clock::now();
  bool tested_since_change = false;
  while (std::chrono::steady_clock::now() < deadline) {
    std::optional<Picture> picture = desktop.grab(window);
    const SteadyTime at = std::chrono::steady_clock::now();
    if (!picture) {
      // A window resized between its size being read and its picture: the
      // next picture will do. A window hidden or gone ends the pictures.
      if (!desktop.viewable(window)) break;
      std::this_thread::sleep_until(at + interval);
      continue;
    }
    if (frames.empty() || !(frames.back().picture == *picture)) {
      frames.push_back(Frame{at, std::move(*picture)});
      changed = at;
      tested_since_change = false;
      if (frames.size() >= kMaxFrames) {
        // A panel that never stops moving: what it shows now decides whether
        // the earlier pictures can still hold the first one showing the text.
        if (shows(frames.back().picture)) break;
        frames.erase(frames.begin(), frames.end() - 1);
      }
    } else if (!tested_since_change && at - changed >= still) {
      // Recognition takes a while: asked only of a picture that has stopped changing.
      if (shows(frames.back().picture)) break;
      tested_since_change = true;
    }
    std::this_thread::sleep_until(at + interval);
  }
  return frames;
}

std::optional<std::size_t> first_frame_showing(const std::vector<Frame>& frames, std::size_t from,
                                               const PictureTest& shows) {
  std::optional<std::size_t> found;
  std::size_t low = from, high = frames.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (shows(frames[middle].picture)) {
      found = middle;
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return found;
}

}  // namespace quarn::tools
