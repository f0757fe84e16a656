#include "quarn/input/error.hpp"

#include <fmt/format.h>

namespace quarn::input {

std::string status_text(std::uint32_t code) {
  return fmt::format("0x{:08X}", code);
}

std::string PlatformError::display() const {
  if (!message_) return status_text(code_);
  return fmt::format("{} ({})", *message_, status_text(code_));
}

}  // namespace quarn::input
