#pragma once
// Quarn's panel seen from outside: when the X server maps it, and the
// pictures it shows from then on, so that the moment its answer appears is
// known to the few milliseconds between two pictures.

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "desktop.hpp"

namespace quarn::tools {

// Quarn's windows are titled so; the toast is the small one.
inline constexpr const char* kQuarnTitle = "Quarn";
inline constexpr int kPanelMinWidth = 300;

struct PanelSeen {
  WindowBox box;
  SteadyTime mapped;
  bool toast = false;
};

// Asks the server for the root window's substructure events: do it before
// the input that opens the panel.
void watch_root_windows(Desktop& desktop);

// The first of Quarn's windows mapped since watch_root_windows, or none by
// the deadline.
std::optional<PanelSeen> wait_for_quarn_window(Desktop& desktop, SteadyTime deadline);

// Waits until none of Quarn's windows is mapped; false at the deadline.
bool wait_until_closed(Desktop& desktop, SteadyTime deadline);

struct Frame {
  SteadyTime at;  // when the picture was read back
  Picture picture;
};

using PictureTest = std::function<bool(const Picture&)>;

// Pictures of the window, one every `interval`, each kept when it differs
// from the one before. Stops at the deadline, when the window is hidden or
// gone, or
// when the pictures have stayed the same for `still` and `shows` accepts
// the last one.
std::vector<Frame> record_frames(Desktop& desktop, Window window, SteadyTime deadline,
                                 std::chrono::milliseconds interval,
                                 std::chrono::milliseconds still, const PictureTest& shows);

// The first frame from `from` on that `shows` accepts, searched by halves:
// once shown, the text stays.
std::optional<std::size_t> first_frame_showing(const std::vector<Frame>& frames, std::size_t from,
                                               const PictureTest& shows);

}  // namespace quarn::tools
