#pragma once
// Word and sentence segmentation, classification of looked-up text, sentence
// ends and the joining of recognised pieces of text.
//
// Spans are half-open byte ranges into UTF-8 text and always lie on
// character boundaries. Invalid UTF-8 is segmented as if each ill-formed
// subsequence were U+FFFD.

#include <cstddef>
#include <string_view>

namespace quarn::core {

struct Span {
  std::size_t start = 0;
  std::size_t end = 0;

  std::size_t size() const { return end - start; }
  bool operator==(const Span&) const = default;
};

// Whether the last character is sentence-final punctuation (. ! ? ؟ ۔ । ॥ … 。 ！ ？).
bool ends_with_sentence_end(std::string_view text);

// Whether the text ends a sentence once trailing white space, closing quotes
// and closing brackets are skipped.
bool ends_sentence(std::string_view text);

// Whether a space belongs between two pieces of text that are joined: false
// when either is empty or when both meet in scripts written without spaces
// (Thai, Lao, Myanmar, Khmer, CJK, kana, full-width forms).
bool needs_joining_space(std::string_view left, std::string_view right);

}  // namespace quarn::core
