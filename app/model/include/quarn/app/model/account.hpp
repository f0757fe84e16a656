#pragma once
// The account and sync driver as start-up, the link handler, the page
// commands, the settings view and the notebook commands reach it: the account
// task, the account view, the browser sign-in and its completion by a
// callback link, the steps of a sign-out, and the two sync services a
// notebook change uses. The program's driver (sign-in service, account and
// sync engine over one API client and the device-token store,
// program/account_driver.hpp) implements it; an internal build has none,
// and its account view reads "internal".
//
// Threads. Every member is safe from any thread and from tasks; none blocks
// on the network (the awaitable ones suspend instead). The driver reports
// every change of the account, the sign-in phase or the sync status to the
// pages itself, as "account:changed". Two completions for the same link may
// run at once: only one of them can take the pending sign-in.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/base/error.hpp"
#include "quarn/base/task.hpp"

namespace quarn::app {

enum class AccountState : std::uint8_t { signed_out, signing_in, signed_in, internal };

// "signedOut", "signingIn", "signedIn", "internal".
std::string_view account_state_word(AccountState state);

struct SyncStatus {
  std::optional<std::int64_t> last_synced_at;  // ms since 1970 of the last completed sync
  std::uint64_t pending = 0;                   // local notebook changes not yet sent
  std::optional<std::string> last_error;
  bool operator==(const SyncStatus&) const = default;
};

// The account view the settings and onboarding pages show.
struct AccountStatus {
  AccountState state = AccountState::signed_out;
  std::optional<std::string> email;
  std::optional<std::string> plan;
  std::optional<std::uint32_t> used;   // lookups used this month
  std::optional<std::uint32_t> limit;  // lookups allowed per month
  std::optional<std::string> resets_at;
  std::optional<SyncStatus> sync;  // only while signed in
  std::optional<std::string> message;

  // The fixed view of a build without sign-in and sync.
  static AccountStatus internal_build();
  bool operator==(const AccountStatus&) const = default;
};

inline constexpr std::string_view kInternalBuildMessage =
    "Internal build \xe2\x80\x94 sign-in and sync are off in this build";

class AccountDriver {
 public:
  virtual ~AccountDriver() = default;

  // The account view: "signingIn" while a browser sign-in is in progress,
  // else signed in or out; the last known account facts; the sync status
  // only while signed in; the text of the last sign-in outcome.
  virtual AccountStatus status() = 0;
  // Whether a device token is known.
  virtual bool is_signed_in() = 0;

  // Starts the browser sign-in as a detached task and returns at once; its
  // failures are logged and shown through the account view. The settings
  // and onboarding pages, the tray and the link handler start it here.
  virtual void start_sign_in() = 0;
  // Completes the pending sign-in with a callback link, already checked to
  // be a `quarn://auth` link with one grant. Two completions for one link
  // may run at once: only one of them can take the pending sign-in; the
  // other logs that no sign-in is waiting and changes nothing. After a success it
  // brings the account and the notebook up to date and starts sync.
  virtual Task<void> complete_sign_in(std::string link) = 0;
  // Drops a pending sign-in (a later callback link no longer completes it)
  // and sets the sign-in phase to idle, also when none was pending.
  virtual void cancel_sign_in() = 0;
  // Asks the service for the account's current state; a rejected device is
  // signed out locally, other failures are kept as the account's message.
  virtual Task<void> refresh() = 0;

  // The steps of a sign-out, in this order.
  // Aborts the sync loop, clears the pull cursor and resets the sync status.
  virtual Task<void> stop_sync() = 0;
  // Asks the service to revoke this device while its token still exists;
  // fails with the error's display text.
  virtual Task<Result<void, std::string>> revoke_device() = 0;
  // Deletes the device token (a failure is logged) and clears the account facts.
  virtual void sign_out_locally() = 0;

  // A local notebook change happened: counts it and wakes the sync loop.
  virtual void request_sync() = 0;
  // The time to stamp a local edit with: the later of the clock and the last
  // server time seen in a pull.
  virtual std::int64_t edit_timestamp() = 0;

  // The account task: refreshes the account, starts sync when signed in and
  // reports every change of the account view as "account:changed"; runs
  // until the process ends.
  virtual Task<void> run_account_watch() = 0;
};

}  // namespace quarn::app
