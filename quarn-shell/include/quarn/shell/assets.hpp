#pragma once
// The embedded page assets and how one request for them is answered.
//
// The table is generated at build time by tools/asset-pack from ui/: every
// page, script and style sheet stored Brotli-compressed under its request
// path ("/panel.html", "/assets/ipc-Ab3dE_9z.js"), sorted by path, with the
// content-security digests ('sha256-...') of the packed scripts. Nothing is
// decompressed until a request asks for an entry, and nothing is cached.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn::shell {

struct AssetEntry {
  std::string_view path;          // "/panel.html", "/assets/ipc-Ab3dE_9z.js"
  std::string_view content_type;  // "text/html", "text/css", "text/javascript"
  std::string_view brotli;        // the compressed bytes
  std::size_t size = 0;           // the decompressed size
};

// What the generated source hands over: entries sorted by path, and the
// script digests in the same order as the scripts appear among the entries.
struct EmbeddedAssets {
  std::span<const AssetEntry> entries;
  std::span<const std::string_view> script_digests;
};

class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(EmbeddedAssets assets) : assets_(assets) {}

  // The entry stored under exactly `path`, or null.
  const AssetEntry* find(std::string_view path) const;
  // The decompressed bytes of the entry under `path`; absent when there is
  // no such entry or its bytes do not decompress to the recorded size.
  std::optional<std::string> get(std::string_view path) const;

  std::span<const AssetEntry> entries() const { return assets_.entries; }
  std::span<const std::string_view> script_digests() const { return assets_.script_digests; }
  std::size_t compressed_total() const;
  std::size_t decompressed_total() const;

 private:
  EmbeddedAssets assets_;
};

// Decompresses a Brotli stream whose decompressed size is known; absent when
// the stream is damaged or its size differs.
std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t size);

// "%41" becomes "A"; a "%" not followed by two hexadecimal digits stays.
std::string percent_decode(std::string_view text);

// The content-security policy of every page: the fixed directives, the
// directives that close what default-src leaves open, and script-src with
// 'self' and the digests.
std::string page_security_policy(std::span<const std::string_view> script_digests);

struct AssetResponse {
  int status = 200;
  std::string reason;  // "OK", "Not Found"
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::string body;
};

// Answers one page request. `path` is the request's path as sent (percent
// escapes decoded here, no query); `origin` is the requesting page's origin,
// echoed in Access-Control-Allow-Origin because the pages load their scripts
// and style sheets in CORS mode. HTML responses carry `policy` as their
// Content-Security-Policy. "/" and every path without an entry get a plain
// text 404.
AssetResponse serve_asset(const AssetTable& table, std::string_view path, std::string_view origin,
                          std::string_view policy);

}  // namespace quarn::shell
