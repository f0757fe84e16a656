#pragma once
// What the program knows of the user's account, and the browser sign-in.
//
// `Account` keeps the account facts the account view shows (`AccountInfo`,
// a watch channel), refreshes them from the service and signs the device
// out. The device token itself lives only in the token store; every write or
// removal of it through the account raises the token generation, so that a
// refusal of an older token is never taken for a refusal of the current one.
//
// `SignInService` drives a device sign-in with PKCE: `start` asks the
// service for a sign-in page and opens it, `complete` takes the grant of the
// quarn://auth callback link and exchanges it for a device token, `cancel`
// ends it. Its phase is a watch channel too. A generation raised by every
// start and cancel keeps a late answer from changing the phase of a newer
// sign-in, and a sign-in completes only while it is still the one waiting:
// a link whose grant the service refuses leaves it waiting, and an exchange
// that ends after a cancel or a newer start, or whose token cannot be kept,
// is undone (the new token is revoked, never kept).
//
// Token store calls run one at a time on the runtime's blocking pool, each
// given up after a time-out ("the keyring did not answer"; see
// quarn/core/token_calls.hpp). All members are safe from any thread; no lock
// is held across a request or a wait.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "quarn/base/error.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/base/task.hpp"
#include "quarn/base/watch.hpp"
#include "quarn/core/token_calls.hpp"
#include "quarn/core/token_store.hpp"
#include "quarn/sync/api.hpp"

namespace quarn::sync {

struct AccountInfo {
  std::optional<std::string> email{};
  std::optional<std::string> plan{};
  std::optional<std::string> resets_at{};  // as the service wrote it
  std::optional<std::string> message{};    // the last problem met while refreshing
  std::optional<std::uint32_t> used{};
  std::optional<std::uint32_t> limit{};
  bool signed_in = false;

  // Every fact absent and not signed in.
  static AccountInfo signed_out() { return {}; }
  bool operator==(const AccountInfo&) const = default;
};

// The facts of the account answer: an empty e-mail counts as none.
AccountInfo account_info_from_me(Me me);

class Account : public std::enable_shared_from_this<Account> {
 public:
  // Reads the stored token once, waiting on the calling thread (start-up,
  // never a worker): signed in when a non-empty token is stored. Every call
  // of the token store is given up after `token_timeout`.
  static std::shared_ptr<Account> create(Runtime& runtime,
                                         std::shared_ptr<const ServiceApi> service,
                                         std::shared_ptr<core::TokenStore> token_store,
                                         Duration token_timeout = core::kTokenCallTimeout);

  AccountInfo info() const;
  bool is_signed_in() const;
  WatchReceiver<AccountInfo> subscribe() const;
  const ServiceApi& service() const { return *service_; }
  // Raised by every token write and removal made through this account.
  std::uint64_t token_generation() const;

  // Asks the service for the account facts. No token: signed out. The
  // signed-out answer to the token that is still current signs the device
  // out; any other failure, a token store that did not answer included,
  // keeps the facts and shows its text as the message. An answer about a
  // token that was replaced meanwhile changes nothing.
  Task<void> refresh();
  // Keeps a new device token (raising the generation). A write the store did
  // not finish in time fails, and leaves the store as it was.
  Task<Result<void, core::TokenStoreError>> save_token(std::string token);
  // Asks the service to revoke the device, then signs out locally whatever
  // it answered, and waits for the token's removal.
  Task<void> sign_out();
  // Shows the signed-out facts at once and removes the token in a task of
  // its own (a failure is logged); its handle lets a caller wait for it. A
  // token kept by a sign-in that comes meanwhile is not removed.
  TaskHandle sign_out_locally();
  // The service refused the token of `generation`: signs out locally when
  // that token is still the current one (and logs it); gives whether it did.
  Task<bool> on_device_rejected(std::uint64_t generation);

 private:
  struct TokenKeeper;
  Account(Runtime& runtime, std::shared_ptr<const ServiceApi> service,
          std::shared_ptr<TokenKeeper> tokens, bool signed_in);

