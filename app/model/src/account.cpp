#include "quarn/app/model/account.hpp"

namespace quarn::app {

std::string_view account_state_word(AccountState state) {
  switch (state) {
    case AccountState::signed_out:
      return "signedOut";
    case AccountState::signing_in:
      return "signingIn";
    case AccountState::signed_in:
      return "signedIn";
    case AccountState::internal:
      return "internal";
  }
  return "signedOut";
}

AccountStatus AccountStatus::internal_build() {
  AccountStatus status;
  status.state = AccountState::internal;
  status.message = std::string(kInternalBuildMessage);
  return status;
}

}  // namespace quarn::app
