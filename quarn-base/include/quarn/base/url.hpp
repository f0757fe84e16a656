#pragma once
// Web addresses parsed and serialised by the WHATWG URL rules, as far as this
// program needs them: http(s) service and sign-in addresses, custom-scheme
// links such as quarn://auth?grant=..., and form-urlencoded queries.
//
// Parsing strips leading and trailing C0 controls and spaces and drops tabs
// and line breaks inside the text, as the standard does; code that must refuse
// such input (an address handed to the operating system) checks the raw text
// with `contains_space_or_control` first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/base/error.hpp"

namespace quarn::url {

class UrlError {
 public:
  enum class Kind {
    MissingScheme,      // no scheme and no base to resolve against
    BaseCannotResolve,  // the base has an opaque path (mailto:x) and the input is not "#..."
    EmptyHost,          // a special scheme (http, https, ...) without a host
    InvalidHost,        // a forbidden character or an invalid international name
    InvalidIpv4,        // a host that ends in a number but is no IPv4 address
    InvalidIpv6,        // a bracketed host that is no IPv6 address
    InvalidPort,        // a port that is not digits or above 65535
    NotHttp,            // an address a request needs, with another scheme
    Credentials,        // an address a request needs, with a user name or password
  };

  explicit UrlError(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  std::string display() const;
  bool operator==(const UrlError&) const = default;

 private:
  Kind kind_;
};

enum class HostKind { Domain, Ipv4, Ipv6, Opaque, Empty };

struct Url {
  std::string scheme;    // lower case, without ":"
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  // The serialised host: a lower-case ASCII domain (international names in
  // their "xn--" form), dotted IPv4, bracketed compressed IPv6, or an opaque
  // host of a non-special scheme. Absent when the address has no authority.
  std::optional<std::string> host;
  HostKind host_kind = HostKind::Empty;
  std::optional<std::uint16_t> port;  // absent when not given or the scheme's default
  std::string path;                   // "/a/b", or the opaque path of "mailto:x"
  bool opaque_path = false;
  std::optional<std::string> query;     // without "?"; percent-encoded
  std::optional<std::string> fragment;  // without "#"; percent-encoded

  // http, https, ws, wss, ftp and file.
  bool is_special() const;
  bool has_credentials() const { return !username.empty() || !password.empty(); }
  // The port given, else the scheme's default (443 for https), else none.
  std::optional<std::uint16_t> port_or_default() const;
  // The serialised address.
  std::string href() const;

  bool operator==(const Url&) const = default;
};

// Parses an absolute address.
Result<Url, UrlError> parse_url(std::string_view input);

// Parses `input` as a reference resolved against `base`: "me" against
// https://h/api/v1/ gives https://h/api/v1/me, "/x" replaces the path,
// "?q" the query, and an absolute address stands on its own.
Result<Url, UrlError> parse_url(std::string_view input, const Url& base);

// The address of an HTTP request: http or https, a host, and no user name or
// password. A request carries this one parse, and the HTTP client hands
// libcurl its serialised form, so the address whose safety was judged is the
// address the request goes to.
class HttpUrl {
 public:
  // Parses an absolute address (as `parse_url`) and refuses any other scheme
  // (`NotHttp`) and a user name or password (`Credentials`).
  static Result<HttpUrl, UrlError> parse(std::string_view text);

  const Url& url() const { return url_; }
  // The serialised address.
  const std::string& href() const { return href_; }
  // The host as the text spelled it was exactly "localhost" (ASCII case
  // ignored), a plain dotted IPv4 address in 127.0.0.0/8 or "[::1]". Other
  // spellings that parse to the same host ("127.1", "127.0.0.1.",
  // "127.0.0.1%2e", full-width dots, "[0::1]") are not this machine here.
  bool is_loopback() const { return loopback_; }
  // Whether a secret such as the device token may travel to it: https, or
  // http to a loopback host (local test services).
  bool may_carry_secret() const;

  bool operator==(const HttpUrl&) const = default;

 private:
  HttpUrl(Url url, bool loopback);

  Url url_;
  std::string href_;
  bool loopback_ = false;
};

// Whether the text holds any Unicode white space or control character
// (C0, DEL, C1) anywhere.
bool contains_space_or_control(std::string_view text);

// The rule for an address handed to the operating system to open: no white
// space or control character in the raw text, parses, scheme https, and a
// non-empty host. Returns the parsed address.
std::optional<Url> launchable_https(std::string_view text);

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded reading: pairs split at "&" (empty ones
// skipped), name and value at the first "=", "+" as a blank, percent escapes
// decoded, and invalid UTF-8 replaced by U+FFFD.
QueryPairs decode_form(std::string_view query);

// application/x-www-form-urlencoded writing: "name=value" pairs joined by "&";
// letters, digits and "*-._" as they are, a blank as "+", every other byte as
// "%XX" with upper-case hexadecimal digits.
std::string encode_form(const QueryPairs& pairs);
std::string encode_form_component(std::string_view text);

// Decodes "%XX" escapes; a "%" not followed by two hexadecimal digits stays.
std::string percent_decode(std::string_view text);

}  // namespace quarn::url
