#pragma once
// What the user is shown of a failed lookup: its sentence and the payload a
// page receives (the panel's error box, the screen-translation failure).

#include <optional>
#include <string>
#include <string_view>

#include "quarn/core/failure.hpp"

namespace quarn::core {

// The button a failure offers besides "Retry".
enum class ErrorAction : std::uint8_t { sign_in = 0, upgrade = 1 };

// "signIn" or "upgrade", as the pages receive it.
std::string_view error_action_word(ErrorAction action);

// The one sentence the user sees for a failure. Technical details (the
// network detail, the HTTP message) never appear in it.
std::string lookup_error_message(const LookupError& error);

struct ErrorPayload {
  std::string message;  // lookup_error_message
  bool retryable = false;
  std::optional<ErrorAction> action;
  std::optional<std::string> upgrade_url;  // only QuotaExceeded's, when it has one

  static ErrorPayload from_error(const LookupError& error);

  bool operator==(const ErrorPayload&) const = default;
};

}  // namespace quarn::core
