#pragma once
// What the lookup engine's callers hand in and get back: the text to look up
// with the answer languages, and the update messages of the three kinds of
// task (lookup, explanation, page translation). The lookup and explanation
// updates are quarn-core's, because the panel state applies them; the page
// translation's are read by the screen-translation flow alone. Plain values.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarn/core/failure.hpp"
#include "quarn/core/updates.hpp"

namespace quarn::lookup {

using core::ExplainUpdate;
using core::LookupError;
using core::LookupUpdate;

// A captured text to look up.
struct LookupRequest {
  std::string text;                             // not yet cleaned
  std::optional<std::string> context_sentence;  // not yet cleaned
  std::optional<std::string> target_language;   // set when the user switched it
};

struct AnswerLanguages {
  std::string answer_language;
  std::string second_answer_language;
  // The languages the user reads (resolved primary subtags); with the two
  // above, the detection of a short text leans towards them.
  std::vector<std::string> reading_languages{};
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
