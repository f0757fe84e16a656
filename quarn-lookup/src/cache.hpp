#pragma once
// The in-memory cache of finished answers: the most recently used answers of
// this run, keyed by a digest of what was asked. Not thread-safe by itself:
// the engine keeps it behind its mutex.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quarn/core/result.hpp"

namespace quarn::lookup {

// The key of an answer: SHA-256 of text, context (empty when absent), source
// and target language joined by U+001F, as 64 lower-case hexadecimal digits.
std::string answer_cache_key(std::string_view text, std::optional<std::string_view> context,
                             std::string_view source_language, std::string_view target_language);

class AnswerCache {
 public:
  static constexpr std::size_t kCapacity = 200;

  explicit AnswerCache(std::size_t capacity = kCapacity) : capacity_(capacity) {}

  // A copy of the stored answer; a hit makes the key the most recently used,
  // a miss leaves the recency order as it was.
  std::optional<core::LookupResult> get(const std::string& key);
  // Stores (or replaces) the answer as the most recently used, then evicts the
  // least recently used answers beyond the capacity.
  void put(const std::string& key, core::LookupResult answer);
  // Moves the key to the most recent end of the recency order (appends it
  // when it was not there).
  void touch(const std::string& key);
  void clear();

  std::size_t size() const { return entries_.size(); }
  std::size_t capacity() const { return capacity_; }
  // Least recently used first.
  const std::deque<std::string>& order() const { return order_; }

 private:
  std::deque<std::string> order_;
  std::unordered_map<std::string, core::LookupResult> entries_;
  std::size_t capacity_;
};

}  // namespace quarn::lookup
