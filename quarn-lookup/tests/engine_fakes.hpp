#pragma once
// In-memory stand-ins for the engine's provider, stored history and spelling
// dictionaries, and helpers that run an engine on a runtime without worker
// threads, so every test takes the same steps every time.

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/base/channel.hpp"
#include "quarn/base/clock.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/core/lookup_history.hpp"
#include "quarn/core/testing/fake_word_languages.hpp"
#include "quarn/lookup/lookup_engine.hpp"
#include "support/stream_events.hpp"

namespace quarn::lookup::testing {

// One word-answer line as the model writes it.
inline std::string field_line(std::string_view field, std::string_view value) {
  return "{\"field\":\"" + std::string(field) + "\",\"value\":\"" + std::string(value) + "\"}\n";
}

// What one provider operation plays: its events, a pause at the gate before
// event `pause_before` (none: no pause), then its result.
struct Reply {
  std::vector<StreamEvent> events;
  std::optional<std::size_t> pause_before;
  Result<void, LookupError> result{};
};

inline Reply answer(std::vector<std::string> pieces) {
  Reply reply;
  for (std::string& piece : pieces) reply.events.push_back(delta(std::move(piece)));
  return reply;
}
inline Reply failure(LookupError error, std::vector<std::string> pieces = {}) {
  Reply reply = answer(std::move(pieces));
  reply.result = fail(std::move(error));
  return reply;
}

// A provider that plays queued replies in order (the last one again once the
// queue is empty) and records every request. A paused reply waits until the
// test calls open_gate().
class FakeProvider final : public LookupProvider {
 public:
  explicit FakeProvider(std::string name = "Quarn") : name_(std::move(name)) {
    auto [sender, receiver] = channel<int>();
    gate_sender_ = std::move(sender);
    gate_ = std::make_shared<Receiver<int>>(std::move(receiver));
  }

  void queue(Reply reply) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
  }
  void open_gate() { gate_sender_.send(0); }

  std::vector<std::string> operations() const {
    std::lock_guard lock(mutex_);
    return operations_;
  }
  std::vector<WordRequest> word_requests() const { return locked(word_requests_); }
  std::vector<TranslateRequest> translate_requests() const { return locked(translate_requests_); }
  std::vector<PageRequest> page_requests() const { return locked(page_requests_); }
  std::vector<ExplainRequest> explain_requests() const { return locked(explain_requests_); }

  std::string name() const override { return name_; }
  ProviderOperation lookup_word(const WordRequest& request, StreamSink sink) const override {
    return play(record("lookup_word", word_requests_, request), std::move(sink), gate_);
  }
  ProviderOperation translate(const TranslateRequest& request, StreamSink sink) const override {
    return play(record("translate", translate_requests_, request), std::move(sink), gate_);
  }
  ProviderOperation translate_page(const PageRequest& request, StreamSink sink) const override {
    return play(record("translate_page", page_requests_, request), std::move(sink), gate_);
  }
  ProviderOperation explain(const ExplainRequest& request, StreamSink sink) const override {
    return play(record("explain", explain_requests_, request), std::move(sink), gate_);
  }

 private:
  template <typename Request>
  Reply record(const char* operation, std::vector<Request>& requests,
               const Request& request) const {
    std::lock_guard lock(mutex_);
    operations_.push_back(operation);
    requests.push_back(request);
    if (!replies_.empty()) {
      last_ = std::move(replies_.front());
      replies_.pop_front();
    }
    return last_.value_or(failure(LookupError::empty_response()));
  }

  template <typename T>
  T locked(const T& value) const {
    std::lock_guard lock(mutex_);
    return value;
  }

  static ProviderOperation play(Reply reply, StreamSink sink, std::shared_ptr<Receiver<int>> gate) {
    bool any_delta = false;
    for (std::size_t index = 0; index <= reply.events.size(); ++index) {
      if (reply.pause_before == index) {
        std::optional<int> opened = co_await gate->recv();
        (void)opened;
      }
      if (index == reply.events.size()) break;
      any_delta =
          any_delta || std::holds_alternative<StreamEvent::Delta>(reply.events[index].value);
      sink(reply.events[index]);
    }
    // The provider contract: success needs at least one Delta.
    if (reply.result && !any_delta) co_return fail(LookupError::empty_response());
    co_return reply.result;
  }

