#include "quarn/sync/api.hpp"

#include <string_view>

#include "quarn/base/json.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/net/http.hpp"
#include "wire_readers.hpp"

namespace quarn::sync {

namespace detail {

// What every request of one client reads; fixed when the client is built.
struct ClientContext {
  Runtime* runtime;
  ApiClientConfig config;
  std::optional<url::HttpUrl> api_base;
  std::string host;  // named by the error texts
  std::shared_ptr<core::TokenStore> token_store;
  net::HttpClient http;
};

}  // namespace detail

namespace {

using Context = std::shared_ptr<const detail::ClientContext>;

constexpr std::string_view kApiPath = "/api/quarn/v1/";
constexpr std::string_view kRequestFailed = "Request failed";

// The service address as the API base: trimmed, its trailing "/" removed,
// the API path appended, and usable only where the token may travel.
std::optional<url::HttpUrl> api_base_of(const ApiClientConfig& config) {
  std::string_view address = text::trim(config.service_url);
  while (address.ends_with('/')) address.remove_suffix(1);
  Result<url::HttpUrl, url::UrlError> base =
      url::HttpUrl::parse(std::string(address) + std::string(kApiPath));
  if (!base || !base->url().host || base->url().host->empty()) return std::nullopt;
  // The token host is kept in the serialised form (lower case) by the constructor.
  if (!base->may_carry_secret() || *base->url().host != config.token_host) return std::nullopt;
  return std::move(*base);
}

// The host the error texts name: the API base's, else that of whatever the
// setting holds, else the host the token belongs to.
std::string display_host(const ApiClientConfig& config, const std::optional<url::HttpUrl>& base) {
  if (base) return *base->url().host;
  Result<url::Url, url::UrlError> address = url::parse_url(text::trim(config.service_url));
  if (address && address->host && !address->host->empty()) return *address->host;
  return config.token_host.empty() ? std::string("Quarn") : config.token_host;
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

struct RequestPlan {
  net::HttpMethod method = net::HttpMethod::Get;
  std::string_view path;
  url::QueryPairs query;
  bool with_token = true;
  std::optional<std::string> json_body;  // POST only
  std::size_t answer_limit = 0;
  Answer answer = Answer::Read;
};

Task<ApiResult<net::HttpRequest>> build_api_request(Context context, const RequestPlan& plan) {
  const std::string& host = context->host;
  if (!context->api_base) co_return fail(ApiError::not_configured(host));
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
  if (plan.with_token) {
    auto read_token = [store = context->token_store] { return store->read(); };
    Result<std::optional<std::string>, JobError> token =
        co_await context->runtime->run_blocking(std::move(read_token));
    if (!token || !*token || (*token)->empty()) co_return fail(ApiError::signed_out(host));
    if (!may_carry_token(*context, *address)) co_return fail(ApiError::not_configured(host));
    headers.emplace_back("Authorization", "Bearer " + **token);
  }
  if (plan.json_body) headers.emplace_back("Content-Type", "application/json");
  for (const auto& [name, value] : headers) {
    // Named without its value: the value may be the token.
    if (!is_valid_header_value(value)) {
      co_return fail(ApiError::network(host, "the " + name + " header holds a control character"));
    }
  }
  co_return http_request(std::move(*address), plan.method, std::move(headers),
                         plan.json_body.value_or(""), context->config.request_timeout);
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

// Builds, sends and reads one request.
Task<ApiResult<std::string>> api_call(Context context, RequestPlan plan) {
  ApiResult<net::HttpRequest> request = co_await build_api_request(context, plan);
  if (!request) co_return fail(std::move(request.error()));
  co_return co_await send_api_request(context, std::move(*request), plan.answer_limit, plan.answer);
}

template <typename T>
ApiResult<T> decoded(const std::string& host, DecodeResult<T> record) {
  if (!record) return fail(ApiError::decode(host, record.error().display()));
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
  ApiResult<std::string> body = co_await api_call(context, std::move(plan));
  if (!body) co_return fail(std::move(body.error()));
  co_return decoded(context->host, read_device_start(*body));
}

Task<ApiResult<DeviceExchange>> run_device_exchange(Context context, std::string grant,
                                                    std::string verifier) {
  RequestPlan plan = post("auth/device/exchange", device_exchange_body(grant, verifier), false,
                          context->config.account_answer_limit);
  ApiResult<std::string> body = co_await api_call(context, std::move(plan));
  if (!body) co_return fail(std::move(body.error()));
  co_return decoded(context->host, read_device_exchange(*body));
}

Task<ApiResult<Me>> run_fetch_me(Context context) {
  RequestPlan plan = get("me", {}, context->config.account_answer_limit);
  ApiResult<std::string> body = co_await api_call(context, std::move(plan));
  if (!body) co_return fail(std::move(body.error()));
  co_return decoded(context->host, read_me(*body));
}

Task<ApiResult<void>> run_device_revoke(Context context) {
  RequestPlan plan = post("auth/device/revoke", "{}", true, context->config.account_answer_limit);
  plan.answer = Answer::Ignored;
  ApiResult<std::string> body = co_await api_call(context, std::move(plan));
  if (!body) co_return fail(std::move(body.error()));
  co_return ApiResult<void>();
}

Task<ApiResult<PullPage>> run_pull_memos(Context context, std::optional<std::string> cursor,
                                         std::uint64_t limit) {
  url::QueryPairs query;
  if (cursor && !cursor->empty()) query.emplace_back("since", std::move(*cursor));
  query.emplace_back("limit", std::to_string(limit));
  RequestPlan plan = get("memo", std::move(query), context->config.notebook_answer_limit);
  ApiResult<std::string> body = co_await api_call(context, std::move(plan));
  if (!body) co_return fail(std::move(body.error()));
  co_return decoded(context->host, read_pull_page(*body));
}

Task<ApiResult<std::vector<PushOutcome>>> run_push_memos(Context context,
                                                         std::vector<store::SyncMemo> rows) {
  if (rows.empty()) co_return std::vector<PushOutcome>();
  RequestPlan plan =
      post("memo/batch", write_push_request(rows), true, context->config.notebook_answer_limit);
  ApiResult<std::string> body = co_await api_call(context, std::move(plan));
  if (!body) co_return fail(std::move(body.error()));
  co_return decoded(context->host, read_push_answer(*body));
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
    std::string operator()(const NotConfigured&) const {
      return "The " + host + " address is not set.";
    }
  };
  return std::visit(Texts{host_}, value_);
}

ApiClient::ApiClient(Runtime& runtime, ApiClientConfig config,
                     std::shared_ptr<core::TokenStore> token_store) {
  config.token_host = text::ascii_lowercase(config.token_host);
  std::optional<url::HttpUrl> base = api_base_of(config);
  std::string host = display_host(config, base);
  // No connection time-out of its own: the request's limit covers connecting.
  net::HttpClientSettings settings;
  settings.connect_timeout = config.request_timeout;
  context_ = std::make_shared<const detail::ClientContext>(
      detail::ClientContext{&runtime, std::move(config), std::move(base), std::move(host),
                            std::move(token_store), net::HttpClient(runtime, settings)});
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
  return run_device_revoke(context_);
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
