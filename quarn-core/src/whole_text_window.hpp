#pragma once
// The two ways `context_window` finds its answer in a long text: by
// segmenting the whole text, or only a slice reaching `reach` bytes each side
// of the pointer (none when the slice cannot decide). Where the slice
// decides, both agree.

#include <cstddef>
#include <optional>
#include <string_view>

#include "quarn/core/text.hpp"

namespace quarn::core::detail {

ContextWindow context_window_of_whole_text(std::string_view text, std::size_t offset,
                                           std::size_t max_chars);

std::optional<ContextWindow> context_window_in_slice(std::string_view text, std::size_t offset,
                                                     std::size_t max_chars, std::size_t reach);

}  // namespace quarn::core::detail
