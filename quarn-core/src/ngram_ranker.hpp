#pragma once
// The n-gram ranker behind the identifier's n-gram engine: character n-gram
// fingerprints (one to five characters, most frequent first, in the format of
// the fingerprint files in /usr/share/libexttextcat) compared with the
// out-of-place distance. Built once, then read-only and safe to share.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::core::ngram {

// How many n-grams a fingerprint keeps, and what a missing one costs.
inline constexpr std::size_t kFingerprintSize = 400;
inline constexpr int kMaxOutOfPlace = 400;

// The n-grams of a text, most frequent first (equal counts in order of first
// appearance), at most `size` of them. The text is lower-cased; white space
// and digits separate words, each word is bounded by "_" on both sides, and
// an n-gram holds an "_" only at its ends.
std::vector<std::string> text_fingerprint(std::string_view text, std::size_t size);

class Ranker {
 public:
  // Each fingerprint: one n-gram per line, most frequent first; anything after
  // a space or a tab on a line is ignored. A fingerprint's index is its place
  // in the list.
  Ranker() = default;
  explicit Ranker(std::span<const std::string_view> fingerprints);

  std::size_t size() const { return fingerprint_count_; }

  // The out-of-place distance from the text to every fingerprint, by index
  // (lower is closer; the sum of rank differences, kMaxOutOfPlace for each
  // n-gram of the text that a fingerprint lacks).
  std::vector<int> distances(std::string_view text) const;

 private:
  // An n-gram of some fingerprint and where its postings lie.
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;  // begin == end: an empty slot
  };
  // A posting: the fingerprint's index in the high 16 bits, the n-gram's rank
  // there in the low 16.
  using Posting = std::uint32_t;

  const Slot* find(std::uint64_t hash) const;

  std::size_t fingerprint_count_ = 0;
  std::vector<Slot> slots_;  // open addressing, a power of two, at most half full
  std::vector<Posting> postings_;
};

}  // namespace quarn::core::ngram
