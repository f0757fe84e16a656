/*
 * Finds the languages whose dictionaries know a word, by passing the word to one background thread
 * and waiting a limited time for the reply. SpellClient sends a Request that shares an AnswerSlot
 * with the caller; serve_requests receives it, asks SpellState and finishes it, which wakes the
 * caller. SpellState is used on that thread alone and so has no lock, while the slot is shared
 * under its own mutex. A refused, late or abandoned request gives an empty list, the same result
 * as a word that no dictionary knows.
 */
#include "quarn/media/spelling.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "quarn/base/log.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn::media {
namespace {

using Answer = std::vector<std::string>;

// The one answer of a request, waited for with a time limit. The thread's end
// of it marks the request abandoned when it is dropped unanswered, so the
// caller stops waiting at once.
struct AnswerSlot {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Answer> answer;
  // Set by finish with or without an answer, so it is the one condition the caller waits on;
  // whether there was an answer is read from the optional.
  bool abandoned = false;
};

}  // namespace

struct SpellClient::Request {
  std::string word;
  std::shared_ptr<AnswerSlot> slot;

  Request(std::string word, std::shared_ptr<AnswerSlot> slot)
      : word(std::move(word)), slot(std::move(slot)) {}
  // Moving empties the source's slot, so the destructor of a moved-from request does nothing and
  // only the final holder finishes it.
  Request(Request&&) noexcept = default;
  Request& operator=(Request&&) noexcept = default;
  ~Request() { finish(std::nullopt); }

  // Works once: the slot is dropped at the end, so the destructor's later call returns at the
  // first line and cannot disturb an answer already given.
  void finish(std::optional<Answer> answer) {
    if (!slot) return;
    {
      std::lock_guard lock(slot->mutex);
      if (answer) slot->answer = std::move(answer);
      slot->abandoned = true;
    }
    // Notified after the lock is released, so the woken caller does not run straight into a mutex
    // still held here.
    slot->changed.notify_all();
    slot.reset();
  }
};

namespace {

enum class Known { Yes, No, NoChecker };

struct SpellDictionary {
  std::string primary;
  std::string tag;
};

// Without a separator, find_first_of gives npos and the whole tag is kept: "en-US" and "en" both
// become "en".
std::string primary_subtag(std::string_view tag) {
  const std::size_t end = tag.find_first_of("-_");
  return text::ascii_lowercase(tag.substr(0, end));
}

bool contains_white_space(std::string_view text) {
  bool found = false;
  text::for_each_scalar(text, [&](char32_t scalar, std::size_t, std::size_t) {
    found = found || text::is_white_space(scalar);
  });
  return found;
}

// Everything the spell-check thread owns.
class SpellState {
 public:
  explicit SpellState(std::unique_ptr<SpellingPlatform> platform)
      : platform_(std::move(platform)) {}

  // Runs once and keeps its result for the thread's life, even when no dictionary passed. The
  // first tag to pass stands for its primary language; if "en-US" fails a probe, "en-GB" still
  // gets its turn, and either one is reported as "en".
  const std::vector<SpellDictionary>& calibrate() {
    if (dictionaries_) return *dictionaries_;
    std::vector<SpellDictionary> trusted;
    for (const std::string& tag : platform_->supported_languages()) {
      if (tag.empty()) continue;
      std::string primary = primary_subtag(tag);
      bool taken = false;
      for (const auto& dictionary : trusted) taken = taken || dictionary.primary == primary;
      if (taken) continue;
      if (rejects_every_probe(tag)) trusted.push_back({std::move(primary), tag});
    }
    dictionaries_ = std::move(trusted);
    return *dictionaries_;
  }

  // Also true for checkers opened only for calibration, including those of dictionaries that
  // failed it.
  bool holds_checkers() const { return !checkers_.empty(); }

  // The calibration and the answers stay: only the dictionaries go.
  void release_checkers() {
    checkers_.clear();
#if defined(__GLIBC__)
    // glibc keeps the freed words in this thread's arena otherwise.
    malloc_trim(0);
#endif
    log::info("released the spelling dictionaries unused for a while");
  }

  // The cache is keyed by the trimmed word, so " word " and "word" share an entry. Empty input, a
  // single character and text with inner white space return before the cache or any checker is
  // touched.
  Answer answer(std::string_view word) {
    const std::string_view trimmed = text::trim(word);
    if (trimmed.empty() || text::count_scalars(trimmed) == 1 || contains_white_space(trimmed)) {
      return {};
    }
    if (auto cached = cache_.find(trimmed); cached != cache_.end()) return cached->second;
    Answer languages;
    // The reference from calibrate stays valid through the loop, because known changes only
    // checkers_.
    for (const SpellDictionary& dictionary : calibrate()) {
      if (known(dictionary.tag, trimmed) == Known::Yes) languages.push_back(dictionary.primary);
    }
    // The whole cache is dropped at the limit instead of evicting single entries, which bounds
    // memory without tracking use.
    if (cache_.size() >= kSpellCacheLimit) cache_.clear();
    cache_.emplace(std::string(trimmed), languages);
    return languages;
  }

