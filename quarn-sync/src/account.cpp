/*
 * Holds the device's sign-in state and carries a browser sign-in from the first request to the
 * stored token. SignInService::start gets a page address and leaves a pending entry with a timer;
 * complete trades the callback's grant and the kept verifier for a token and stores it through
 * Account::save_token. Two separate counters guard the awaits: the token generation in Account and
 * the attempt generation in SignInService. Code that awaits notes the number first and compares it
 * afterwards, so a late answer cannot overwrite a newer sign-in, sign-out or cancel. The end of
 * the file makes a readable device name.
 */
#include "quarn/sync/account.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "quarn/base/log.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/sync/auth.hpp"

namespace quarn::sync {

// The token store and the generation of the token in it. Its calls run one
// at a time, so a call that checks which token is current and removes it
// cannot be split by a sign-in, whose call raises the generation as it
// writes.
struct Account::TokenKeeper {
  TokenKeeper(Runtime& runtime, std::shared_ptr<core::TokenStore> store, Duration timeout)
      : calls(runtime, std::move(store), timeout) {}

  core::TokenCalls calls;
  // Atomic because it is also read and raised outside the serialized calls, by token_generation,
  // refresh and sign_out_locally.
  std::atomic<std::uint64_t> generation{0};
};

namespace {

constexpr std::string_view kFallbackDeviceName = "Windows PC";

// ASCII only, whatever the locale: the bytes of a multi-byte UTF-8 character are not letters here,
// so device_name_part leaves a part containing one as it is.
bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

AccountInfo account_info_from_me(Me me) {
  AccountInfo info;
  // An empty address counts as none, so a reader of the facts has one absent case to handle.
  if (me.user.email && !me.user.email->empty()) info.email = std::move(me.user.email);
  info.plan = std::move(me.plan.name);
  info.resets_at = std::move(me.quota.resets_at);
  info.used = me.quota.used;
  info.limit = me.quota.limit;
  info.signed_in = true;
  return info;
}

// ---------------------------------------------------------------- Account

Account::Account(Runtime& runtime, std::shared_ptr<const ServiceApi> service,
                 std::shared_ptr<TokenKeeper> tokens, bool signed_in)
    : runtime_(runtime),
      service_(std::move(service)),
      tokens_(std::move(tokens)),
      info_(watch_channel(AccountInfo{.signed_in = signed_in}).first) {}

// Blocks the calling thread while the token is read, so the first facts published already say
// whether the device is signed in. Only `signed_in` is known at this point; the plan and the
// counts come with refresh.
std::shared_ptr<Account> Account::create(Runtime& runtime,
                                         std::shared_ptr<const ServiceApi> service,
                                         std::shared_ptr<core::TokenStore> token_store,
                                         Duration token_timeout) {
  auto tokens = std::make_shared<TokenKeeper>(runtime, std::move(token_store), token_timeout);
  auto token = tokens->calls.read_blocking();
  if (!token) log::warn("couldn't read the device token", {{"error", token.error().display()}});
  // Signed in needs all three: the read succeeded, a token is present and it is not empty. A
  // failed read therefore starts as signed out, with the reason in the log only.
  const bool signed_in = token && *token && !(*token)->empty();
  return std::shared_ptr<Account>(
      new Account(runtime, std::move(service), std::move(tokens), signed_in));
}

AccountInfo Account::info() const {
  return info_.value();
}

bool Account::is_signed_in() const {
  return info_.value().signed_in;
}

WatchReceiver<AccountInfo> Account::subscribe() const {
  return info_.subscribe();
}

// Read this before a request and hand the number to on_device_rejected afterwards, so that a
// refusal of an old token cannot remove a newer one.
std::uint64_t Account::token_generation() const {
  return tokens_->generation.load();
}

// Publishes one of three results: signed-out facts when no token is stored, fresh facts from the
// service, or the earlier facts with a new message when a read or a fetch failed.
Task<void> Account::refresh() {
  using Read = std::pair<std::optional<std::string>, std::uint64_t>;
  core::TokenCalls::Job<Read> read =
      [tokens = tokens_](core::TokenStore& store) -> Result<Read, core::TokenStoreError> {
    // Token and generation are taken in one call, so save_token cannot write between them and the
    // number belongs to the token that was read.
    return Read(store.read(), tokens->generation.load());
  };
  auto reading = tokens_->calls.call<Read>(core::TokenCalls::Late::skip, std::move(read));
  Result<Read, core::TokenStoreError> before = co_await std::move(reading);
  if (!before) {
    // Nothing is known of the token: the facts stay, with the reason.
    const std::string message = "Couldn't read the sign-in: " + before.error().display();
    info_.send_modify([&](AccountInfo& info) { info.message = message; });
    co_return;
  }
  if (!before->first || before->first->empty()) {
    info_.send(AccountInfo::signed_out());
    co_return;
  }
  const std::uint64_t generation = before->second;
  auto fetching = service_->fetch_me();
  ApiResult<Me> me = co_await std::move(fetching);
  if (me.error().is<ApiError::SignedOut>()) {
    co_await on_device_rejected(generation);
    co_return;
  }
  // Dropped when the device was signed out, or signed in anew, meanwhile.
  // Checked under the channel's lock: a sign-out raises the generation
  // before it writes the signed-out facts, so it always has the last word.
  std::optional<AccountInfo> facts;
  std::string message;
  if (me) {
    facts = account_info_from_me(std::move(*me));
  } else {
    message = me.error().display();
  }
  info_.send_modify([&](AccountInfo& info) {
    // With generation 3 noted above, a sign-out during the fetch makes it 4, and this answer is
    // dropped without touching the signed-out facts.
    if (tokens_->generation.load() != generation) return;
    if (facts) {
      info = std::move(*facts);
    } else {
      // A failed fetch says nothing against the token, so the device stays signed in and the plan
      // and counts last shown remain beside the message.
      info.signed_in = true;
      info.message = message;
    }
  });
}

// Stores the token and raises the generation, but publishes no facts: `signed_in` turns true only
// through a later refresh.
Task<Result<void, core::TokenStoreError>> Account::save_token(std::string token) {
  auto writing =
      tokens_->calls.write(std::move(token), [tokens = tokens_] { ++tokens->generation; });
  co_return co_await std::move(writing);
}

Task<void> Account::sign_out() {
  auto revoking = service_->device_revoke();
  ApiResult<void> revoked = co_await std::move(revoking);
  // A refusal or a lost connection does not stop the sign-out; the local token is removed either
  // way.
  if (!revoked) {
    log::warn("couldn't revoke the device; signing out locally",
              {{"error", revoked.error().display()}});
  }
  TaskHandle removal = sign_out_locally();
  co_await removal.join();
}

// Signed out for readers at once; the token itself is deleted by the returned task, which a caller
// joins when it must know that the removal has ended.
TaskHandle Account::sign_out_locally() {
  // Raised before the facts are written, so a refresh in progress either sees the new number and
  // drops its answer, or has written already and is overwritten by the next line.
  const std::uint64_t generation = ++tokens_->generation;
  info_.send(AccountInfo::signed_out());
  // The removal runs even when its task no longer waits for it.
  core::TokenCalls::Job<bool> remove =
      [tokens = tokens_,
       generation](core::TokenStore& store) -> Result<bool, core::TokenStoreError> {
    // If this sign-out made the generation 4 and a sign-in then saved a token as 5, the numbers
    // differ and the new token stays.
    if (tokens->generation.load() != generation) return false;  // a newer token was kept since
    Result<void, core::TokenStoreError> deleted = store.delete_();
    if (!deleted) return fail(std::move(deleted.error()));
    return true;
  };
  // The task holds the token keeper and not the account, so the removal can finish after the
  // account is gone.
  return runtime_.spawn([tokens = tokens_, remove = std::move(remove)]() mutable -> Task<void> {
    auto removing = tokens->calls.call<bool>(core::TokenCalls::Late::run, std::move(remove));
    Result<bool, core::TokenStoreError> removed = co_await std::move(removing);
    if (!removed) {
      log::warn("couldn't delete the device token", {{"error", removed.error().display()}});
    }
  });
}

// True when the device was signed out here, false when the refused token was no longer the current
// one. `generation` must be the number noted before the refused request.
Task<bool> Account::on_device_rejected(std::uint64_t generation) {
  // The check and the removal in one call: a sign-in cannot come between them.
  core::TokenCalls::Job<bool> remove =
      [tokens = tokens_,
       generation](core::TokenStore& store) -> Result<bool, core::TokenStoreError> {
    if (tokens->generation.load() != generation) return false;
    // Raised before the deletion, so that a refresh still waiting for its answer drops it even
    // when the deletion fails.
    ++tokens->generation;
    Result<void, core::TokenStoreError> deleted = store.delete_();
    if (!deleted) return fail(std::move(deleted.error()));
    return true;
  };
  auto removing = tokens_->calls.call<bool>(core::TokenCalls::Late::run, std::move(remove));
  Result<bool, core::TokenStoreError> removed = co_await std::move(removing);
  // Only a generation mismatch ends here. A failed removal goes on: the service has refused the
  // token, so the facts become signed out although the store reported an error.
  if (removed && !*removed) co_return false;  // a newer token: not rejected
  log::info(service_->service_host() + " signed this device out");
  if (!removed)
    log::warn("couldn't delete the device token", {{"error", removed.error().display()}});
  info_.send(AccountInfo::signed_out());
  co_return true;
}

// ---------------------------------------------------------------- sign-in

std::string SignInError::display() const {
  // One overload for each kind of error; std::visit does not compile when a kind added to the
  // variant has none.
  struct Texts {
    std::string operator()(const NotASignInLink&) const {
      return "That isn't a Quarn sign-in link.";
    }
    std::string operator()(const NoPendingSignIn&) const {
      return "No sign-in is waiting for that link. Start again from Quarn.";
    }
    std::string operator()(const TimedOut&) const {
      return "Sign-in timed out. Try again when you are ready.";
    }
    std::string operator()(const Cancelled&) const { return "Sign-in was cancelled."; }
    std::string operator()(const UnsafeLink&) const {
      return "The server sent a sign-in link this app will not open.";
    }
    std::string operator()(const Save& save) const {
      return "Couldn't save the sign-in: " + save.text;
    }
    std::string operator()(const ApiError& error) const { return error.display(); }
  };
  return std::visit(Texts{}, value_);
}

namespace {

// A sign-in whose page was handed to the browser. The verifier stays here because the service got
// only its challenge and needs the verifier itself at the exchange.
struct PendingSignIn {
  std::string verifier;
  TaskHandle expiry;
  std::uint64_t generation = 0;  // of the start that made it
};

// Call with the state's mutex held. The timer is aborted before its handle is lost, so it does not
// sleep on for a sign-in that has ended.
void drop(std::optional<PendingSignIn>& pending) {
  if (pending) pending->expiry.abort();
  pending.reset();
}

// A refusal of the grant itself: the link was not this sign-in's.
bool refuses_grant(const ApiError& error) {
  if (error.is<ApiError::SignedOut>()) return true;
  const auto* http = error.get_if<ApiError::Http>();
  // 400 to 499 count as a refusal, so a 404 keeps the sign-in waiting while a 500 fails it. An
  // error with no HTTP status, other than signed out, is no refusal either.
  return http != nullptr && http->status >= 400 && http->status < 500;
}

}  // namespace

// The mutex guards `pending` and `generation`, and each phase is sent while it is held, so
// subscribers see phases in the order the state changed. It is never held across a co_await.
struct SignInService::State {
  std::mutex mutex;
  std::optional<PendingSignIn> pending;
  // Counts starts and cancels, and is unrelated to the token generation in Account.
  std::uint64_t generation = 0;
  WatchSender<SignInPhase> phase = watch_channel(SignInPhase::idle()).first;

