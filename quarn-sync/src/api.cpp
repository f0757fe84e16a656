#include "quarn/sync/api.hpp"

#include <string_view>

#include "quarn/base/json.hpp"
#include "quarn/base/secrets.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/net/http.hpp"
#include "wire_readers.hpp"

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with
// the frame's sized operator delete when it inlines both into a large frame,
// and warns; Asio frees that memory with its matching aligned_delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn::sync {

namespace detail {

// What every request of one client reads; fixed when the client is built.
struct ClientContext {
  Runtime* runtime;
  ApiClientConfig config;
  std::optional<url::HttpUrl> api_base;
  std::string host;           // named by the error texts
  ApiError unusable_address;  // what every operation gives without `api_base`
  core::TokenCalls tokens;
  net::HttpClient http;
};

}  // namespace detail

namespace {

using Context = std::shared_ptr<const detail::ClientContext>;

constexpr std::string_view kApiPath = "/api/quarn/v1/";
constexpr std::string_view kRequestFailed = "Request failed";

std::string_view trimmed_address(const ApiClientConfig& config) {
  std::string_view address = text::trim(config.service_url);
  while (address.ends_with('/')) address.remove_suffix(1);
  return address;
}

bool has_host(const url::Url& address) {
  return address.host && !address.host->empty();
}

// The host the error texts name: the address's own, else the host the token
// belongs to.
std::string display_host(const ApiClientConfig& config) {
  Result<url::Url, url::UrlError> address = url::parse_url(trimmed_address(config));
  if (address && has_host(*address)) return *address->host;
  return config.token_host.empty() ? std::string("Quarn") : config.token_host;
}

// The service address as the API base: trimmed, its trailing "/" removed,
// the API path appended, and usable only where the token may travel; or the
// error every operation then gives.
Result<url::HttpUrl, ApiError> api_base_of(const ApiClientConfig& config, const std::string& host) {
  const std::string address(trimmed_address(config));
  // The address needs a host of its own: "https:" + "/api/..." would parse
  // with the host "api".
  Result<url::HttpUrl, url::UrlError> own = url::HttpUrl::parse(address);
  Result<url::HttpUrl, url::UrlError> base = url::HttpUrl::parse(address + std::string(kApiPath));
  if (!own || !has_host(own->url()) || !base || base->url().host != own->url().host) {
    return fail(ApiError::not_configured(host));
  }
  // The token host is kept in the serialised form (lower case) by the constructor.
  if (*base->url().host != config.token_host) {
    return fail(ApiError::not_configured(
        host, "This device signs in at " + config.token_host + ", not at " + host + "."));
  }
  if (!base->may_carry_secret()) {
    return fail(ApiError::not_configured(
        host, "The " + host + " address doesn't use https, which the sign-in needs."));
  }
  return std::move(*base);
}

// The one place a request is handed to the HTTP client.
net::HttpRequest http_request(url::HttpUrl address, net::HttpMethod method, net::HeaderList headers,
                              std::string body, std::chrono::milliseconds timeout) {
  return net::HttpRequest{.url = std::move(address),
                          .headers = std::move(headers),
                          .body = std::move(body),
                          .timeout = timeout,
                          .method = method};
}

// The token only ever goes to an address that may carry it, on its own host.
bool may_carry_token(const detail::ClientContext& context, const url::HttpUrl& address) {
  return address.may_carry_secret() && address.url().host == context.config.token_host;
}

// Control characters other than tab, and DEL, cannot travel in a header.
bool is_valid_header_value(std::string_view value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return false;
  }
  return true;
}

enum class Answer { Read, Ignored };

// What a request carried that no text may show: the device token, a grant,
// a verifier.
using Secrets = std::vector<std::string>;

