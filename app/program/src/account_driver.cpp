#include "account_driver.hpp"

#include <utility>
#include <variant>

#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/app/protocol/events.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/url.hpp"
#include "quarn/core/settings.hpp"
#include "quarn/store/sync.hpp"
#include "quarn/sync/account.hpp"
#include "quarn/sync/api.hpp"
#include "quarn/sync/engine.hpp"

namespace quarn::app {

namespace {

constexpr std::string_view kApiPathNoSlash = "api/quarn/v1/";

// The host of the built-in service address, which the account view names
// and the device token's credential is named after.
std::string built_in_host() {
  auto address = url::parse_url(core::kDefaultServiceUrl);
  return address && address->host ? *address->host : std::string("quarn.app");
}

// The client appends the API path to the service address itself.
std::string service_address(const std::optional<std::string>& api_base) {
  if (!api_base) return {};
  std::string_view base = *api_base;
  if (base.ends_with(kApiPathNoSlash)) base.remove_suffix(kApiPathNoSlash.size());
  return std::string(base);
}

// The one line the account view shows for a failed sign-in.
std::string sign_in_failure_text(const sync::SignInError& error) {
  if (error.is<sync::SignInError::TimedOut>()) {
    return "Sign-in timed out. Start again when you're ready.";
  }
  if (error.is<sync::SignInError::Cancelled>()) return "Sign-in cancelled.";
  if (const sync::ApiError* api = error.api(); api && api->is<sync::ApiError::Network>()) {
    return "Couldn't reach " + built_in_host() + ". Check your connection and try again.";
  }
  return "Sign-in didn't finish: " + error.display();
}

class ProgramAccountDriver final : public AccountDriver,
                                   public std::enable_shared_from_this<ProgramAccountDriver> {
 public:
  ProgramAccountDriver(Runtime& runtime, const AccountInputs& inputs, AccountDriverHooks hooks,
                       AccountDriverOptions options)
      : runtime_(runtime), hooks_(std::move(hooks)) {
    service_ = options.service;
    if (!service_) {
      sync::ApiClientConfig config;
      config.service_url = service_address(inputs.api_base);
      config.client_id = inputs.client_id;
      config.token_host = options.token_host;
      config.request_timeout = options.request_timeout;
      config.token_timeout = options.token_timeout;
      service_ = std::make_shared<sync::ApiClient>(runtime, std::move(config), inputs.token_store);
    }
    account_ = sync::Account::create(runtime, service_, inputs.token_store, options.token_timeout);

    sync::SignInConfig sign_in;
    sign_in.device_name = inputs.device_name;
    sign_in.app_version = inputs.version;
    sign_in.expiry = options.sign_in_expiry;
    sign_in_ = sync::SignInService::create(runtime, service_, account_, std::move(sign_in));

    auto notebook = std::make_shared<store::NotebookSync>(
        inputs.store, [&runtime] { return runtime.clock().now_unix_millis(); });
    sync::SyncEngineOptions engine_options;
    engine_options.token_generation = [account = account_] { return account->token_generation(); };
    engine_ =
        sync::SyncEngine::create(runtime, std::move(notebook), service_, std::move(engine_options));
  }

  Task<void> run_account_watch() override;
  Task<void> complete_sign_in(std::string link) override;

  AccountStatus status() override;
  bool is_signed_in() override { return account_->is_signed_in(); }
  void start_sign_in() override;
  void cancel_sign_in() override { sign_in_->cancel(); }
  Task<void> refresh() override;

  Task<void> stop_sync() override { return engine_->stop_and_reset(); }
  Task<Result<void, std::string>> revoke_device() override;
  void sign_out_locally() override { (void)account_->sign_out_locally(); }

  void request_sync() override { engine_->request_sync(); }
  std::int64_t edit_timestamp() override { return engine_->edit_timestamp(); }

 private:
  // The service refused the token of `generation`: when that is still the
  // stored one, the device is signed out here and sync stops and forgets
  // its position.
  Task<void> sign_out_rejected_device(std::uint64_t generation);
  void report() {
    if (hooks_.report) hooks_.report(status());
  }

  Runtime& runtime_;
  AccountDriverHooks hooks_;
  std::shared_ptr<const sync::ServiceApi> service_;
  std::shared_ptr<sync::Account> account_;
  std::shared_ptr<sync::SignInService> sign_in_;
  std::shared_ptr<sync::SyncEngine> engine_;
};

AccountStatus ProgramAccountDriver::status() {
  const sync::AccountInfo info = account_->info();
  const sync::SignInPhase phase = sign_in_->phase();
  const sync::SyncStatus progress = engine_->status();

  AccountStatus status;
  if (phase.signing_in()) {
    status.state = AccountState::signing_in;
  } else {
    status.state = info.signed_in ? AccountState::signed_in : AccountState::signed_out;
  }
  if (phase.kind == sync::SignInPhase::Kind::Failed && phase.error) {
    status.message = sign_in_failure_text(*phase.error);
  } else {
    status.message = info.message;
  }
  status.email = info.email;
  status.plan = info.plan;
  status.used = info.used;
  status.limit = info.limit;
  status.resets_at = info.resets_at;
  if (info.signed_in) {
    status.sync = SyncStatus{progress.last_synced_at, progress.pending, progress.last_error};
  }
  return status;
}

void ProgramAccountDriver::start_sign_in() {
  sync::SignInPage page{hooks_.dark_page, hooks_.open_page};
  if (!page.open) {
    page.open = [](const std::string&) -> Result<void, std::string> {
      return fail(std::string("there is no browser to open"));
    };
  }
  runtime_.spawn([sign_in = sign_in_, page = std::move(page)]() -> Task<void> {
    auto starting = sign_in->start(page);
    co_await std::move(starting);
  });
}

Task<void> ProgramAccountDriver::refresh() {
  auto self = shared_from_this();
  const bool was_signed_in = account_->is_signed_in();
  co_await account_->refresh();
  // The service signed the device out: sync stops too, and does not go on
  // asking without a token.
  if (was_signed_in && !account_->is_signed_in()) co_await engine_->stop_and_reset();
}

Task<Result<void, std::string>> ProgramAccountDriver::revoke_device() {
  auto revoking = service_->device_revoke();
  sync::ApiResult<void> revoked = co_await std::move(revoking);
  if (!revoked) co_return fail(revoked.error().display());
  co_return Result<void, std::string>();
}

Task<void> ProgramAccountDriver::complete_sign_in(std::string link) {
  auto self = shared_from_this();
  auto completing = sign_in_->complete(std::move(link));
  const bool signed_in = co_await std::move(completing);
  if (!signed_in) co_return;
  // The new account's facts, every row of the notebook for it, one run at
  // once and then the loop.
  co_await account_->refresh();
  co_await engine_->reset_for_sign_in();
  co_await engine_->sync_now();
  sync::start_sync_engine(engine_);
}

Task<void> ProgramAccountDriver::sign_out_rejected_device(std::uint64_t generation) {
  auto rejecting = account_->on_device_rejected(generation);
  const bool signed_out = co_await std::move(rejecting);
  // A newer token is kept meanwhile: its sign-in owns the sync loop now.
  if (!signed_out) co_return;
  co_await engine_->stop_and_reset();
}

Task<void> ProgramAccountDriver::run_account_watch() {
  auto self = shared_from_this();
  // Subscribed first, so that the refresh below is reported too.
  WatchReceiver<sync::AccountInfo> info = account_->subscribe();
  WatchReceiver<sync::SignInPhase> phase = sign_in_->subscribe();
  WatchReceiver<sync::SyncStatus> progress = engine_->subscribe_status();
  if (account_->is_signed_in()) {
    co_await refresh();
    if (account_->is_signed_in()) sync::start_sync_engine(engine_);
  }
  // A signed-out run is acted on once: the reset clears the flag, and only
  // a later run can raise it again.
  bool rejection_handled = false;
  for (;;) {
    auto info_changed = info.changed();
    auto phase_changed = phase.changed();
    auto sync_changed = progress.changed();
    std::variant<bool, bool, bool> woke =
        co_await (std::move(info_changed) || std::move(phase_changed) || std::move(sync_changed));
    if (!std::visit([](bool open) { return open; }, woke)) co_return;  // the driver is gone

    const sync::SyncStatus current = engine_->status();
    if (!current.signed_out) {
      rejection_handled = false;
    } else if (!rejection_handled) {
      rejection_handled = true;
      co_await sign_out_rejected_device(current.signed_out_token);
    }
    report();
  }
}

}  // namespace

AccountDriverOptions AccountDriverOptions::defaults() {
  AccountDriverOptions options;
  options.token_host = built_in_host();
  return options;
}

AccountDriverOptions AccountDriverOptions::for_service(const std::optional<std::string>& api_base) {
  AccountDriverOptions options = defaults();
  if (!api_base) return options;
  auto address = url::HttpUrl::parse(*api_base);
  if (address && address->is_loopback() && address->url().host) {
    options.token_host = *address->url().host;
  }
  return options;
}

std::shared_ptr<AccountDriver> create_account_driver(Runtime& runtime, const AccountInputs& inputs,
                                                     AccountDriverHooks hooks,
                                                     AccountDriverOptions options) {
  return std::make_shared<ProgramAccountDriver>(runtime, inputs, std::move(hooks),
                                                std::move(options));
}

AccountDriverHooks program_account_hooks(shell::Shell& shell,
                                         std::function<std::shared_ptr<AppState>()> state) {
  AccountDriverHooks hooks;
  hooks.report = [&shell](const AccountStatus& status) { emit_account_changed(shell, status); };
  hooks.dark_page = [state] {
    std::shared_ptr<AppState> current = state();
    return current && current_theme(*current).dark;
  };
  hooks.open_page = [state](const std::string& address) -> Result<void, std::string> {
    std::shared_ptr<AppState> current = state();
    if (!current || !current->flow) return fail(std::string("Quarn is still starting"));
    return current->flow->open_external_url(address);
  };
  return hooks;
}

}  // namespace quarn::app
