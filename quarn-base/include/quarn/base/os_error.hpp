#pragma once
// The error of a failing operating-system call, shared by every platform
// facility (input and media alike): a 32-bit status code and, optionally, a
// message. Its text is the message followed by the code in parentheses, or
// the code alone:
//   "no capture frame arrived in time (0x800705B4)"   "0x80070005"
// The codes have the form of the Windows status codes the specified texts
// show; backends of other systems pass the nearest code below with a message
// of their own.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace quarn {

namespace os_codes {
inline constexpr std::uint32_t kNotImplemented = 0x80004001;   // E_NOTIMPL
inline constexpr std::uint32_t kAbort = 0x80004004;            // E_ABORT
inline constexpr std::uint32_t kFail = 0x80004005;             // E_FAIL
inline constexpr std::uint32_t kUnexpected = 0x8000FFFF;       // E_UNEXPECTED
inline constexpr std::uint32_t kFileNotFound = 0x80070002;     // from ERROR_FILE_NOT_FOUND
inline constexpr std::uint32_t kAccessDenied = 0x80070005;     // from ERROR_ACCESS_DENIED
inline constexpr std::uint32_t kInvalidArgument = 0x80070057;  // E_INVALIDARG
inline constexpr std::uint32_t kNotFound = 0x80070490;         // from ERROR_NOT_FOUND
inline constexpr std::uint32_t kTimeout = 0x800705B4;          // from ERROR_TIMEOUT
}  // namespace os_codes

// "0x" and eight upper-case hexadecimal digits.
std::string format_error_code(std::uint32_t code);

class OsError {
 public:
  // Trailing white space and line ends of the message are dropped; an empty
  // message counts as none.
  explicit OsError(std::uint32_t code, std::optional<std::string> message = std::nullopt);

  // A failure of the program's own platform code, with a message
  // (E_UNEXPECTED).
  static OsError unexpected(std::string message) {
    return OsError(os_codes::kUnexpected, std::move(message));
  }

  std::uint32_t code() const { return code_; }
  // Empty when the system gave none.
  const std::string& message() const { return message_; }
  std::string display() const;
  bool operator==(const OsError&) const = default;

 private:
  std::uint32_t code_ = 0;
  std::string message_;
};

// A failure of a library or call without a code of its own (E_FAIL).
inline OsError os_failure(std::string message) {
  return OsError(os_codes::kFail, std::move(message));
}

}  // namespace quarn