struct RequestPlan {
  net::HttpMethod method = net::HttpMethod::Get;
  std::string_view path;
  url::QueryPairs query;
  bool with_token = true;
  std::optional<std::string> token;      // sent in place of the stored one
  std::optional<std::string> json_body;  // POST only
  Secrets body_secrets;                  // secrets the body carries
  std::size_t answer_limit = 0;
  Answer answer = Answer::Read;
};

// A request ready to send, with the secrets it carries.
struct PreparedRequest {
  net::HttpRequest http;
  Secrets secrets;
};

// A successful answer, with the secrets its request carried.
struct Answered {
  std::string body;
  Secrets secrets;
};

std::string without(std::string_view text, const Secrets& secrets) {
  return text::without_secrets(text, secrets);
}

// The texts of each kind of error that came from the service or the
// transport, without the secrets.
struct SecretCleaner {
  const Secrets& secrets;
  ApiError::Variant operator()(ApiError::Network network) const {
    return ApiError::Network{without(network.text, secrets)};
  }
  ApiError::Variant operator()(ApiError::Http http) const {
    return ApiError::Http{http.status, without(http.message, secrets)};
  }
  ApiError::Variant operator()(ApiError::Decode decode) const {
    return ApiError::Decode{without(decode.text, secrets)};
  }
  ApiError::Variant operator()(auto other) const { return other; }
};

// The error with every secret removed from the texts the service (or the
// transport) supplied; the rest of each text stays as received.
ApiError without(const ApiError& error, const Secrets& secrets) {
  return ApiError(error.host(), std::visit(SecretCleaner{secrets}, error.value()));
}

std::optional<std::string> optional_without(std::optional<std::string> text,
                                            const Secrets& secrets) {
  if (text) text = without(*text, secrets);
  return text;
}

Task<ApiResult<PreparedRequest>> build_api_request(Context context, const RequestPlan& plan) {
  const std::string& host = context->host;
  if (!context->api_base) co_return fail(context->unusable_address);
  const url::Url& base = context->api_base->url();
  Result<url::Url, url::UrlError> resolved = url::parse_url(plan.path, base);
  if (!resolved || resolved->host != base.host || resolved->scheme != base.scheme) {
    co_return fail(ApiError::not_configured(host));
  }
  resolved->query =
      plan.query.empty() ? std::nullopt : std::optional<std::string>(url::encode_form(plan.query));
  // The request goes to, and the token is judged against, this one parse.
  Result<url::HttpUrl, url::UrlError> address = url::HttpUrl::parse(resolved->href());
  if (!address) co_return fail(ApiError::not_configured(host));

  net::HeaderList headers = {{"X-Quarn-Client", context->config.client_id}};
  Secrets secrets = plan.body_secrets;
  if (plan.with_token) {
    Result<std::optional<std::string>, core::TokenStoreError> token = plan.token;
    if (!plan.token) token = co_await context->tokens.read();
    if (!token) {
      // Nothing is known of the token, so this is no sign-out.
      co_return fail(
          ApiError::not_configured(host, "Couldn't read the sign-in: " + token.error().display()));
    }
    if (!*token || (*token)->empty()) co_return fail(ApiError::signed_out(host));
    if (!may_carry_token(*context, *address)) co_return fail(ApiError::not_configured(host));
    headers.emplace_back("Authorization", "Bearer " + **token);
    secrets.push_back(std::move(**token));
  }
  if (plan.json_body) headers.emplace_back("Content-Type", "application/json");
  for (const auto& [name, value] : headers) {
    // Named without its value: the value may be the token.
    if (!is_valid_header_value(value)) {
      co_return fail(ApiError::network(host, "the " + name + " header holds a control character"));
    }
  }
  co_return PreparedRequest{
      http_request(std::move(*address), plan.method, std::move(headers),
                   plan.json_body.value_or(""), context->config.request_timeout),
      std::move(secrets)};
}

