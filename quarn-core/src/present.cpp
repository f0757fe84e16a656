#include "quarn/core/present.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "quarn/base/utf8.hpp"

namespace quarn::core {
namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// An unsigned decimal number: an optional "+", then one or more digits, no
// larger than `largest`.
std::optional<std::uint64_t> parse_unsigned(std::string_view piece, std::uint64_t largest) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc() || end != piece.data() + piece.size() || value > largest) {
    return std::nullopt;
  }
  return value;
}

// "1 July" from a reset time such as "2026-07-01T00:00:00Z". Only the date
// written in the first ten bytes counts; nothing is converted to local time.
std::optional<std::string> reset_date_text(const std::optional<std::string>& resets_at) {
  constexpr std::size_t kDateBytes = 10;
  if (!resets_at || resets_at->size() < kDateBytes ||
      !text::is_char_boundary(*resets_at, kDateBytes)) {
    return std::nullopt;
  }
  std::string_view date = std::string_view(*resets_at).substr(0, kDateBytes);
  std::size_t first_dash = date.find('-');
  if (first_dash == std::string_view::npos) return std::nullopt;
  std::string_view rest = date.substr(first_dash + 1);  // the year is skipped unchecked
  std::size_t second_dash = rest.find('-');
  if (second_dash == std::string_view::npos) return std::nullopt;
  std::string_view day_piece = rest.substr(second_dash + 1);
  day_piece = day_piece.substr(0, day_piece.find('-'));

  auto month =
      parse_unsigned(rest.substr(0, second_dash), std::numeric_limits<std::uint64_t>::max());
  auto day = parse_unsigned(day_piece, std::numeric_limits<std::uint32_t>::max());
  if (!month || *month < 1 || *month > 12 || !day) return std::nullopt;
  return fmt::format("{} {}", *day, kMonthNames[*month - 1]);
}

struct UserText {
  std::string operator()(const LookupError::SignedOut&) const {
    return "Sign in again to keep looking things up.";
  }
  std::string operator()(const LookupError::QuotaExceeded& quota) const {
    std::optional<std::string> date = reset_date_text(quota.resets_at);
    if (!date) return "You've used this month's lookups.";
    return fmt::format("You've used this month's lookups. More on {}.", *date);
  }
  std::string operator()(const LookupError::RateLimited&) const { return "Slow down a moment."; }
  std::string operator()(const LookupError::TooLong&) const { return "Too long to look up."; }
  std::string operator()(const LookupError::Network&) const { return "Couldn't reach Quarn."; }
  std::string operator()(const LookupError::Http& http) const {
    return fmt::format("Quarn returned an error ({}).", http.status);
  }
  std::string operator()(const LookupError::ServerBusy&) const {
    return "Quarn is busy right now. Try again in a moment.";
  }
  std::string operator()(const LookupError::EmptyResponse&) const {
    return "Quarn sent an empty answer.";
  }
  std::string operator()(const LookupError::NotConfigured& not_configured) const {
    return not_configured.sentence;
  }
  std::string operator()(const LookupError::Cancelled&) const { return "Cancelled."; }
};

bool is_retryable(LookupError::Kind kind) {
  using Kind = LookupError::Kind;
  switch (kind) {
    case Kind::rate_limited:
    case Kind::network:
    case Kind::http:
    case Kind::server_busy:
    case Kind::empty_response:
      return true;
    case Kind::signed_out:
    case Kind::quota_exceeded:
    case Kind::too_long:
    case Kind::not_configured:
    case Kind::cancelled:
      return false;
  }
  return false;
}

}  // namespace

std::string_view error_action_word(ErrorAction action) {
  return action == ErrorAction::upgrade ? "upgrade" : "signIn";
}

std::string lookup_error_message(const LookupError& error) {
  return std::visit(UserText{}, error.value());
}

ErrorPayload ErrorPayload::from_error(const LookupError& error) {
  ErrorPayload payload;
  payload.message = lookup_error_message(error);
  payload.retryable = is_retryable(error.kind());
  if (error.is<LookupError::SignedOut>()) payload.action = ErrorAction::sign_in;
  if (const auto* quota = error.get_if<LookupError::QuotaExceeded>()) {
    payload.action = ErrorAction::upgrade;
    payload.upgrade_url = quota->upgrade_url;
  }
  return payload;
}

}  // namespace quarn::core
