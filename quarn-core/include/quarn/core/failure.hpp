#pragma once
// LookupError: the one failure of a lookup, an explanation or a page
// translation. It has no display text of its own: the user sees
// lookup_error_message (present.hpp); logs get its debug form, which is what
// fmt prints for it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "quarn/base/error.hpp"

namespace quarn::core {

class LookupError : public VariantError<LookupError> {
 public:
  // The variants, in the order of their numbers (kind()).
  struct SignedOut {
    bool operator==(const SignedOut&) const = default;
  };
  struct QuotaExceeded {
    std::optional<std::string> resets_at;    // the reset date as the service sends it
    std::optional<std::string> upgrade_url;  // where the plan can be raised
    bool operator==(const QuotaExceeded&) const = default;
  };
  struct RateLimited {
    bool operator==(const RateLimited&) const = default;
  };
  struct TooLong {
    bool operator==(const TooLong&) const = default;
  };
  struct Network {
    std::string detail;  // technical; never shown to the user
    bool operator==(const Network&) const = default;
  };
  struct Http {
    std::uint16_t status = 0;
    std::string message;  // never shown to the user
    bool operator==(const Http&) const = default;
  };
  struct ServerBusy {
    bool operator==(const ServerBusy&) const = default;
  };
  struct EmptyResponse {
    bool operator==(const EmptyResponse&) const = default;
  };
  struct NotConfigured {
    std::string sentence;  // a complete sentence for the user
    bool operator==(const NotConfigured&) const = default;
  };
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };

  using Variant = std::variant<SignedOut, QuotaExceeded, RateLimited, TooLong, Network, Http,
                               ServerBusy, EmptyResponse, NotConfigured, Cancelled>;

  // The variant number, 0 (SignedOut) to 9 (Cancelled).
  enum class Kind : std::uint8_t {
    signed_out = 0,
    quota_exceeded = 1,
    rate_limited = 2,
    too_long = 3,
    network = 4,
    http = 5,
    server_busy = 6,
    empty_response = 7,
    not_configured = 8,
    cancelled = 9,
  };

  template <typename Alternative>
  requires std::is_constructible_v<Variant, Alternative&&> LookupError(Alternative&& alternative)
      : value_(std::forward<Alternative>(alternative)) {}

  static LookupError signed_out() { return SignedOut{}; }
  static LookupError quota_exceeded(std::optional<std::string> resets_at,
                                    std::optional<std::string> upgrade_url) {
    return QuotaExceeded{std::move(resets_at), std::move(upgrade_url)};
  }
  static LookupError rate_limited() { return RateLimited{}; }
  static LookupError too_long() { return TooLong{}; }
  static LookupError network(std::string detail) { return Network{std::move(detail)}; }
  static LookupError http(std::uint16_t status, std::string message) {
    return Http{status, std::move(message)};
  }
  static LookupError server_busy() { return ServerBusy{}; }
  static LookupError empty_response() { return EmptyResponse{}; }
  static LookupError not_configured(std::string sentence) {
    return NotConfigured{std::move(sentence)};
  }
  static LookupError cancelled() { return Cancelled{}; }

  const Variant& value() const { return value_; }

  // For log lines: the variant's name and its fields by name, texts quoted,
  // e.g. Http { status: 502, message: "bad gateway" }.
  std::string debug_form() const;

  bool operator==(const LookupError&) const = default;

 private:
  Variant value_;
};

}  // namespace quarn::core

template <>
struct fmt::formatter<quarn::core::LookupError> : fmt::formatter<std::string_view> {
  auto format(const quarn::core::LookupError& error, fmt::format_context& context) const {
    return fmt::formatter<std::string_view>::format(error.debug_form(), context);
  }
};
