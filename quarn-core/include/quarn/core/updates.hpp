#pragma once
// The plain messages between the lookup engine and its callers: what a
// captured text asks for, and the updates the three kinds of task stream
// (lookup, explanation, page translation). Plain values; no logic.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "quarn/core/failure.hpp"
#include "quarn/core/result.hpp"

namespace quarn::core {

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

}  // namespace quarn::core