ApiError api_error_from_transport(const std::string& host, const net::HttpError& error) {
  if (error.kind() == net::HttpError::Kind::Timeout) {
    return ApiError::network(host, "the request timed out");
  }
  const auto* transport = error.get_if<net::HttpError::Transport>();
  const std::string& innermost =
      transport && !transport->causes.empty() ? transport->causes.back() : error.description();
  return ApiError::network(host, innermost);
}

ApiError api_error_from_response(const std::string& host, std::uint16_t status,
                                 std::optional<std::string_view> body) {
  DecodeResult<ErrorBody> error_body = fail(DecodeError("too large to read"));
  if (body) error_body = read_error_body(*body);
  if (!error_body) {
    if (status == 401) return ApiError::signed_out(host);
    if (status == 402) return ApiError::quota_exhausted(host);
    return ApiError::http(host, status, std::string(kRequestFailed));
  }
  if (status == 401 || error_body->error == "unauthorized") return ApiError::signed_out(host);
  if (status == 402 || error_body->error == "quota_exceeded") {
    return ApiError::quota_exhausted(host);
  }
  if (!error_body->message.empty()) return ApiError::http(host, status, error_body->message);
  return ApiError::http(host, status, std::string(kRequestFailed));
}

// Sends the request and reads the whole answer, up to the limit, before the
// status is judged. A refusal whose body is too large is judged as if its
// body were unreadable.
Task<ApiResult<std::string>> send_api_request(Context context, net::HttpRequest request,
                                              std::size_t limit, Answer answer) {
  const std::string& host = context->host;
  Result<net::HttpResponse, net::HttpError> response =
      co_await context->http.send(std::move(request));
  if (!response) co_return fail(api_error_from_transport(host, response.error()));
  auto status = static_cast<std::uint16_t>(response->status());
  std::string body;
  bool oversized = false;
  while (true) {
    Result<std::optional<std::string>, net::HttpError> chunk = co_await response->next_chunk();
    if (!chunk) co_return fail(api_error_from_transport(host, chunk.error()));
    if (!*chunk) break;
    if ((*chunk)->size() > limit - body.size()) {
      oversized = true;  // the rest is not read: the transfer stops with the response
      break;
    }
    body += **chunk;
  }
  if (status >= 200 && status <= 299) {
    if (oversized && answer == Answer::Read) {
      co_return fail(
          ApiError::decode(host, "the answer is larger than " + std::to_string(limit) + " bytes"));
    }
    co_return body;
  }
  co_return fail(api_error_from_response(
      host, status, oversized ? std::nullopt : std::optional<std::string_view>(body)));
}

// Builds, sends and reads one request. No error text it gives holds a
// secret the request carried.
Task<ApiResult<Answered>> api_call(Context context, RequestPlan plan) {
  ApiResult<PreparedRequest> request = co_await build_api_request(context, plan);
  if (!request) co_return fail(std::move(request.error()));
  Secrets secrets = std::move(request->secrets);
  ApiResult<std::string> body =
      co_await send_api_request(context, std::move(request->http), plan.answer_limit, plan.answer);
  if (!body) co_return fail(without(std::move(body.error()), secrets));
  co_return Answered{std::move(*body), std::move(secrets)};
}

// The record, or Decode with the reader's description (which may quote the
// answer, so the request's secrets are taken out of it).
template <typename T>
ApiResult<T> decoded(const std::string& host, DecodeResult<T> record, const Secrets& secrets) {
  if (!record) return fail(ApiError::decode(host, without(record.error().display(), secrets)));
  return std::move(*record);
}

std::string device_start_body(const std::string& name, const std::string& platform,
                              const std::string& app_version, const std::string& challenge) {
  json::Writer out;
  out.begin_object()
      .field("platform", platform)
      .field("name", name)
      .field("appVersion", app_version)
      .field("codeChallenge", challenge)
      .end_object();
  return std::move(out).take();
}

std::string device_exchange_body(const std::string& grant, const std::string& verifier) {
  json::Writer out;
  out.begin_object().field("grant", grant).field("codeVerifier", verifier).end_object();
  return std::move(out).take();
}

