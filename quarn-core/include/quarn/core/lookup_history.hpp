#pragma once
// The lookup engine's question to the stored history: is there an answer of
// the last 30 days for exactly this text, context and language pair? The
// store implements it.
//
// Thread rule: `recent_answer` blocks while it reads the database, so it is
// called only from the runtime's blocking pool, never on a worker or the UI
// thread. Implementations are safe to call from several threads at once.

#include <cstdint>
#include <optional>
#include <string_view>

#include "quarn/core/result.hpp"

namespace quarn::core {

// Whether a stored answer may stand in for asking again: a word answer with a
// sense in context or a general meaning (even an empty one), or a sentence
// answer whose translation is not blank.
bool is_usable_answer(const LookupResult& answer);

class LookupHistory {
 public:
  virtual ~LookupHistory() = default;

  // A usable stored answer for this text, context sentence (absent matches
  // only answers stored without one) and language pair, no older than 30 days
  // before `now` (ms since 1970, from the caller's clock); none when there is
  // none or the history cannot be read.
  virtual std::optional<LookupResult> recent_answer(
      std::string_view text, std::optional<std::string_view> context_sentence,
      std::string_view source_language, std::string_view target_language, std::int64_t now) = 0;
};

}  // namespace quarn::core
