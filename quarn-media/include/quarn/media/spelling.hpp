#pragma once
// The spell-check service: which installed spelling dictionaries know a word.
//
// One thread, "quarn-spelling", owns the platform's dictionaries and one
// checker per dictionary; callers ask it through `SpellClient`, the
// `WordLanguages` of the lookup engine. Before a dictionary is used it is
// calibrated with three nonsense words: only a dictionary whose checker could
// be made and that rejects all three is trusted, the first trusted one of each
// language. Answers are cached per word (at most 500 words, then the cache is
// emptied). The checkers are released after a while without questions. A caller waits a bounded
// time for its answer and gets no hint when the thread is slow, gone or never started.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/base/call_gate.hpp"
#include "quarn/base/channel.hpp"
#include "quarn/base/error.hpp"
#include "quarn/base/os_error.hpp"
#include "quarn/base/thread.hpp"
#include "quarn/core/word_languages.hpp"

namespace quarn::media {

class SpellChecker {
 public:
  virtual ~SpellChecker() = default;
  // True when the dictionary reports no spelling error for the word.
  virtual Result<bool, OsError> check(std::string_view word) = 0;
};

// The platform's dictionaries. Used only on the spell-check thread.
class SpellingPlatform {
 public:
  virtual ~SpellingPlatform() = default;
  // The language tags of the installed dictionaries, in the platform's order.
  virtual std::vector<std::string> supported_languages() = 0;
  virtual Result<std::unique_ptr<SpellChecker>, OsError> create_checker(std::string_view tag) = 0;
};

// Opens the platform's dictionaries; called on the spell-check thread, which
// ends at once (with a warning) when it fails.
class SpellingBackend {
 public:
  virtual ~SpellingBackend() = default;
  virtual Result<std::unique_ptr<SpellingPlatform>, OsError> open() = 0;
};

inline constexpr const char* kSpellProbeWords[] = {"qwertzuiopx", "zzxxqqvvwj", "blorftnimp"};
inline constexpr std::size_t kSpellCacheLimit = 500;

struct SpellOptions {
  // How long a caller waits for the thread's answer.
  std::chrono::milliseconds answer_wait{200};
  // How long the checkers (each with its dictionary, megabytes of words)
  // stay loaded without a question; the next question loads them again.
  std::chrono::milliseconds idle_limit{std::chrono::minutes(5)};
};

class SpellClient final : public core::WordLanguages {
 public:
  struct Request;

  // The lower-case primary language subtags of the trusted dictionaries that
  // know the trimmed word, in calibration order; empty for no hint.
  std::vector<std::string> languages_for_word(std::string_view word) override;

  // Waits for the questions being asked, then closes the request channel and
  // waits for the thread to end.
  ~SpellClient() override;

  SpellClient(Sender<Request> requests, Thread thread, SpellOptions options);

 private:
  CallGate calls_;
  Sender<Request> requests_;
  Thread thread_;
  SpellOptions options_;
};

// Starts the spell-check thread. Never fails: when the thread cannot start,
// a warning is logged and every question gets the empty answer.
std::shared_ptr<SpellClient> spawn_spell_thread(std::shared_ptr<SpellingBackend> backend,
                                                SpellOptions options = {});

}  // namespace quarn::media