  // Under the mutex: whether `generation` is still current and its sign-in waits.
  bool waits(std::uint64_t current, std::uint64_t sign_in) const {
    return generation == current && pending && pending->generation == sign_in;
  }
};

SignInService::SignInService(Runtime& runtime, std::shared_ptr<const ServiceApi> service,
                             std::shared_ptr<Account> account, SignInConfig config)
    : runtime_(runtime),
      service_(std::move(service)),
      account_(std::move(account)),
      config_(std::move(config)),
      state_(std::make_unique<State>()) {}

// The service must be owned by a shared_ptr: start calls weak_from_this for the timer, which would
// otherwise get an empty pointer and never expire the sign-in.
std::shared_ptr<SignInService> SignInService::create(Runtime& runtime,
                                                     std::shared_ptr<const ServiceApi> service,
                                                     std::shared_ptr<Account> account,
                                                     SignInConfig config) {
  return std::shared_ptr<SignInService>(
      new SignInService(runtime, std::move(service), std::move(account), std::move(config)));
}

SignInService::~SignInService() {
  std::lock_guard lock(state_->mutex);
  drop(state_->pending);
}

SignInPhase SignInService::phase() const {
  return state_->phase.value();
}

WatchReceiver<SignInPhase> SignInService::subscribe() const {
  return state_->phase.subscribe();
}

Task<void> SignInService::start(SignInPage page) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(state_->mutex);
    // Raised before the request goes out, so an earlier start still waiting for its answer finds
    // another number and opens no page.
    generation = ++state_->generation;
    drop(state_->pending);
  }
  PkcePair pkce = new_pkce_verifier();
  // Only the challenge is sent; the verifier stays in this coroutine until it moves into the
  // pending entry.
  auto starting = service_->device_sign_in_start(config_.device_name, config_.platform,
                                                 config_.app_version, pkce.challenge);
  ApiResult<DeviceStart> answer = co_await std::move(starting);

