#pragma once
// The small pure rules of the browser sign-in: the PKCE pair (RFC 7636, S256)
// that proves the exchange comes from the device that started it, the check
// of the sign-in page's address before it is opened, the theme added to that
// address, and the reading of the quarn://auth callback link.

#include <optional>
#include <string>
#include <string_view>

#include "quarn/base/url.hpp"

namespace quarn::sync {

struct PkcePair {
  std::string verifier;   // 64 base64url characters of 48 random bytes
  std::string challenge;  // 43 base64url characters: pkce_challenge(verifier)

  bool operator==(const PkcePair&) const = default;
};

// A new pair from the system's cryptographic random source.
PkcePair new_pkce_verifier();

// base64url without padding of the SHA-256 digest of the verifier's bytes.
std::string pkce_challenge(std::string_view verifier);

// The sign-in page the service named, when it may be opened in the browser:
// no white space or control character anywhere, an absolute address, https
// with a host, or http to this machine (local test services). None means the
// link is unsafe and must not be opened.
std::optional<url::Url> check_sign_in_link(std::string_view text);

// The address with every query pair named exactly "theme" replaced by one
// "theme" pair ("dark" or "light") at the end; the other pairs keep their
// order. A text that is not an address comes back unchanged.
std::string with_theme_param(std::string_view text, bool dark);

// The grant of a sign-in callback link: white space trimmed at both ends, no
// other white space or control character, scheme "quarn" and host "auth"
// (ASCII case ignored), and exactly one query pair named "grant" (case
// sensitive) with a non-empty value. Anything else gives none.
std::optional<std::string> parse_sign_in_callback(std::string_view text);

}  // namespace quarn::sync
