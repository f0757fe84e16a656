#pragma once
// Which installed spelling dictionaries know a word. The spell-check service
// implements it; language detection asks it about single words and phrases.

#include <string>
#include <string_view>
#include <vector>

namespace quarn::core {

class WordLanguages {
 public:
  virtual ~WordLanguages() = default;

  // The tags of the dictionaries that know the word, possibly none. May block
  // until the spell-check service answers.
  virtual std::vector<std::string> languages_for_word(std::string_view word) = 0;
};

}  // namespace quarn::core