RequestPlan post(std::string_view path, std::string body, bool with_token, std::size_t limit) {
  RequestPlan plan;
  plan.method = net::HttpMethod::Post;
  plan.path = path;
  plan.with_token = with_token;
  plan.json_body = std::move(body);
  plan.answer_limit = limit;
  return plan;
}

RequestPlan get(std::string_view path, url::QueryPairs query, std::size_t limit) {
  RequestPlan plan;
  plan.path = path;
  plan.query = std::move(query);
  plan.answer_limit = limit;
  return plan;
}

Task<ApiResult<DeviceStart>> run_device_start(Context context, std::string name,
                                              std::string platform, std::string app_version,
                                              std::string challenge) {
  RequestPlan plan =
      post("auth/device/start", device_start_body(name, platform, app_version, challenge), false,
           context->config.account_answer_limit);
  ApiResult<Answered> answer = co_await api_call(context, std::move(plan));
  if (!answer) co_return fail(std::move(answer.error()));
  co_return decoded(context->host, read_device_start(answer->body), answer->secrets);
}

Task<ApiResult<DeviceExchange>> run_device_exchange(Context context, std::string grant,
                                                    std::string verifier) {
  RequestPlan plan = post("auth/device/exchange", device_exchange_body(grant, verifier), false,
                          context->config.account_answer_limit);
  plan.body_secrets = {grant, verifier};
  ApiResult<Answered> answer = co_await api_call(context, std::move(plan));
  if (!answer) co_return fail(std::move(answer.error()));
  ApiResult<DeviceExchange> exchange =
      decoded(context->host, read_device_exchange(answer->body), answer->secrets);
  if (!exchange) co_return std::move(exchange);
  // The device record is named in the log; the new token is a secret too.
  answer->secrets.push_back(exchange->device_token);
  exchange->device.id = without(exchange->device.id, answer->secrets);
  exchange->device.name = without(exchange->device.name, answer->secrets);
  co_return std::move(exchange);
}

Task<ApiResult<Me>> run_fetch_me(Context context) {
  RequestPlan plan = get("me", {}, context->config.account_answer_limit);
  ApiResult<Answered> answer = co_await api_call(context, std::move(plan));
  if (!answer) co_return fail(std::move(answer.error()));
  ApiResult<Me> me = decoded(context->host, read_me(answer->body), answer->secrets);
  if (!me) co_return std::move(me);
  // The texts the account view shows.
  me->user.email = optional_without(std::move(me->user.email), answer->secrets);
  me->plan.name = without(me->plan.name, answer->secrets);
  me->quota.resets_at = optional_without(std::move(me->quota.resets_at), answer->secrets);
  co_return std::move(me);
}

Task<ApiResult<void>> run_device_revoke(Context context, std::optional<std::string> token) {
  RequestPlan plan = post("auth/device/revoke", "{}", true, context->config.account_answer_limit);
  plan.token = std::move(token);
  plan.answer = Answer::Ignored;
  ApiResult<Answered> answer = co_await api_call(context, std::move(plan));
  if (!answer) co_return fail(std::move(answer.error()));
  co_return ApiResult<void>();
}

Task<ApiResult<PullPage>> run_pull_memos(Context context, std::optional<std::string> cursor,
                                         std::uint64_t limit) {
  url::QueryPairs query;
  if (cursor && !cursor->empty()) query.emplace_back("since", std::move(*cursor));
  query.emplace_back("limit", std::to_string(limit));
  RequestPlan plan = get("memo", std::move(query), context->config.notebook_answer_limit);
  ApiResult<Answered> answer = co_await api_call(context, std::move(plan));
  if (!answer) co_return fail(std::move(answer.error()));
  co_return decoded(context->host, read_pull_page(answer->body), answer->secrets);
}

