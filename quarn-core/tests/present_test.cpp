#include "quarn/core/present.hpp"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quarn/core/failure.hpp"

namespace quarn::core {
namespace {

using Kind = LookupError::Kind;

LookupError quota(std::optional<std::string> resets_at,
                  std::optional<std::string> upgrade_url = std::nullopt) {
  return LookupError::quota_exceeded(std::move(resets_at), std::move(upgrade_url));
}

TEST(LookupError, VariantNumbersFollowTheDeclaredOrder) {
  const std::pair<LookupError, Kind> cases[] = {
      {LookupError::signed_out(), Kind::signed_out},
      {quota(std::nullopt), Kind::quota_exceeded},
      {LookupError::rate_limited(), Kind::rate_limited},
      {LookupError::too_long(), Kind::too_long},
      {LookupError::network("reset"), Kind::network},
      {LookupError::http(500, "x"), Kind::http},
      {LookupError::server_busy(), Kind::server_busy},
      {LookupError::empty_response(), Kind::empty_response},
      {LookupError::not_configured("x"), Kind::not_configured},
      {LookupError::cancelled(), Kind::cancelled},
  };
  for (std::size_t number = 0; number < std::size(cases); ++number) {
    EXPECT_EQ(cases[number].first.kind(), cases[number].second);
    EXPECT_EQ(static_cast<std::size_t>(cases[number].first.kind()), number);
  }
  EXPECT_TRUE(LookupError::signed_out().is<LookupError::SignedOut>());
  EXPECT_EQ(LookupError::http(418, "a"), LookupError::http(418, "a"));
  EXPECT_NE(LookupError::http(418, "a"), LookupError::http(418, "b"));
}

TEST(LookupError, DebugFormNamesVariantAndFieldsAndIsWhatFmtPrints) {
  const std::pair<LookupError, std::string_view> cases[] = {
      {LookupError::signed_out(), "SignedOut"},
      {quota("2026-07-01", std::nullopt),
       R"(QuotaExceeded { resets_at: "2026-07-01", upgrade_url: none })"},
      {LookupError::network("connection \"reset\"\n"), R"(Network("connection \"reset\"\n"))"},
      {LookupError::http(502, "bad gateway"), R"(Http { status: 502, message: "bad gateway" })"},
      {LookupError::not_configured("Set up Dify."), R"(NotConfigured("Set up Dify."))"},
      {LookupError::cancelled(), "Cancelled"},
  };
  for (const auto& [error, expected] : cases) {
    EXPECT_EQ(error.debug_form(), expected);
    EXPECT_EQ(fmt::format("{}", error), expected);
  }
  // invalid UTF-8 in a detail is escaped, never copied into a log line raw
  std::string invalid = LookupError::network("\xFF\xC3").debug_form();
  EXPECT_TRUE(invalid.starts_with("Network(\"")) << invalid;
  EXPECT_EQ(invalid.find('\xFF'), std::string::npos) << invalid;
}

TEST(LookupErrorMessage, EachVariantHasItsSentenceWithoutTechnicalDetail) {
  const std::pair<LookupError, std::string_view> cases[] = {
      {LookupError::signed_out(), "Sign in again to keep looking things up."},
      {quota(std::nullopt), "You've used this month's lookups."},
      {LookupError::rate_limited(), "Slow down a moment."},
      {LookupError::too_long(), "Too long to look up."},
      {LookupError::network("tls handshake failed"), "Couldn't reach Quarn."},
      {LookupError::http(418, "I'm a teapot"), "Quarn returned an error (418)."},
      {LookupError::http(0, ""), "Quarn returned an error (0)."},
      {LookupError::http(65535, ""), "Quarn returned an error (65535)."},
      {LookupError::server_busy(), "Quarn is busy right now. Try again in a moment."},
      {LookupError::empty_response(), "Quarn sent an empty answer."},
      {LookupError::not_configured("Choose a Dify application first."),
       "Choose a Dify application first."},
      {LookupError::not_configured(""), ""},
      {LookupError::cancelled(), "Cancelled."},
  };
  for (const auto& [error, expected] : cases) {
    EXPECT_EQ(lookup_error_message(error), expected) << error.debug_form();
  }
}

TEST(LookupErrorMessage, QuotaSentenceCarriesTheResetDateWhenItReads) {
  const std::string_view without = "You've used this month's lookups.";
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"2026-07-01T00:00:00Z", "1 July"},
      {"2026-12-31", "31 December"},
      {"2026-02-31", "31 February"},  // the day is not checked against the month
      {"2026-+3-+9x", "9 March"},     // "+" is accepted; bytes after the day are ignored
      {"26-1-5T10:00:00+09:00", ""},  // the day piece runs to byte ten
      {"xxxx-01-05", "5 January"},    // the year is not checked
      {"2026-07-1234", "12 July"},    // only the first ten bytes count
      {"2026-01-0004294967295", "0 January"},
      {"-1-0429496", "429496 January"},
      {"\xC3\xA9\xC3\xA9-10-01", "1 October"},
      {std::nullopt, ""},
      {"", ""},
      {"2026-07", ""},
      {"2026-13-01", ""},
      {"2026-00-01", ""},
      {"2026-07-1x", ""},
      {"2026-07-", ""},
      {"2026-+-01Z", ""},
      {"2026-07--1", ""},
      {"20260701T00", ""},
      {"2026/07/01", ""},
      {"2026-07.01T", ""},
      {"2026-07-01\xE2\x82\xAC", "1 July"},  // byte 10 starts the euro sign
      {"2026-07-0\xE2\x82\xAC", ""},         // byte 10 is inside it
      {"--7-1xxxxx", ""},
      {"2026-7-1-x", "1 July"},
  };
  for (const auto& [resets_at, date] : cases) {
    std::string expected =
        date.empty() ? std::string(without) : std::string(without) + " More on " + date + ".";
    EXPECT_EQ(lookup_error_message(quota(resets_at)), expected) << resets_at.value_or("(none)");
  }
}

