#pragma once
// What the screen-translation window shows: the picture of the dragged area
// and its recognised blocks with the covers of their lines, in
// monitor-logical units relative to the area's top-left corner, as
// "screen:show" carries it (events.hpp). The screen snapshot
// (flow/trigger/screen_snapshot.hpp) builds it.

#include <string>
#include <vector>

#include "quarn/core/geometry.hpp"
#include "quarn/ocr/blocks.hpp"

namespace quarn::app {

// One recognised line as the page covers it.
struct ScreenLine {
  core::ScreenRect rect;  // the cover, relative to the area
  std::string fill;       // the background, "#rrggbb" in lower-case hex
  std::string ink;        // the text colour
  bool busy = false;      // the background around the line is not uniform
  bool operator==(const ScreenLine&) const = default;
};

struct ScreenBlock {
  std::string text;       // the recognised lines joined by "\n"
  core::ScreenRect rect;  // where the translation is drawn, relative to the area
  std::vector<ScreenLine> lines;
  double line_height = 0.0;
  ocr::BlockAlignment alignment = ocr::BlockAlignment::Leading;
  bool single_line = false;
  bool right_to_left = false;
  bool operator==(const ScreenBlock&) const = default;
};

// What the screen-translation window shows.
struct ScreenRead {
  std::string picture;  // "data:image/png;base64,..."; empty without a picture
  double width = 0.0;   // the area's size, logical
  double height = 0.0;
  std::vector<ScreenBlock> blocks;
  bool operator==(const ScreenRead&) const = default;
};

}  // namespace quarn::app