  std::optional<url::Url> address;
  std::optional<SignInError> error;
  if (!answer) {
    error = SignInError(std::move(answer.error()));
  } else if (!(address = check_sign_in_link(answer->verification_url))) {
    error = SignInError(SignInError::UnsafeLink{});
  }
  {
    std::lock_guard lock(state_->mutex);
    // This comes before the other cases: a start that was overtaken only logs, even when its own
    // answer was an error, because the phase now belongs to the newer start or the cancel.
    if (state_->generation != generation) {
      error = SignInError(SignInError::Cancelled{});
      address.reset();
    } else if (error) {
      state_->phase.send(SignInPhase::failed(*error));
    } else {
      // Spawned under the lock: expire takes the same mutex, so even a very short expiry cannot
      // make its check before the pending entry is stored.
      TaskHandle expiry =
          runtime_.spawn(expire(runtime_, weak_from_this(), generation, config_.expiry));
      state_->pending = PendingSignIn{std::move(pkce.verifier), std::move(expiry), generation};
      state_->phase.send(SignInPhase::waiting_for_browser());
    }
  }
  // Only the page of the sign-in that now waits is opened.
  if (address) {
    // Without a `dark` callback the page is asked for in the light theme.
    const bool dark = page.dark && page.dark();
    std::string themed = with_theme_param(address->href(), dark);
    // Called without the mutex, so the callback may itself call cancel or phase. A page that fails
    // to open is only logged: the sign-in keeps waiting until it is completed, cancelled or
    // expired.
    if (Result<void, std::string> opened = page.open(themed); !opened) {
      log::warn("couldn't open the sign-in page: " + opened.error());
    }
  }
  if (error) log::warn("sign-in didn't start: " + error->display());
}

