/*
 * Supplies the pieces of a browser sign-in. It makes a random verifier with its hashed challenge,
 * decides whether a sign-in address may be used, sets the colour theme in an address, and takes
 * the grant out of the link that comes back. The functions share no state, and the checks answer
 * unusable text with an empty optional.
 */
#include "quarn/sync/auth.hpp"

#include <vector>

#include "quarn/base/crypto.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn::sync {
namespace {

// 48 bytes encode to 48 / 3 * 4 = 64 base64url characters, with no remainder to pad.
constexpr std::size_t kVerifierBytes = 48;

}  // namespace

PkcePair new_pkce_verifier() {
  std::vector<std::uint8_t> bytes = crypto::random_bytes(kVerifierBytes);
  std::string verifier = crypto::base64url_encode(bytes);
  // The hash covers the encoded text, not the raw bytes, and must be taken before the verifier is
  // moved out below.
  std::string challenge = pkce_challenge(verifier);
  return {std::move(verifier), std::move(challenge)};
}

std::string pkce_challenge(std::string_view verifier) {
  return crypto::base64url_encode(crypto::sha256(verifier));
}

std::optional<url::Url> check_sign_in_link(std::string_view text) {
  if (!text::is_valid_utf8(text) || url::contains_space_or_control(text)) return std::nullopt;
  Result<url::HttpUrl, url::UrlError> link = url::HttpUrl::parse(text);
  if (!link || !link->url().host || link->url().host->empty()) return std::nullopt;
  if (!link->may_carry_secret()) return std::nullopt;
  return link->url();
}

std::string with_theme_param(std::string_view text, bool dark) {
  Result<url::Url, url::UrlError> address = url::parse_url(text);
  if (!address) return std::string(text);
  url::QueryPairs kept;
  for (auto& pair : url::decode_form(address->query.value_or(""))) {
    // Dropping old values leaves one theme: "a=1&theme=light" with dark set becomes
    // "a=1&theme=dark".
    if (pair.first != "theme") kept.push_back(std::move(pair));
  }
  kept.emplace_back("theme", dark ? "dark" : "light");
  address->query = url::encode_form(kept);
  return address->href();
}

std::optional<std::string> parse_sign_in_callback(std::string_view text) {
  std::string_view link_text = text::trim(text);
  if (!text::is_valid_utf8(link_text) || url::contains_space_or_control(link_text)) {
    return std::nullopt;
  }
  Result<url::Url, url::UrlError> link = url::parse_url(link_text);
  if (!link || link->scheme != "quarn" || !link->host ||
      !text::ascii_equal_ignore_case(*link->host, "auth")) {
    return std::nullopt;
  }
  std::optional<std::string> grant;
  for (auto& [name, value] : url::decode_form(link->query.value_or(""))) {
    if (name != "grant") continue;
    if (grant) return std::nullopt;  // two grants: which one was meant is unknown
    grant = std::move(value);
  }
  // "grant=" counts as no grant.
  if (!grant || grant->empty()) return std::nullopt;
  return grant;
}

}  // namespace quarn::sync
