#pragma once
// Digests, base64 and random ids over OpenSSL's libcrypto.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The SHA-256 digest of the bytes of `data`.
Sha256Digest sha256(std::string_view data);

// The SHA-256 digest of `data` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);

// Lower-case hexadecimal, two digits per byte.
std::string hex_lower(std::span<const std::uint8_t> bytes);

// Standard base64 (RFC 4648 section 4) with "=" padding, as data URLs and
// content-security digests carry it.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// base64url (RFC 4648 section 5: "-" and "_") without trailing "=".
std::string base64url_encode(std::span<const std::uint8_t> bytes);
std::string base64url_encode(std::string_view bytes);

// `count` bytes from the operating system's cryptographic source (through
// OpenSSL's seeded generator). Aborts the process when the generator cannot
// produce bytes: no caller can go on safely with predictable ones.
std::vector<std::uint8_t> random_bytes(std::size_t count);

// A random UUID of version 4: 36 characters, lower-case hexadecimal digits in
// groups of 8, 4, 4, 4 and 12 joined by "-".
std::string new_uuid_v4();

}  // namespace quarn::crypto
