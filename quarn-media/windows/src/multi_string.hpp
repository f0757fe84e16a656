#pragma once
// The list form in which Windows gives the user's preferred display languages
// (and multi-string registry values): zero-terminated UTF-16 strings, ended
// by an empty one.

#include <string>
#include <string_view>
#include <vector>

namespace quarn::media::windows {

// The pieces up to the empty one; a last piece without its zero is dropped.
std::vector<std::string> parse_multi_string(std::u16string_view units);

}  // namespace quarn::media::windows
