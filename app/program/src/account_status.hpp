#pragma once
// The account view the settings and onboarding pages show, built from what
// the account driver knows: the account facts, where a browser sign-in
// stands and the notebook sync's status. The driver's `status()` builds it
// here, so that the rules for its state and its one line of message text
// live in one place:
//
//   sign-in                          state                  message
//   waiting for the browser,         "signingIn"            the facts' message
//   exchanging the grant
//   failed: timed out                signed in or out       "Sign-in timed out. Start again when
//   you're ready." failed: cancelled                signed in or out       "Sign-in cancelled."
//   failed: service not reached      signed in or out       "Couldn't reach <built-in host>. Check
//   your ..." failed: anything else            signed in or out       "Sign-in didn't finish: " +
//   the error's text idle                             signed in or out       the facts' message
//
// "signed in or out" follows whether a device token is stored. The sync
// status is shown only while signed in.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "quarn/app/model/account.hpp"

namespace quarn::app {

// The account's facts as the account keeps them.
struct AccountFacts {
  bool signed_in = false;  // a device token is stored
  std::optional<std::string> email;
  std::optional<std::string> plan;
  std::optional<std::uint32_t> used;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> resets_at;  // as the service wrote it
  std::optional<std::string> message;    // e.g. the text of a failed refresh
};

// Where a browser sign-in stands.
struct SignInStanding {
  enum class Stage : std::uint8_t { idle, waiting_for_browser, exchanging, failed };
  // Why a failed sign-in failed, as far as the view tells them apart.
  enum class Failure : std::uint8_t { timed_out, cancelled, service_unreachable, other };

  Stage stage = Stage::idle;
  Failure failure = Failure::other;  // for `failed`
  std::string failure_text;          // the error's display text, for `other`

  static SignInStanding failed(Failure failure, std::string text = {}) {
    return {Stage::failed, failure, std::move(text)};
  }
};

// The host name the "Couldn't reach" message names: that of the service
// address this program was built with, whatever the serviceUrl setting says.
std::string built_in_service_host();

AccountStatus build_account_status(const AccountFacts& facts, const SignInStanding& sign_in,
                                   const SyncStatus& sync);

}  // namespace quarn::app
