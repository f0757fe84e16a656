#pragma once
// The client of the service's account and sync API: device sign-in, the
// account snapshot, sign-out, and the notebook's pull and push. The account
// and the sync engine share one `ApiClient` through the `ServiceApi`
// interface (tests put a fake behind it).
//
// Every request is addressed under the API base "<service address>/api/quarn/v1/",
// carries "X-Quarn-Client" and a whole-request time limit, and follows no
// redirect. The device token is read from the token store before each
// request that carries it (a read that takes longer than its time-out fails
// the request, as no sign-out) and travels only over https, or over http to
// this machine, and only to the host it was issued for. Answers are read
// whole, up to a size limit, and then by the strict record readers. No text
// the service sends back reaches an error or a record with a secret the
// request carried (the token, a grant, a verifier) still in it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quarn/base/error.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/base/task.hpp"
#include "quarn/base/url.hpp"
#include "quarn/core/token_calls.hpp"
#include "quarn/core/token_store.hpp"
#include "quarn/sync/wire.hpp"

namespace quarn::sync {

namespace detail {
struct ClientContext;
}

// The failure of a service call. Its display text names the host of the
// service's address (H below) and is what the account view and the sync
// status show.
class ApiError : public VariantError<ApiError> {
 public:
  // No device token, or the service refused it: "Signed out — sign in again to sync."
  struct SignedOut {
    bool operator==(const SignedOut&) const = default;
  };
  // "This month's lookups are used up."
  struct QuotaExhausted {
    bool operator==(const QuotaExhausted&) const = default;
  };
  // No usable answer: "Couldn't reach H: " + text.
  struct Network {
    std::string text;
    bool operator==(const Network&) const = default;
  };
  // A refusal status: "H returned " + status + ": " + message.
  struct Http {
    std::uint16_t status = 0;
    std::string message;
    bool operator==(const Http&) const = default;
  };
  // A successful answer that is not the expected record:
  // "H sent something this app couldn't read: " + text.
  struct Decode {
    std::string text;
    bool operator==(const Decode&) const = default;
  };
  // The request could not be made; nothing was sent. Without a problem: "The
  // H address is not set." (no address, or none with a host of its own); an
  // address the device token may not go to, or a token store that did not
  // answer, says why (`problem`).
  struct NotConfigured {
    std::string problem;
    bool operator==(const NotConfigured&) const = default;
  };

  using Variant = std::variant<SignedOut, QuotaExhausted, Network, Http, Decode, NotConfigured>;

  enum class Kind : std::uint8_t {
    signed_out = 0,
    quota_exhausted = 1,
    network = 2,
    http = 3,
    decode = 4,
    not_configured = 5,
  };

  ApiError(std::string host, Variant value) : host_(std::move(host)), value_(std::move(value)) {}

  static ApiError signed_out(std::string host) { return {std::move(host), SignedOut{}}; }
  static ApiError quota_exhausted(std::string host) { return {std::move(host), QuotaExhausted{}}; }
  static ApiError network(std::string host, std::string text) {
    return {std::move(host), Network{std::move(text)}};
  }
  static ApiError http(std::string host, std::uint16_t status, std::string message) {
    return {std::move(host), Http{status, std::move(message)}};
  }
  static ApiError decode(std::string host, std::string text) {
    return {std::move(host), Decode{std::move(text)}};
  }
  static ApiError not_configured(std::string host, std::string problem = {}) {
    return {std::move(host), NotConfigured{std::move(problem)}};
  }

  const Variant& value() const { return value_; }
  // The host name the display text names.
  const std::string& host() const { return host_; }
  std::string display() const;

  bool operator==(const ApiError&) const = default;

 private:
  std::string host_;
  Variant value_;
};

template <typename T>
using ApiResult = Result<T, ApiError>;

// The service's account and sync API. Every operation is a task that the
// caller awaits; dropping or aborting it abandons its request. Implementations
// are shared between tasks and keep no state between calls.
class ServiceApi {
 public:
  virtual ~ServiceApi() = default;

