#pragma once
// The program's account driver: the browser sign-in, the account and the
// notebook's sync engine over one service client and the device-token store,
// behind the AccountDriver interface (account.hpp).
//
// What the driver needs of the running program comes in as hooks, so that
// tests build it on a headless runtime: how to tell the pages that the
// account view changed, whether the sign-in page opens dark, and how a
// checked address is opened in the browser.
//
// Threads: as AccountDriver. The hooks are called from tasks on the worker
// pool and must not block.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quarn/app/model/account.hpp"
#include "quarn/app/program/app.hpp"
#include "quarn/base/error.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/core/token_calls.hpp"

namespace quarn::shell {
class Shell;
}
namespace quarn::sync {
class ServiceApi;
}

namespace quarn::app {

struct AppState;

struct AccountDriverHooks {
  // The account view changed: "account:changed" to the pages.
  std::function<void(const AccountStatus& status)> report;
  // Whether the sign-in page is shown dark; light when empty.
  std::function<bool()> dark_page;
  // Opens a checked address in the browser.
  std::function<Result<void, std::string>(const std::string& address)> open_page;
};

struct AccountDriverOptions {
  // The host the device token may travel to: the client carries it to no
  // other host.
  std::string token_host;
  std::chrono::milliseconds request_timeout{30'000};
  // A pending sign-in ends this long after its page opened.
  std::chrono::seconds sign_in_expiry{600};
  // The most one call of the token store may take.
  Duration token_timeout = core::kTokenCallTimeout;
  // The service to talk to instead of a client for the inputs' address (tests).
  std::shared_ptr<const sync::ServiceApi> service;

  // The built-in service's host as the token's.
  static AccountDriverOptions defaults();
  // As `defaults`, except that a service address on this machine (a local
  // test or demo service) is the token's host, as it is for lookups.
  static AccountDriverOptions for_service(const std::optional<std::string>& api_base);
};

// The driver over the inputs, reading the stored token once.
std::shared_ptr<AccountDriver> create_account_driver(
    Runtime& runtime, const AccountInputs& inputs, AccountDriverHooks hooks,
    AccountDriverOptions options = AccountDriverOptions::defaults());

// The hooks of the running program: "account:changed" through the shell, the
// page's theme from the appearance setting (for "system" the system's app
// theme), and opening through the flow; before the state is registered the
// page opens light and cannot be opened.
AccountDriverHooks program_account_hooks(shell::Shell& shell,
                                         std::function<std::shared_ptr<AppState>()> state);

// The program's driver, as start-up builds it (an AccountDriverMaker).
std::shared_ptr<AccountDriver> make_account_driver(App& app, const AccountInputs& inputs);

}  // namespace quarn::app
