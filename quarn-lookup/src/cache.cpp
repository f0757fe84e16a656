#include "cache.hpp"

#include <algorithm>

#include "quarn/base/crypto.hpp"

namespace quarn::lookup {

std::string answer_cache_key(std::string_view text, std::optional<std::string_view> context,
                             std::string_view source_language, std::string_view target_language) {
  constexpr char kSeparator = '\x1f';
  std::string joined;
  joined.reserve(text.size() + source_language.size() + target_language.size() + 3 +
                 (context ? context->size() : 0));
  joined.append(text).push_back(kSeparator);
  joined.append(context.value_or(std::string_view())).push_back(kSeparator);
  joined.append(source_language).push_back(kSeparator);
  joined.append(target_language);
  return crypto::sha256_hex(joined);
}

std::optional<core::LookupResult> AnswerCache::get(const std::string& key) {
  if (entries_.empty()) return std::nullopt;
  auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  std::optional<core::LookupResult> copy = found->second;
  touch(key);
  return copy;
}

void AnswerCache::put(const std::string& key, core::LookupResult answer) {
  entries_.insert_or_assign(key, std::move(answer));
  touch(key);
  while (order_.size() > capacity_) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
}

void AnswerCache::touch(const std::string& key) {
  std::erase(order_, key);
  order_.push_back(key);
}

void AnswerCache::clear() {
  entries_.clear();
  order_.clear();
}

}  // namespace quarn::lookup
