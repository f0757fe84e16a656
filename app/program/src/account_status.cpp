#include "account_status.hpp"

#include "quarn/base/url.hpp"
#include "quarn/core/settings.hpp"

namespace quarn::app {

namespace {

using Stage = SignInStanding::Stage;
using Failure = SignInStanding::Failure;

std::optional<std::string> failure_message(const SignInStanding& sign_in) {
  switch (sign_in.failure) {
    case Failure::timed_out:
      return "Sign-in timed out. Start again when you're ready.";
    case Failure::cancelled:
      return "Sign-in cancelled.";
    case Failure::service_unreachable:
      return "Couldn't reach " + built_in_service_host() + ". Check your connection and try again.";
    case Failure::other:
      break;
  }
  return "Sign-in didn't finish: " + sign_in.failure_text;
}

}  // namespace

std::string built_in_service_host() {
  const auto address = url::parse_url(core::kDefaultServiceUrl);
  if (!address || !address->host || address->host->empty()) return "Quarn";
  return *address->host;
}

AccountStatus build_account_status(const AccountFacts& facts, const SignInStanding& sign_in,
                                   const SyncStatus& sync) {
  AccountStatus status;
  const bool signing_in =
      sign_in.stage == Stage::waiting_for_browser || sign_in.stage == Stage::exchanging;
  if (signing_in) {
    status.state = AccountState::signing_in;
  } else {
    status.state = facts.signed_in ? AccountState::signed_in : AccountState::signed_out;
  }
  status.message = sign_in.stage == Stage::failed ? failure_message(sign_in) : facts.message;
  status.email = facts.email;
  status.plan = facts.plan;
  status.used = facts.used;
  status.limit = facts.limit;
  status.resets_at = facts.resets_at;
  if (facts.signed_in) status.sync = sync;
  return status;
}

}  // namespace quarn::app
