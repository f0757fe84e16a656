#pragma once
// The account and sync driver as start-up and the link handler reach it:
// the account task, the browser sign-in and its completion by a callback
// link. The driver holds the sign-in service, the account and the sync
// engine over one service client and the platform's token store.
//
// Threads. The tasks run on the async runtime; each may be started from any
// thread, and two completions for the same link may run at once: only one of
// them can take the pending sign-in.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quarn/base/task.hpp"
#include "quarn/core/token_store.hpp"

namespace quarn::store {
class Store;
}

namespace quarn::app {

class App;

class AccountDriver {
 public:
  virtual ~AccountDriver() = default;
  // Refreshes the account, starts sync when signed in and reports every
  // change of the account view to the pages; runs until the process ends.
  virtual Task<void> run_account_watch() = 0;
  // Starts a device sign-in and opens its page in the browser.
  virtual Task<void> run_sign_in() = 0;
  // Completes the pending sign-in with a callback link (already checked to be
  // a `quarn://auth` link with one grant).
  virtual Task<void> complete_sign_in(std::string link) = 0;
};

// What start-up hands the driver it builds.
struct AccountInputs {
  std::string device_name;              // "Desktop-ABC123"
  std::optional<std::string> api_base;  // ".../api/quarn/v1/"; absent: not configured
  std::string client_id;                // "windows/0.1.0"
  std::string version;                  // "0.1.0"
  std::shared_ptr<core::TokenStore> token_store;
  std::shared_ptr<store::Store> store;
};

// Builds the driver; an empty maker leaves the account absent.
using AccountDriverMaker =
    std::function<std::shared_ptr<AccountDriver>(App& app, const AccountInputs& inputs)>;

}  // namespace quarn::app
