#pragma once
// The updates a lookup and an explanation stream to the panel: the lookup
// engine sends them, the panel state applies them. Plain values; no logic.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "quarn/core/failure.hpp"
#include "quarn/core/result.hpp"

namespace quarn::core {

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

}  // namespace quarn::core