// Holds only a weak pointer while it sleeps, so a waiting timer does not keep the service alive.
Task<void> SignInService::expire(Runtime& runtime, std::weak_ptr<SignInService> weak,
                                 std::uint64_t generation, Duration after) {
  co_await runtime.clock().sleep(after);
  // Declared before the lock on purpose: locals are destroyed in reverse order, so the mutex is
  // released before what may be the last owner goes. The other way round, the destructor would
  // lock a mutex this thread already holds.
  std::shared_ptr<SignInService> self = weak.lock();
  if (!self) co_return;
  std::lock_guard lock(self->state_->mutex);
  if (!self->state_->waits(generation, generation)) co_return;
  self->state_->pending.reset();  // this task's own handle: nothing left to abort
  self->state_->phase.send(SignInPhase::failed(SignInError::TimedOut{}));
}

// True only when the token is stored and no cancel or new start came in between. A link that is
// not a callback returns false and leaves the phase alone.
Task<bool> SignInService::complete(std::string link) {
  std::optional<std::string> grant = parse_sign_in_callback(link);
  if (!grant) co_return false;

  std::string verifier;
  std::uint64_t generation = 0;
  std::uint64_t sign_in = 0;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->pending) {
      // Copied and not taken: the entry and its timer stay in place during the exchange, so a
      // refused grant can go back to waiting and the expiry still counts from the start.
      verifier = state_->pending->verifier;
      generation = state_->generation;
      sign_in = state_->pending->generation;
      state_->phase.send(SignInPhase::exchanging());
    }
  }
  // Empty serves as the mark for no pending sign-in, since a generated verifier always has 64
  // characters.
  if (verifier.empty()) {
    log::warn("sign-in callback failed: " + SignInError(SignInError::NoPendingSignIn{}).display());
    co_return false;
  }

  auto exchanging = service_->device_sign_in_exchange(std::move(*grant), verifier);
  ApiResult<DeviceExchange> answer = co_await std::move(exchanging);
  if (!answer) {
    SignInError error(std::move(answer.error()));
    {
      // A refused grant was not this sign-in's link: it goes on waiting.
      std::lock_guard lock(state_->mutex);
      // When the sign-in was cancelled, expired or replaced meanwhile, its phase has been set
      // already and this error only reaches the log.
      if (state_->waits(generation, sign_in)) {
        state_->phase.send(refuses_grant(*error.api()) ? SignInPhase::waiting_for_browser()
                                                       : SignInPhase::failed(error));
      }
    }
    log::warn("sign-in callback failed: " + error.display());
    co_return false;
  }

  bool current = false;
  {
    std::lock_guard lock(state_->mutex);
    current = state_->waits(generation, sign_in);
    // From here on the sign-in cannot expire or be completed twice: of two callbacks exchanged at
    // the same time, the second finds no entry and has its token revoked.
    if (current) drop(state_->pending);
  }
  if (!current) {
    // Cancelled, expired or replaced while the exchange ran: not signed in.
    log::warn("sign-in callback failed: " + SignInError(SignInError::Cancelled{}).display());
    co_await discard(std::move(answer->device_token));
    co_return false;
  }

  // Passes a copy, because the token is needed again below to revoke the device when saving fails.
  auto saving = account_->save_token(answer->device_token);
  Result<void, core::TokenStoreError> saved = co_await std::move(saving);
  if (!saved) {
    SignInError error(SignInError::Save{saved.error().display()});
    {
      std::lock_guard lock(state_->mutex);
      if (state_->generation == generation) state_->phase.send(SignInPhase::failed(error));
    }
    log::warn("sign-in callback failed: " + error.display());
    // Nothing of this sign-in is kept: the service forgets the device too.
    co_await discard(std::move(answer->device_token));
    co_return false;
  }
  {
    std::lock_guard lock(state_->mutex);
    // Only the generation can be compared now, as the pending entry was dropped before saving and
    // `waits` would be false.
    current = state_->generation == generation;
    if (current) state_->phase.send(SignInPhase::idle());
  }
  if (!current) {
    // A cancel came while the token was being kept: undo the sign-in.
    log::warn("sign-in callback failed: " + SignInError(SignInError::Cancelled{}).display());
    // The token is already stored, so revoking it alone is not enough: sign_out also removes it
    // and publishes the signed-out facts.
    co_await account_->sign_out();
    co_return false;
  }
  log::info("signed in to " + service_->service_host(), {{"device", answer->device.id}});
  co_return true;
}

