#include "quarn/base/os_error.hpp"

#include <fmt/format.h>

#include "quarn/base/utf8.hpp"

namespace quarn {

std::string format_error_code(std::uint32_t code) {
  return fmt::format("0x{:08X}", code);
}

OsError::OsError(std::uint32_t code, std::optional<std::string> message) : code_(code) {
  if (message) message_ = std::string(text::trim_end(*message));
}

std::string OsError::display() const {
  if (message_.empty()) return format_error_code(code_);
  return fmt::format("{} ({})", message_, format_error_code(code_));
}

}  // namespace quarn
