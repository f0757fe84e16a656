#pragma once
// Scriptable spelling dictionaries for the spell-check thread. The test keeps
// the shared `FakeDictionaries`, which is the thread's spelling backend: each
// `open()` gives a platform over it. Each check passes `gate` first.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "quarn/media/fake/gate.hpp"
#include "quarn/media/spelling.hpp"

namespace quarn::media::fake {

struct FakeDictionary {
  std::string tag;
  std::set<std::string> words;    // the words it calls correct
  bool knows_everything = false;  // a broken dictionary that accepts any word
  bool creation_fails = false;    // its checker cannot be made
};

class FakeDictionaries final : public SpellingBackend,
                               public std::enable_shared_from_this<FakeDictionaries> {
 public:
  static std::shared_ptr<FakeDictionaries> create(std::vector<FakeDictionary> dictionaries);

  Result<std::unique_ptr<SpellingPlatform>, OsError> open() override;
  // A backend whose dictionaries never open.
  static std::shared_ptr<SpellingBackend> failing(OsError error);

  void set_creation_fails(const std::string& tag, bool fails);
  // Checks asked of a dictionary, and attempts to make its checker.
  int checks(const std::string& tag) const;
  int creations(const std::string& tag) const;
  int total_checks() const;
  // The checkers made and not yet released, of every dictionary.
  int live_checkers() const;

  Gate gate;

  // Used by the platform on the spell-check thread.
  std::vector<std::string> tags() const;
  Result<bool, OsError> make_checker(const std::string& tag);
  bool check(const std::string& tag, std::string_view word);
  void checker_released();

 private:
  explicit FakeDictionaries(std::vector<FakeDictionary> dictionaries);

  mutable std::mutex mutex_;
  std::vector<FakeDictionary> dictionaries_;
  std::map<std::string, int> checks_;
  std::map<std::string, int> creations_;
  int live_checkers_ = 0;
};

}  // namespace quarn::media::fake
