#pragma once
// A fast reader of pull pages for the common case: the page and its rows as
// plain objects of strings, nulls, booleans, string lists and small integers.
// It reads straight from the text without building a tree, and gives up
// (none) at the first thing it is not sure of: any syntax or shape fault,
// repeated keys, nested values under unknown keys, numbers it does not read
// exactly as the strict reader would. The strict reader then reads the page
// and reports the fault; so both always agree on what a page holds.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/sync/wire.hpp"

namespace quarn::sync {

struct ScannedPullPage {
  std::optional<std::string> server_time;  // as sent
  std::vector<WireMemo> items;
  std::optional<std::string> next_cursor;
  bool has_more = false;
};

std::optional<ScannedPullPage> scan_pull_page(std::string_view text);

}  // namespace quarn::sync