  Runtime& runtime_;
  std::shared_ptr<const ServiceApi> service_;
  std::shared_ptr<TokenKeeper> tokens_;
  WatchSender<AccountInfo> info_;
};

// ------------------------------------------------------------------ sign-in

class SignInError : public VariantError<SignInError> {
 public:
  struct NotASignInLink {  // "That isn't a Quarn sign-in link."
    bool operator==(const NotASignInLink&) const = default;
  };
  struct NoPendingSignIn {  // "No sign-in is waiting for that link. Start again from Quarn."
    bool operator==(const NoPendingSignIn&) const = default;
  };
  struct TimedOut {  // "Sign-in timed out. Try again when you are ready."
    bool operator==(const TimedOut&) const = default;
  };
  struct Cancelled {  // "Sign-in was cancelled."
    bool operator==(const Cancelled&) const = default;
  };
  struct UnsafeLink {  // "The server sent a sign-in link this app will not open."
    bool operator==(const UnsafeLink&) const = default;
  };
  struct Save {  // "Couldn't save the sign-in: " + the token store's text
    std::string text;
    bool operator==(const Save&) const = default;
  };
  using Variant = std::variant<NotASignInLink, NoPendingSignIn, TimedOut, Cancelled, UnsafeLink,
                               Save, ApiError>;

  template <typename Alternative>
  requires std::is_constructible_v<Variant, Alternative&&> SignInError(Alternative&& alternative)
      : value_(std::forward<Alternative>(alternative)) {}

  const Variant& value() const { return value_; }
  const ApiError* api() const { return get_if<ApiError>(); }
  // A service failure shows as the ApiError's own text.
  std::string display() const;
  bool operator==(const SignInError&) const = default;

 private:
  Variant value_;
};

struct SignInPhase {
  enum class Kind { Idle, WaitingForBrowser, Exchanging, Failed };
  Kind kind = Kind::Idle;
  std::optional<SignInError> error;  // for Failed

  static SignInPhase idle() { return {}; }
  static SignInPhase waiting_for_browser() { return {Kind::WaitingForBrowser, std::nullopt}; }
  static SignInPhase exchanging() { return {Kind::Exchanging, std::nullopt}; }
  static SignInPhase failed(SignInError error) { return {Kind::Failed, std::move(error)}; }
  // Waiting for the browser or exchanging: the account view says signing in.
  bool signing_in() const { return kind == Kind::WaitingForBrowser || kind == Kind::Exchanging; }
  bool operator==(const SignInPhase&) const = default;
};

struct SignInConfig {
  std::string device_name = "Windows PC";
  std::string platform = "windows";
  std::string app_version = "0.1.0";
  // A pending sign-in ends this long after its page opened.
  Duration expiry = std::chrono::seconds(600);
};

// What the application lends a sign-in start: the page's theme, read when
// the page opens, and the way the checked address is opened in the browser.
struct SignInPage {
  std::function<bool()> dark;
  std::function<Result<void, std::string>(const std::string& address)> open;
};

class SignInService : public std::enable_shared_from_this<SignInService> {
 public:
  static std::shared_ptr<SignInService> create(Runtime& runtime,
                                               std::shared_ptr<const ServiceApi> service,
                                               std::shared_ptr<Account> account,
                                               SignInConfig config);
  ~SignInService();

  const SignInConfig& config() const { return config_; }
  SignInPhase phase() const;
  WatchReceiver<SignInPhase> subscribe() const;

  // Starts a sign-in (ending any earlier one) and opens its page. Outcomes
  // show in the phase and the log only.
  Task<void> start(SignInPage page);
  // Completes the waiting sign-in with the grant of a callback link. Gives
  // true when the device token of a new sign-in was kept; the caller then
  // brings the account and the notebook up to date. A text that is not a
  // sign-in link changes nothing and logs nothing.
  Task<bool> complete(std::string link);
  // Ends the sign-in in any phase; the phase becomes Idle.
  void cancel();

 private:
  struct State;
  SignInService(Runtime& runtime, std::shared_ptr<const ServiceApi> service,
                std::shared_ptr<Account> account, SignInConfig config);
  static Task<void> expire(Runtime& runtime, std::weak_ptr<SignInService> weak,
                           std::uint64_t generation, Duration after);
  Task<void> discard(std::string token);

  Runtime& runtime_;
  std::shared_ptr<const ServiceApi> service_;
  std::shared_ptr<Account> account_;
  SignInConfig config_;
  std::unique_ptr<State> state_;
};

// ------------------------------------------------------------- device name

// One "-"-separated part of the computer's name: a part of at least 4 ASCII
// letters keeps its first letter and lower-cases the rest; any other part
// stays as it is.
std::string device_name_part(std::string_view part);

// The device name sent with a sign-in, from the computer's name: "Windows PC"
// when there is none, it is not valid UTF-8, or nothing is left of it once
// white space is trimmed.
std::string device_name(std::optional<std::string_view> computer_name);

}  // namespace quarn::sync
