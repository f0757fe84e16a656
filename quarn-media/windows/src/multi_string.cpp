#include "multi_string.hpp"

#include "quarn/base/utf8.hpp"

namespace quarn::media::windows {

std::vector<std::string> parse_multi_string(std::u16string_view units) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < units.size()) {
    const std::size_t zero = units.find(u'\0', start);
    if (zero == std::u16string_view::npos) break;  // unterminated: dropped
    if (zero == start) break;                      // the empty piece ends the list
    pieces.push_back(text::from_utf16(units.substr(start, zero - start)));
    start = zero + 1;
  }
  return pieces;
}

}  // namespace quarn::media::windows