TEST(ErrorPayload, RetryFlagActionAndUpgradeAddressPerVariant) {
  const struct {
    LookupError error;
    bool retryable;
    std::optional<ErrorAction> action;
    std::optional<std::string> upgrade_url;
  } cases[] = {
      {LookupError::signed_out(), false, ErrorAction::sign_in, std::nullopt},
      {quota(std::nullopt), false, ErrorAction::upgrade, std::nullopt},
      {quota("2026-07-01", "https://quarn.app/upgrade"), false, ErrorAction::upgrade,
       "https://quarn.app/upgrade"},
      {LookupError::rate_limited(), true, std::nullopt, std::nullopt},
      {LookupError::too_long(), false, std::nullopt, std::nullopt},
      {LookupError::network("x"), true, std::nullopt, std::nullopt},
      {LookupError::http(503, "x"), true, std::nullopt, std::nullopt},
      {LookupError::server_busy(), true, std::nullopt, std::nullopt},
      {LookupError::empty_response(), true, std::nullopt, std::nullopt},
      {LookupError::not_configured("x"), false, std::nullopt, std::nullopt},
      {LookupError::cancelled(), false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ErrorPayload payload = ErrorPayload::from_error(c.error);
    EXPECT_EQ(payload.message, lookup_error_message(c.error));
    EXPECT_EQ(payload.retryable, c.retryable) << c.error.debug_form();
    EXPECT_EQ(payload.action, c.action) << c.error.debug_form();
    EXPECT_EQ(payload.upgrade_url, c.upgrade_url) << c.error.debug_form();
  }
  EXPECT_EQ(error_action_word(ErrorAction::sign_in), "signIn");
  EXPECT_EQ(error_action_word(ErrorAction::upgrade), "upgrade");
}

}  // namespace
}  // namespace quarn::core