Task<ApiResult<std::vector<PushOutcome>>> run_push_memos(Context context,
                                                         std::vector<store::SyncMemo> rows) {
  if (rows.empty()) co_return std::vector<PushOutcome>();
  RequestPlan plan =
      post("memo/batch", write_push_request(rows), true, context->config.notebook_answer_limit);
  ApiResult<Answered> answer = co_await api_call(context, std::move(plan));
  if (!answer) co_return fail(std::move(answer.error()));
  co_return decoded(context->host, read_push_answer(answer->body), answer->secrets);
}

}  // namespace

std::string ApiError::display() const {
  struct Texts {
    const std::string& host;
    std::string operator()(const SignedOut&) const { return "Signed out — sign in again to sync."; }
    std::string operator()(const QuotaExhausted&) const {
      return "This month's lookups are used up.";
    }
    std::string operator()(const Network& network) const {
      return "Couldn't reach " + host + ": " + network.text;
    }
    std::string operator()(const Http& http) const {
      return host + " returned " + std::to_string(http.status) + ": " + http.message;
    }
    std::string operator()(const Decode& decode) const {
      return host + " sent something this app couldn't read: " + decode.text;
    }
    std::string operator()(const NotConfigured& not_configured) const {
      if (!not_configured.problem.empty()) return not_configured.problem;
      return "The " + host + " address is not set.";
    }
  };
  return std::visit(Texts{host_}, value_);
}

ApiClient::ApiClient(Runtime& runtime, ApiClientConfig config,
                     std::shared_ptr<core::TokenStore> token_store) {
  config.token_host = text::ascii_lowercase(config.token_host);
  std::string host = display_host(config);
  Result<url::HttpUrl, ApiError> base = api_base_of(config, host);
  std::optional<url::HttpUrl> api_base;
  ApiError unusable = ApiError::not_configured(host);
  if (base) {
    api_base = std::move(*base);
  } else {
    unusable = std::move(base.error());
  }
  // No connection time-out of its own: the request's limit covers connecting.
  net::HttpClientSettings settings;
  settings.connect_timeout = config.request_timeout;
  core::TokenCalls tokens(runtime, std::move(token_store), config.token_timeout);
  context_ = std::make_shared<const detail::ClientContext>(detail::ClientContext{
      &runtime, std::move(config), std::move(api_base), std::move(host), std::move(unusable),
      std::move(tokens), net::HttpClient(runtime, settings)});
}

ApiClient::~ApiClient() = default;

const std::optional<url::HttpUrl>& ApiClient::api_base() const {
  return context_->api_base;
}

std::string ApiClient::service_host() const {
  return context_->host;
}

Task<ApiResult<DeviceStart>> ApiClient::device_sign_in_start(std::string name, std::string platform,
                                                             std::string app_version,
                                                             std::string code_challenge) const {
  return run_device_start(context_, std::move(name), std::move(platform), std::move(app_version),
                          std::move(code_challenge));
}

Task<ApiResult<DeviceExchange>> ApiClient::device_sign_in_exchange(
    std::string grant, std::string code_verifier) const {
  return run_device_exchange(context_, std::move(grant), std::move(code_verifier));
}

Task<ApiResult<Me>> ApiClient::fetch_me() const {
  return run_fetch_me(context_);
}

Task<ApiResult<void>> ApiClient::device_revoke() const {
  return run_device_revoke(context_, std::nullopt);
}

Task<ApiResult<void>> ApiClient::device_revoke_token(std::string token) const {
  return run_device_revoke(context_, std::move(token));
}

Task<ApiResult<PullPage>> ApiClient::pull_memos(std::optional<std::string> cursor,
                                                std::uint64_t limit) const {
  return run_pull_memos(context_, std::move(cursor), limit);
}

Task<ApiResult<std::vector<PushOutcome>>> ApiClient::push_memos(
    std::vector<store::SyncMemo> rows) const {
  return run_push_memos(context_, std::move(rows));
}

}  // namespace quarn::sync