  // POST "auth/device/start", without the device token.
  virtual Task<ApiResult<DeviceStart>> device_sign_in_start(std::string name, std::string platform,
                                                            std::string app_version,
                                                            std::string code_challenge) const = 0;
  // POST "auth/device/exchange", without the device token.
  virtual Task<ApiResult<DeviceExchange>> device_sign_in_exchange(
      std::string grant, std::string code_verifier) const = 0;
  // GET "me".
  virtual Task<ApiResult<Me>> fetch_me() const = 0;
  // POST "auth/device/revoke"; any successful status is success, whatever the body.
  virtual Task<ApiResult<void>> device_revoke() const = 0;
  // The same with this token in place of the stored one: a token that was
  // issued but is not to be kept.
  virtual Task<ApiResult<void>> device_revoke_token(std::string token) const = 0;
  // GET "memo?since=<cursor>&limit=<limit>" (no "since" for none or an empty cursor).
  virtual Task<ApiResult<PullPage>> pull_memos(std::optional<std::string> cursor,
                                               std::uint64_t limit) const = 0;
  // POST "memo/batch"; an empty list sends nothing and gives no outcomes.
  virtual Task<ApiResult<std::vector<PushOutcome>>> push_memos(
      std::vector<store::SyncMemo> rows) const = 0;

  // The host name of the service's address, as the error texts name it.
  virtual std::string service_host() const = 0;
};

struct ApiClientConfig {
  // The `serviceUrl` setting as stored. Trimmed and every "/" at its end
  // removed, it must parse as an absolute http or https address with a host
  // of its own; with "/api/quarn/v1/" appended it is the API base, which must
  // be on `token_host` and may carry the token (https, or http to this
  // machine). Otherwise every operation is NotConfigured, saying which.
  std::string service_url;
  // Sent as "X-Quarn-Client" with every request: "windows/" + the version.
  std::string client_id = "windows/0.1.0";
  // The host the stored device token was issued for (the host that names its
  // credential). The client talks to no other host; empty allows none.
  std::string token_host;
  // The whole request: connecting, sending, waiting and reading the answer.
  std::chrono::milliseconds request_timeout{30'000};
  // The most a read of the token store may take.
  Duration token_timeout = core::kTokenCallTimeout;
  // The largest answer bodies read, for the account calls and for the
  // notebook's pull and push; a larger answer fails.
  std::size_t account_answer_limit = std::size_t{1} << 20;
  std::size_t notebook_answer_limit = std::size_t{32} << 20;
};

class ApiClient final : public ServiceApi {
 public:
  ApiClient(Runtime& runtime, ApiClientConfig config,
            std::shared_ptr<core::TokenStore> token_store);
  ~ApiClient() override;

  // The address every path is resolved against; none when the service
  // address is unusable.
  const std::optional<url::HttpUrl>& api_base() const;

  Task<ApiResult<DeviceStart>> device_sign_in_start(std::string name, std::string platform,
                                                    std::string app_version,
                                                    std::string code_challenge) const override;
  Task<ApiResult<DeviceExchange>> device_sign_in_exchange(std::string grant,
                                                          std::string code_verifier) const override;
  Task<ApiResult<Me>> fetch_me() const override;
  Task<ApiResult<void>> device_revoke() const override;
  Task<ApiResult<void>> device_revoke_token(std::string token) const override;
  Task<ApiResult<PullPage>> pull_memos(std::optional<std::string> cursor,
                                       std::uint64_t limit) const override;
  Task<ApiResult<std::vector<PushOutcome>>> push_memos(
      std::vector<store::SyncMemo> rows) const override;
  std::string service_host() const override;

 private:
  std::shared_ptr<const detail::ClientContext> context_;
};

}  // namespace quarn::sync
