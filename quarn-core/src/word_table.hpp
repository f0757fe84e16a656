#pragma once
// A word table of the language word lists: every listed word as its hash,
// once per language whose list holds it, sorted by hash. The build makes
// each table's image (tools/make_word_tables.cpp) and the library reads it
// in place, as read-only data (word_tables.S): a lookup touches a handful of
// its pages, and nothing is parsed or copied at run time. A word that no
// list holds shares a hash with a listed one about once in ten thousand;
// the lists are evidence, not proof, so that does no harm.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "quarn/core/identifier.hpp"

namespace quarn::core {

inline std::uint32_t word_hash(std::string_view word) {
  std::uint32_t hash = 2166136261U;  // FNV-1a
  for (char c : word) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619U;
  }
  return hash;
}

// The hashes are split into buckets by their top bits: a lookup reads the
// few hashes of one bucket instead of searching them all.
inline constexpr std::uint32_t kBucketBits = 16;
inline constexpr std::uint32_t kBuckets = std::uint32_t{1} << kBucketBits;

inline std::uint32_t bucket_of(std::uint32_t hash) {
  return hash >> (32 - kBucketBits);
}

// The image of a table with n entries, in 32-bit little-endian words:
//   kBuckets + 1 bucket starts: where each bucket's hashes begin, then n;
//   the listed languages, then the interface-only ones, kSetWords each
//     (language i is bit i % 32 of the set's word i / 32);
//   n hashes;
//   the language of each hash, a byte each, padded to a whole word.
inline constexpr std::size_t kSetWords = (kIdentifierLanguageCount + 31) / 32;
inline constexpr std::size_t kListedAt = kBuckets + 1;
inline constexpr std::size_t kInterfaceOnlyAt = kListedAt + kSetWords;
inline constexpr std::size_t kHashesAt = kInterfaceOnlyAt + kSetWords;

struct WordTable {
  std::span<const std::uint32_t> bucket_starts;
  std::span<const std::uint32_t> hashes;
  std::span<const std::uint8_t> languages;  // that of each hash
  // The lists that judge words (not the Han ones).
  LanguageSet listed;
  // The languages whose only list is of interface words: too partial for its
  // lacking a word to speak against them, it speaks only for them.
  LanguageSet interface_only;
};

inline LanguageSet language_set_at(const std::uint32_t* words) {
  LanguageSet set;
  for (std::size_t i = 0; i < kIdentifierLanguageCount; ++i) {
    set[i] = (words[i / 32] >> i % 32) & 1U;
  }
  return set;
}

// The table an image holds, read where it lies; the image is aligned to
// its words.
inline WordTable word_table_at(const std::uint32_t* image) {
  static_assert(std::endian::native == std::endian::little,
                "the word tables are built in little-endian order");
  const std::uint32_t entries = image[kBuckets];
  return {
      .bucket_starts = {image, kBuckets + 1},
      .hashes = {image + kHashesAt, entries},
      .languages = {reinterpret_cast<const std::uint8_t*>(image + kHashesAt + entries), entries},
      .listed = language_set_at(image + kListedAt),
      .interface_only = language_set_at(image + kInterfaceOnlyAt),
  };
}

// The languages whose lists hold a word, one call each.
template <typename Visit>
void for_each_holder(const WordTable& table, std::string_view word, Visit visit) {
  const std::uint32_t hash = word_hash(word);
  const std::uint32_t bucket = bucket_of(hash);
  for (std::uint32_t at = table.bucket_starts[bucket]; at < table.bucket_starts[bucket + 1]; ++at) {
    if (table.hashes[at] == hash) visit(static_cast<IdentifierLanguage>(table.languages[at]));
  }
}

}  // namespace quarn::core
