#include "quarn/base/secrets.hpp"

namespace quarn::text {
namespace {

// One pass over the text that drops every occurrence of `secret`, also one
// that only forms once an earlier occurrence is gone ("toktokenen").
std::string without_secret(std::string_view text, std::string_view secret) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    if (c == secret.back() && std::string_view(out).ends_with(secret)) {
      out.resize(out.size() - secret.size());
    }
  }
  return out;
}

}  // namespace

std::string without_secrets(std::string_view text, std::span<const std::string> secrets) {
  std::string out(text);
  // Removing one secret may join the text around it into another one, so
  // the passes repeat until a whole round removes nothing.
  for (bool removed = true; removed;) {
    removed = false;
    for (const std::string& secret : secrets) {
      if (secret.empty() || out.find(secret) == std::string::npos) continue;
      out = without_secret(out, secret);
      removed = true;
    }
  }
  return out;
}

}  // namespace quarn::text
