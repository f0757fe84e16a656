// Prints the n-gram fingerprint of a text, in the format the language
// identifier reads: one n-gram per line, most frequent first.
// Usage: core_make_fingerprint < text.txt > xx.lm
#include <iostream>
#include <iterator>
#include <string>

#include "ngram_ranker.hpp"

int main() {
  const std::string text{std::istreambuf_iterator<char>(std::cin),
                         std::istreambuf_iterator<char>()};
  for (const std::string& gram :
       quarn::core::ngram::text_fingerprint(text, quarn::core::ngram::kFingerprintSize)) {
    std::cout << gram << '\n';
  }
  return text.empty() ? 1 : 0;
}
