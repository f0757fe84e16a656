#pragma once
// What the accessibility registry answers about a screen point, call by
// call with the time each took: the application and its toolkit, the chain
// of accessibles that hit-testing walks down, the ancestor or child that
// holds text, and that text's answers at the point. Written for the people
// who make Quarn read an application, to see where a read goes wrong.

#include <ostream>

namespace quarn::tools {

struct ReportOptions {
  // libatspi set up as Quarn sets it up: its connection on a main context
  // of its own and 250 ms per call, so that time-outs show as they do there.
  bool like_quarn = false;
};

int report_accessible_at(int x, int y, const ReportOptions& options, std::ostream& out);

}  // namespace quarn::tools
