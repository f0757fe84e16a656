#pragma once
// What the lookup engine, its tasks and its backends exchange: the request
// records of each backend operation and the interface every backend offers.
// Plain values and one interface; no logic.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarn/base/error.hpp"
#include "quarn/base/task.hpp"
#include "quarn/core/failure.hpp"
#include "quarn/core/result.hpp"

namespace quarn::lookup {

using core::LookupError;
using core::LookupKind;
using core::LookupResult;

// The kind of text of one page-translation batch.
enum class PageKind { Prose, Label };
// "prose" or "label".
std::string_view page_kind_word(PageKind kind);

struct WordRequest {
  std::string text;
  std::string source_language;
  std::string target_language;
  std::optional<std::string> context;
};

struct TranslateRequest {
  std::string text;
  std::string source_language;
  std::string target_language;
  LookupKind kind = LookupKind::sentence;
};

struct PageRequest {
  std::vector<std::string> segments;  // the texts of one batch
  std::string source_language;
  std::string target_language;
  PageKind page_kind = PageKind::Prose;
};

struct ExplainRequest {
  std::string text;
  std::string source_language;
  std::string target_language;
  std::optional<std::string> context;
  std::optional<std::string> question;
  std::optional<std::string> conversation_id;
  bool regenerate = false;
};

// One piece of a streamed answer as a provider reports it.
struct StreamEvent {
  struct Delta {
    std::string text;  // the next piece of the model's answer
    bool operator==(const Delta&) const = default;
  };
  struct Conversation {
    std::string id;
    bool operator==(const Conversation&) const = default;
  };
  std::variant<Delta, Conversation> value;
  bool operator==(const StreamEvent&) const = default;
};

// Called synchronously by a request operation, once per event, in stream
// order, on the task that drives the operation and never after it completed.
using StreamSink = std::function<void(StreamEvent)>;

// A request operation: it starts when first awaited and completes with
// success only when at least one Delta reached the sink.
using ProviderOperation = Task<Result<void, LookupError>>;

// A lookup backend, shared by every task at once. Each operation owns copies
// of what it needs from the request, so the request may go away once the
// operation has been created; dropping the operation abandons the request.
//
// Thread rule: the operations run as parts of the engine's tasks on the
// runtime's workers and never block there; whatever blocks (the transfer,
// reading the device token) goes to the blocking pool.
class LookupProvider {
 public:
  virtual ~LookupProvider() = default;

  // "Quarn" or "Dify"; it becomes the `provider` of a LookupResult.
  virtual std::string name() const = 0;
  virtual ProviderOperation lookup_word(const WordRequest& request, StreamSink sink) const = 0;
  virtual ProviderOperation translate(const TranslateRequest& request, StreamSink sink) const = 0;
  virtual ProviderOperation translate_page(const PageRequest& request, StreamSink sink) const = 0;
  virtual ProviderOperation explain(const ExplainRequest& request, StreamSink sink) const = 0;
};

}  // namespace quarn::lookup