  std::string name_;
  Sender<int> gate_sender_;
  std::shared_ptr<Receiver<int>> gate_;
  mutable std::mutex mutex_;
  mutable std::deque<Reply> replies_;
  mutable std::optional<Reply> last_;
  mutable std::vector<std::string> operations_;
  mutable std::vector<WordRequest> word_requests_;
  mutable std::vector<TranslateRequest> translate_requests_;
  mutable std::vector<PageRequest> page_requests_;
  mutable std::vector<ExplainRequest> explain_requests_;
};

// Stored answers by exact text, context, source and target language. A held
// read blocks until release().
class FakeHistory final : public core::LookupHistory {
 public:
  void store(std::string text, std::optional<std::string> context, std::string source,
             std::string target, core::LookupResult answer) {
    std::lock_guard lock(mutex_);
    answers_[{std::move(text), std::move(context), std::move(source), std::move(target)}] =
        std::move(answer);
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  void wait_for_reads(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return reads_ >= count; });
  }
  std::size_t reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

  std::optional<core::LookupResult> recent_answer(std::string_view text,
                                                  std::optional<std::string_view> context,
                                                  std::string_view source, std::string_view target,
                                                  std::int64_t) override {
    std::unique_lock lock(mutex_);
    ++reads_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    auto found = answers_.find({std::string(text),
                                context ? std::optional<std::string>(*context) : std::nullopt,
                                std::string(source), std::string(target)});
    if (found == answers_.end()) return std::nullopt;
    return found->second;
  }

 private:
  using Key = std::tuple<std::string, std::optional<std::string>, std::string, std::string>;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Key, core::LookupResult> answers_;
  std::size_t reads_ = 0;
  bool held_ = false;
};

using core::testing::FakeWordLanguages;

// A short readable line per message, for comparing whole streams.
inline std::string describe(const LookupUpdate& update) {
  return std::visit(
      [](const auto& message) -> std::string {
        using T = std::decay_t<decltype(message)>;
        if constexpr (std::is_same_v<T, LookupUpdate::Started>) {
          return "Started " + message.source_language + " " + message.target_language + " " +
                 std::string(core::lookup_kind_word(message.kind));
        } else if constexpr (std::is_same_v<T, LookupUpdate::Field>) {
          return "Field " + std::to_string(message.field) + " " + message.value;
        } else if constexpr (std::is_same_v<T, LookupUpdate::TranslationDelta>) {
          return "Delta " + message.text;
        } else if constexpr (std::is_same_v<T, LookupUpdate::KeyTerm>) {
          return "KeyTerm " + message.term + "=" + message.meaning;
        } else if constexpr (std::is_same_v<T, LookupUpdate::Requesting>) {
          return "Requesting";
        } else if constexpr (std::is_same_v<T, LookupUpdate::Done>) {
          return "Done";
        } else {
          return "Failed " + message.error.debug_form();
        }
      },
      update.value);
}

inline std::vector<std::string> describe(const std::vector<LookupUpdate>& updates) {
  std::vector<std::string> lines;
  for (const LookupUpdate& update : updates) lines.push_back(describe(update));
  return lines;
}

inline constexpr std::int64_t kTestStartMillis = 1'750'000'000'000;

// An engine over the fakes on a runtime that runs tasks only when the test
// says so.
class EngineTest : public ::testing::Test {
 protected:
  static RuntimeOptions options(std::shared_ptr<Clock> clock) {
    RuntimeOptions options;
    options.worker_threads = 0;
    options.blocking_threads = 2;
    options.clock = std::move(clock);
    return options;
  }

  // Every message queued so far.
  template <typename Update>
  static std::vector<Update> drain(Receiver<Update>& updates) {
    std::vector<Update> messages;
    while (std::optional<Update> next = updates.try_recv()) messages.push_back(std::move(*next));
    return messages;
  }

  // Runs the task to its end and gives its messages; the channel must close.
  template <typename Update>
  std::vector<Update> finish(UpdateStream<Update>& stream) {
    runtime.run_until_idle();
    std::vector<Update> messages = drain(stream.updates);
    EXPECT_TRUE(stream.updates.is_closed());
    return messages;
  }

  std::shared_ptr<VirtualClock> clock = VirtualClock::create(kTestStartMillis);
  Runtime runtime{options(clock)};
  std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
  std::shared_ptr<FakeHistory> history = std::make_shared<FakeHistory>();
  std::shared_ptr<FakeWordLanguages> word_languages = std::make_shared<FakeWordLanguages>();
  std::shared_ptr<LookupEngine> engine =
      LookupEngine::create(runtime, provider, history, word_languages);
};

}  // namespace quarn::lookup::testing
