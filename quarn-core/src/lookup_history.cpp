#include "quarn/core/lookup_history.hpp"

#include "quarn/base/utf8.hpp"

namespace quarn::core {

bool is_usable_answer(const LookupResult& answer) {
  if (answer.word && (answer.word->sense_in_context || answer.word->general_meaning)) return true;
  return answer.sentence && !text::is_blank(answer.sentence->translation);
}

}  // namespace quarn::core
