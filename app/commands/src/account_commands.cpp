// The account commands of the settings and onboarding pages, and the
// account services the other commands share. None reports a failure to the
// page: outcomes reach the pages through the account view.

#include "call.hpp"
#include "quarn/app/model/account.hpp"
#include "quarn/app/protocol/settings_view.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/runtime.hpp"

namespace quarn::app {

void spawn_sign_in(AppState& state) {
  if (state.account) state.account->start_sign_in();
}

std::int64_t edit_time(AppState& state) {
  return state.account ? state.account->edit_timestamp() : state.runtime->clock().now_unix_millis();
}

void nudge_sync(AppState& state) {
  if (state.account && state.account->is_signed_in()) state.account->request_sync();
}

void account_sign_in(Call& call) {
  spawn_sign_in(call.state);
  call.answer_null();
}

void account_cancel_sign_in(Call& call) {
  if (call.state.account) call.state.account->cancel_sign_in();
  call.answer_null();
}

// Sync stopped, then the service told, then the token deleted, then the
// pages told; a refused revocation still signs out here.
Task<void> account_sign_out(std::shared_ptr<AppState> state, shell::Invocation invocation) {
  if (std::shared_ptr<AccountDriver> account = state->account) {
    co_await account->stop_sync();
    auto revoked = co_await account->revoke_device();
    if (!revoked) {
      log::warn("couldn't revoke the device; signing out locally", {{"error", revoked.error()}});
    }
    account->sign_out_locally();
  }
  broadcast_settings_changed(*state);
  invocation.responder.answer("null");
}

}  // namespace quarn::app
