#pragma once
// Spelling dictionaries for the tests of language detection and of the
// lookup engine: they know the words they were told about.

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "quarn/core/word_languages.hpp"

namespace quarn::core::testing {

// Safe to share between threads; records every word it was asked about.
class FakeWordLanguages final : public WordLanguages {
 public:
  void know(std::string word, std::vector<std::string> languages) {
    std::lock_guard lock(mutex_);
    known_[std::move(word)] = std::move(languages);
  }
  std::vector<std::string> languages_for_word(std::string_view word) override {
    std::lock_guard lock(mutex_);
    asked_.emplace_back(word);
    threads_.push_back(std::this_thread::get_id());
    auto found = known_.find(std::string(word));
    return found == known_.end() ? std::vector<std::string>{} : found->second;
  }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  // The thread of each question, in order.
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> known_;
  std::vector<std::string> asked_;
  std::vector<std::thread::id> threads_;
};

}  // namespace quarn::core::testing
