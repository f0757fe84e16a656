#include "quarn/shell/assets.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include <brotli/decode.h>

namespace quarn::shell {

const AssetEntry* AssetTable::find(std::string_view path) const {
  auto entries = assets_.entries;
  auto at = std::ranges::lower_bound(entries, path, {}, &AssetEntry::path);
  return at != entries.end() && at->path == path ? &*at : nullptr;
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
  const AssetEntry* entry = find(path);
  if (entry == nullptr) return std::nullopt;
  return brotli_decompress(entry->brotli, entry->size);
}

std::size_t AssetTable::compressed_total() const {
  std::size_t total = 0;
  for (const auto& entry : assets_.entries) total += entry.brotli.size();
  return total;
}

std::size_t AssetTable::decompressed_total() const {
  std::size_t total = 0;
  for (const auto& entry : assets_.entries) total += entry.size;
  return total;
}

std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t size) {
  // The output grows only by what the stream yields, never to the recorded
  // size before reading, so a size the stream cannot back costs nothing.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  std::size_t available_in = compressed.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = 0;
    result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                           nullptr, nullptr);
    std::size_t produced = 0;
    const std::uint8_t* piece = BrotliDecoderTakeOutput(decoder.get(), &produced);
    if (produced > size - out.size()) return std::nullopt;  // more than recorded
    out.append(reinterpret_cast<const char*>(piece), produced);
  }
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || out.size() != size) {
    return std::nullopt;
  }
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string page_security_policy(std::span<const std::string_view> script_digests) {
  // The pages speak to the native side through the script bridge, not the
  // network, so connect-src allows nothing.
  std::string policy =
      "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
      "font-src 'self' data:; connect-src 'none'; base-uri 'none'; form-action 'none'; "
      "frame-ancestors 'none'; object-src 'none'; script-src 'self'";
  for (auto digest : script_digests) {
    policy += ' ';
    policy += digest;
  }
  return policy;
}

AssetResponse serve_asset(const AssetTable& table, std::string_view path, std::string_view origin,
                          std::string_view policy) {
  AssetResponse response;
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  std::string key = percent_decode(path);
  const AssetEntry* entry = table.find(key);
  std::optional<std::string> body;
  if (entry != nullptr) body = brotli_decompress(entry->brotli, entry->size);
  if (!body) {
    response.status = 404;
    response.reason = "Not Found";
    response.content_type = "text/plain";
    response.body = "Not found";
    return response;
  }
  response.reason = "OK";
  response.content_type = std::string(entry->content_type);
  if (key.ends_with(".html")) {
    response.headers.emplace_back("Content-Security-Policy", std::string(policy));
  }
  response.body = std::move(*body);
  return response;
}

}  // namespace quarn::shell
