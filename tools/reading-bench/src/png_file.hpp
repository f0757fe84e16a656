#pragma once
// Pictures kept for people to look at, as PNG files.

#include <string>

#include "desktop.hpp"

namespace quarn::tools {

bool write_png(const Picture& picture, const std::string& path);

}  // namespace quarn::tools
