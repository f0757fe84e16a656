#pragma once
// The step both providers share: sending a request that carries a credential
// to an event-stream API, and reading the answer's events one JSON object at
// a time. Each provider says only what one event object means.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json_text.hpp"
#include "quarn/base/task.hpp"
#include "quarn/base/url.hpp"
#include "quarn/lookup/provider.hpp"
#include "quarn/net/http.hpp"

namespace quarn::lookup {

// The address of a request that carries a credential (the device token or an
// application key): the base address with `path` appended, an http or https
// address without a user name or password on the base address's own host
// (so "https:" and "/api/..." make no address with the host "api"), over
// https or over http to this machine written plainly
// (`url::HttpUrl::is_loopback`); none for any other text.
std::optional<url::HttpUrl> credential_address(std::string_view base, std::string_view path);
// A request's JSON body as compact text, members in ascending byte order of
// their keys, invalid UTF-8 replaced by U+FFFD.
std::string request_body_text(const nlohmann::json& body);

// The failure of a request whose address is not valid for it.
LookupError invalid_service_address();

// A transport failure: a request libcurl would not take is NotConfigured,
// every other failure Network with the failure's description chain.
LookupError map_transport_error(const net::HttpError& error);

// The body of a refusal, read until it holds more than 4000 bytes; a read
// failure ends it with what was collected.
Task<std::string> collect_error_body(net::HttpResponse& response);

// Sends a streaming request and gives the response once its status is 200. A
// transport failure is mapped by `map_transport_error`; any other status by
// `map_status` with the refusal's collected body.
using StatusMapping = LookupError (*)(int status, std::string_view body);
Task<Result<net::HttpResponse, LookupError>> open_event_stream(const net::HttpClient& client,
                                                               net::HttpRequest request,
                                                               StatusMapping map_status);

// What a provider makes of one event object: it hands the events it means to
// the sink and succeeds, or fails with the error that ends the request.
using EventHandler =
    std::function<Result<void, LookupError>(const EventObject& object, const StreamSink& sink)>;

// Whether an event object is the one a service sends when its answer is
// complete.
using EndOfAnswer = bool (*)(const EventObject& object);

// The failure of a stream whose body ended before the event that completes
// the answer: the text so far is cut, and must not be kept as an answer.
LookupError cut_answer();

// The error with every secret removed from the texts the service or the
// transport supplied (an echoed Authorization header, say); the rest of each
// text stays as received.
LookupError without_secrets(LookupError error, const std::vector<std::string>& secrets);

// Opens the event stream and hands the JSON object of every "data:" line to
// `handle`, in order, until the body ends. Lines without an object are
// skipped. Succeeds when the body ended after at least one Delta reached the
// sink and after an object `is_end` recognises; EmptyResponse without a
// Delta, else `cut_answer()`. No error text holds the credential of the
// request's Authorization header. The client must outlive the operation.
ProviderOperation stream_event_objects(const net::HttpClient& client, net::HttpRequest request,
                                       StatusMapping map_status, EventHandler handle,
                                       EndOfAnswer is_end, StreamSink sink);

}  // namespace quarn::lookup
