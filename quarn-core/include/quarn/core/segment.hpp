#pragma once
// Word and sentence segmentation, classification of looked-up text, sentence
// ends and the joining of recognised pieces of text.
//
// Spans are half-open byte ranges into UTF-8 text and always lie on
// character boundaries. Invalid UTF-8 is segmented as if each ill-formed
// subsequence were U+FFFD.

#include <cstddef>
#include <string_view>
#include <vector>

#include "quarn/core/result.hpp"

namespace quarn::core {

struct Span {
  std::size_t start = 0;
  std::size_t end = 0;

  std::size_t size() const { return end - start; }
  bool operator==(const Span&) const = default;
};

// The spans of the word-like segments (letters, numbers, ideographs and the
// words a dictionary or model finds in Chinese, Japanese, Burmese, Khmer, Lao
// and Thai; not spaces or punctuation), in text order.
std::vector<Span> word_spans(std::string_view text);

// The non-empty sentence spans, in text order. They cover the text without
// gaps; each keeps its trailing spaces and line ends.
std::vector<Span> sentence_spans(std::string_view text);

// How many sentences hold anything besides white space.
std::size_t count_sentences(std::string_view text);

// Word, phrase, sentence or paragraph: a blank line makes a paragraph, fewer
// than two words a word, up to five words without final punctuation a phrase,
// then one sentence or several.
LookupKind classify_text(std::string_view text);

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
