#pragma once
// Which installed spelling dictionaries know a word. The spell-check service
// implements it; language detection asks it about single words and phrases.
//
// Thread rule: `languages_for_word` may block until the spell-check service
// answers from its own thread, so it is called only from the runtime's
// blocking pool. Implementations are safe to call from several threads.

#include <string>
#include <string_view>
#include <vector>

namespace quarn::core {

class WordLanguages {
 public:
  virtual ~WordLanguages() = default;

  // The tags of the dictionaries that know the word, possibly none.
  virtual std::vector<std::string> languages_for_word(std::string_view word) = 0;
};

}  // namespace quarn::core
