#pragma once
// Text clean-up, the sentence at a position and the context window around the
// pointer. Offsets are byte offsets into UTF-8 text; character counts count
// Unicode scalar values.

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn::core {

// Full Unicode lower-casing (language-neutral). Invalid UTF-8 becomes U+FFFD.
std::string lowercase(std::string_view text);

}  // namespace quarn::core
