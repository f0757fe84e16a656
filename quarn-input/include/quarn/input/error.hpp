#pragma once
// The error value of the platform layer: a 32-bit status code in the Windows
// HRESULT form and, optionally, a message. Backends of every platform report
// their failures with it, so that callers log one format everywhere.

#include <cstdint>
#include <optional>
#include <string>

namespace quarn::input {

// Status codes the platform layer gives itself.
inline constexpr std::uint32_t kUnexpected = 0x8000FFFF;      // E_UNEXPECTED
inline constexpr std::uint32_t kFailed = 0x80004005;          // E_FAIL
inline constexpr std::uint32_t kNotImplemented = 0x80004001;  // E_NOTIMPL

// HRESULT_FROM_WIN32: 0 stays 0, other codes go into the Win32 facility.
constexpr std::uint32_t status_from_win32(std::uint32_t code) {
  return code == 0 ? 0 : (code & 0xFFFF) | 0x80070000;
}

class PlatformError {
 public:
  explicit PlatformError(std::uint32_t code, std::optional<std::string> message = std::nullopt)
      : code_(code), message_(std::move(message)) {}

  // A failure of this layer's own with a message: the code is E_UNEXPECTED.
  static PlatformError unexpected(std::string message) {
    return PlatformError(kUnexpected, std::move(message));
  }

  std::uint32_t code() const { return code_; }
  const std::optional<std::string>& message() const { return message_; }

  // "message (0x8000FFFF)"; without a message the code alone: "0x80070005".
  std::string display() const;

  bool operator==(const PlatformError&) const = default;

 private:
  std::uint32_t code_;
  std::optional<std::string> message_;
};

// "0x" and eight upper-case hexadecimal digits.
std::string status_text(std::uint32_t code);

}  // namespace quarn::input