 private:
  // A dictionary is trusted only when its checker exists and calls none of
  // the nonsense words correct.
  bool rejects_every_probe(const std::string& tag) {
    for (const char* probe : kSpellProbeWords) {
      if (known(tag, probe) != Known::No) return false;
    }
    return true;
  }

  // Opens the checker on first use and keeps it, which is also how checkers come back after
  // release_checkers. A failed opening is not remembered, so the next call for that tag tries
  // again.
  Known known(const std::string& tag, std::string_view word) {
    auto found = checkers_.find(tag);
    if (found == checkers_.end()) {
      auto checker = platform_->create_checker(tag);
      if (!checker || !*checker) {
        log::debug(
            "no spell checker for an installed dictionary",
            {{"error", checker ? std::string("none") : checker.error().display()}, {"tag", tag}});
        return Known::NoChecker;
      }
      found = checkers_.emplace(tag, std::move(*checker)).first;
    }
    auto correct = found->second->check(word);
    // A check that returns an error counts as No, not as NoChecker.
    return correct && *correct ? Known::Yes : Known::No;
  }

  std::unique_ptr<SpellingPlatform> platform_;
  std::optional<std::vector<SpellDictionary>> dictionaries_;
  std::map<std::string, std::unique_ptr<SpellChecker>, std::less<>> checkers_;
  std::map<std::string, Answer, std::less<>> cache_;
};

void serve_requests(SpellingBackend& backend, Receiver<SpellClient::Request> requests,
                    std::chrono::milliseconds idle_limit) {
  auto platform = backend.open();
  if (!platform || !*platform) {
    log::warn("spell checking unavailable: no spell checker factory",
              {{"error", platform ? std::string("none") : platform.error().display()}});
    return;  // the receiver goes with this frame: queued and later requests get no answer
  }
  SpellState state(std::move(*platform));
  // Calibrating here is only for the log line; at other log levels it waits for the first word
  // that needs it.
  if (log::enabled(log::Level::Debug)) {
    std::vector<std::string> languages;
    for (const auto& dictionary : state.calibrate()) languages.push_back(dictionary.primary);
    log::debug("spell-check dictionaries calibrated", {{"languages", log::quoted_list(languages)}});
  }
  for (;;) {
    // The time limit applies only while there are checkers to release. Once they are gone the
    // thread blocks without a limit, so an idle thread does not keep waking up.
    auto request =
        state.holds_checkers() ? requests.recv_blocking_for(idle_limit) : requests.recv_blocking();
    if (request) {
      // An empty list is still an answer, so the caller wakes at once.
      request->finish(state.answer(request->word));
    } else if (requests.is_closed()) {
      return;
    } else {
      state.release_checkers();
    }
  }
}

}  // namespace

SpellClient::SpellClient(Sender<Request> requests, Thread thread, SpellOptions options)
    : requests_(std::move(requests)), thread_(std::move(thread)), options_(options) {}

// The order matters: the thread blocks in its receive until the sender is gone, so joining before
// dropping the sender would never return. A client made without a thread has nothing to join.
SpellClient::~SpellClient() {
  calls_.close();
  requests_ = Sender<Request>();  // the last sender: the thread's loop ends
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> SpellClient::languages_for_word(std::string_view word) {
  const CallGate::Pass pass = calls_.enter();
  if (!pass) return {};
  auto slot = std::make_shared<AnswerSlot>();
  if (!requests_.send(Request(std::string(word), slot))) return {};
  // The reply may arrive before this lock is taken. The predicate is tested before sleeping, so
  // that early notification is not lost.
  std::unique_lock lock(slot->mutex);
  // On a timeout the request is not withdrawn. The thread still holds the slot through its shared
  // pointer and can finish it later, and the late result is cached for the next call with that
  // word.
  if (!slot->changed.wait_for(lock, options_.answer_wait, [&] { return slot->abandoned; })) {
    log::warn("the spell checker did not answer in time", {{"wait", options_.answer_wait}});
    return {};
  }
  return slot->answer.value_or(Answer{});
}

std::shared_ptr<SpellClient> spawn_spell_thread(std::shared_ptr<SpellingBackend> backend,
                                                SpellOptions options) {
  auto [sender, receiver] = channel<SpellClient::Request>();
  auto thread = Thread::start({.name = "quarn-spelling"},
                              [backend = std::move(backend), requests = std::move(receiver),
                               idle_limit = options.idle_limit]() mutable {
                                serve_requests(*backend, std::move(requests), idle_limit);
                              });
  if (!thread) {
    log::warn("could not start the spell-check thread", {{"error", thread.error().display()}});
    // Callers get a client even when the thread did not start, so they need no null check.
    return std::make_shared<SpellClient>(Sender<SpellClient::Request>(), Thread(), options);
  }
  return std::make_shared<SpellClient>(std::move(sender), std::move(*thread), options);
}

}  // namespace quarn::media