// Takes the token as an argument because it was never stored. A failure is only logged, and the
// caller reports its own result regardless.
Task<void> SignInService::discard(std::string token) {
  auto revoking = service_->device_revoke_token(std::move(token));
  ApiResult<void> revoked = co_await std::move(revoking);
  if (!revoked) {
    log::warn("couldn't revoke the device of a sign-in that was not kept",
              {{"error", revoked.error().display()}});
  }
}

void SignInService::cancel() {
  std::lock_guard lock(state_->mutex);
  // Raised even when nothing is pending, which stops a start still waiting for the service and a
  // complete that is saving its token.
  ++state_->generation;
  drop(state_->pending);
  state_->phase.send(SignInPhase::idle());
}

// ------------------------------------------------------------- device name

std::string device_name_part(std::string_view part) {
  // Short parts and parts with a digit or any other non-letter keep their spelling, so "PC" and
  // "7F3K2" are not changed.
  if (part.size() < 4 || !std::all_of(part.begin(), part.end(), is_ascii_letter)) {
    return std::string(part);
  }
  std::string out(part);
  // Starts at the second letter and only lowers: "DESKTOP" becomes "Desktop", while "desktop"
  // stays as it is.
  for (std::size_t i = 1; i < out.size(); ++i) {
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  }
  return out;
}

// Recases each part between dashes on its own and keeps the dashes: "DESKTOP-7F3K2" gives
// "Desktop-7F3K2". A missing, blank or wrongly encoded name gives the fallback.
std::string device_name(std::optional<std::string_view> computer_name) {
  if (!computer_name || !text::is_valid_utf8(*computer_name) ||
      text::trim(*computer_name).empty()) {
    return std::string(kFallbackDeviceName);
  }
  std::string joined;
  std::string_view rest = *computer_name;
  for (;;) {
    const std::size_t dash = rest.find('-');
    // Without a dash `dash` is npos and substr takes all that is left, so the last part passes
    // here before the loop ends. A name ending in a dash gives an empty last part, which adds
    // nothing.
    joined += device_name_part(rest.substr(0, dash));
    if (dash == std::string_view::npos) break;
    joined += '-';
    rest.remove_prefix(dash + 1);
  }
  std::string_view trimmed = text::trim(joined);
  // `trimmed` only points into `joined`, so the result is copied into a string of its own before
  // `joined` is destroyed.
  return trimmed.empty() ? std::string(kFallbackDeviceName) : std::string(trimmed);
}

}  // namespace quarn::sync
