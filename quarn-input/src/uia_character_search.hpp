#pragma once
// The character under a point, found from the characters' own rectangles,
// for a provider that cannot tell it (for uia.cpp and the tests).

#include <functional>
#include <memory>

#include "quarn/input/automation.hpp"

namespace quarn::input {

// The degenerate range at the start of the character whose rectangle holds
// the point, searched by halves in reading order: first the row whose
// characters span the point's height, then the character in that row whose
// left edge is the last one at or before the point (past a row's end, the
// row's last character). About twice the binary logarithm of the length of
// the text in rectangles are asked for. Nullptr when the point lies above, below or left of
// the text or between its rows, when the provider gives no rectangle that
// is asked for, when `in_time` turns false, and when the row found runs
// across a line feed: a provider that places the characters of every
// paragraph on one row has placed most of them where they are not.
std::unique_ptr<TextRange> character_at_point(TextPattern& pattern, double x, double y,
                                              const std::function<bool()>& in_time);

}  // namespace quarn::input
