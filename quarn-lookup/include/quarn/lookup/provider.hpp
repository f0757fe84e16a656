#pragma once
// What the lookup engine, its tasks and its backends exchange: the request
// records, the update messages of the three kinds of task, and the interface
// every backend offers. Plain values and one interface; no logic.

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

// A captured text to look up. The engine reads the first three fields; the
// capture's own facts travel through untouched for the caller.
struct LookupRequest {
  std::string text;                             // not yet cleaned
  std::optional<std::string> context_sentence;  // not yet cleaned
  std::optional<std::string> target_language;   // set when the user switched it
};

struct AnswerLanguages {
  std::string answer_language;
  std::string second_answer_language;
};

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

// One message of a lookup's channel.
struct LookupUpdate {
  struct Started {
    std::string source_language;
    std::string target_language;
    LookupKind kind = LookupKind::word;
    bool operator==(const Started&) const = default;
  };
  struct Field {
    std::string value;
    std::size_t field = 0;  // WordEntry field index 0 to 9
    bool operator==(const Field&) const = default;
  };
  struct TranslationDelta {
    std::string text;
    bool operator==(const TranslationDelta&) const = default;
  };
  struct KeyTerm {
    std::string term;
    std::string meaning;
    bool operator==(const KeyTerm&) const = default;
  };
  struct Requesting {
    bool operator==(const Requesting&) const = default;
  };
  struct Done {
    LookupResult result;
    bool operator==(const Done&) const = default;
  };
  struct Failed {
    LookupError error;
    bool operator==(const Failed&) const = default;
  };
  std::variant<Started, Field, TranslationDelta, KeyTerm, Requesting, Done, Failed> value;
  bool operator==(const LookupUpdate&) const = default;
};

// One message of an explanation's channel.
struct ExplainUpdate {
  struct Requesting {
    bool operator==(const Requesting&) const = default;
  };
  struct Delta {
    std::string text;
    bool operator==(const Delta&) const = default;
  };
  struct Conversation {
    std::string id;
    bool operator==(const Conversation&) const = default;
  };
  struct Done {
    std::string explanation;
    bool operator==(const Done&) const = default;
  };
  struct Failed {
    LookupError error;
    bool operator==(const Failed&) const = default;
  };
  std::variant<Requesting, Delta, Conversation, Done, Failed> value;
  bool operator==(const ExplainUpdate&) const = default;
};

// One message of a page translation's channel.
struct PageUpdate {
  struct Started {
    std::string source_language;
    std::string target_language;
    std::size_t blocks = 0;  // blocks selected for translation
    bool operator==(const Started&) const = default;
  };
  struct BlockTranslated {
    std::size_t index = 0;  // position in the block list handed to the engine
    std::string text;
    bool operator==(const BlockTranslated&) const = default;
  };
  struct Finished {
    std::size_t translated = 0;
    std::size_t left_over = 0;
    bool operator==(const Finished&) const = default;
  };
  struct Failed {
    LookupError error;
    bool operator==(const Failed&) const = default;
  };
  std::variant<Started, BlockTranslated, Finished, Failed> value;
  bool operator==(const PageUpdate&) const = default;
};

}  // namespace quarn::lookup
