#include "ngram_ranker.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "quarn/core/text.hpp"

namespace quarn::core::ngram {
namespace {

constexpr std::size_t kMaxCharacters = 5;
constexpr std::size_t kMaxGramBytes = kMaxCharacters * 4;

bool separates(unsigned char byte) {
  return byte == ' ' || (byte >= '\t' && byte <= '\r') || (byte >= '0' && byte <= '9');
}

// "_word_word_" in lower case: runs of separators become one "_", and the
// text is bounded by "_" on both sides.
std::string bounded_words(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string lower;
  if (!ascii) {
    lower = lowercase(text);
    text = lower;
  }
  std::string out = "_";
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (!separates(static_cast<unsigned char>(c))) {
      out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    } else if (out.back() != '_') {
      out += '_';
    }
  }
  if (out.back() != '_') out += '_';
  return out;
}

// The length of the UTF-8 sequence a byte starts (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// FNV-1a: n-grams are told apart by a 64-bit hash of their bytes.
constexpr std::uint64_t kHashStart = 14695981039346656037ull;
std::uint64_t extend_hash(std::uint64_t hash, std::string_view bytes) {
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

struct Gram {
  std::string_view text;
  std::uint64_t hash = 0;
  std::uint32_t first = 0;  // order of the first appearance
  std::uint32_t count = 0;
};

constexpr std::uint32_t kNoGram = UINT32_MAX;

// Every n-gram of the bounded text, most frequent first (ties in order of
// first appearance): from each character, one to five characters, stopping
// after an "_" that is not the first character.
std::vector<Gram> ranked_grams(std::string_view bounded) {
  std::vector<Gram> grams;
  grams.reserve(bounded.size() * kMaxCharacters);
  const std::size_t slots =
      std::bit_ceil(std::max<std::size_t>(16, bounded.size() * kMaxCharacters * 2));
  std::vector<std::uint32_t> index(slots, kNoGram);
  for (std::size_t begin = 0; begin < bounded.size();
       begin += std::min(sequence_length(bounded[begin]), bounded.size() - begin)) {
    std::uint64_t hash = kHashStart;
    std::size_t end = begin;
    for (std::size_t length = 1; length <= kMaxCharacters && end < bounded.size(); ++length) {
      const std::size_t next =
          std::min(end + sequence_length(static_cast<unsigned char>(bounded[end])), bounded.size());
      hash = extend_hash(hash, bounded.substr(end, next - end));
      end = next;
      std::size_t slot = hash & (slots - 1);
      while (index[slot] != kNoGram && grams[index[slot]].hash != hash)
        slot = (slot + 1) & (slots - 1);
      if (index[slot] == kNoGram) {
        index[slot] = static_cast<std::uint32_t>(grams.size());
        grams.push_back({bounded.substr(begin, end - begin), hash,
                         static_cast<std::uint32_t>(grams.size()), 0});
      }
      ++grams[index[slot]].count;
      if (length > 1 && bounded[end - 1] == '_') break;
    }
  }
  std::sort(grams.begin(), grams.end(), [](const Gram& a, const Gram& b) {
    return a.count != b.count ? a.count > b.count : a.first < b.first;
  });
  return grams;
}

std::vector<Gram> text_grams(std::string_view text, std::string& bounded) {
  bounded = bounded_words(text);
  std::vector<Gram> grams = ranked_grams(bounded);
  if (grams.size() > kFingerprintSize) grams.resize(kFingerprintSize);
  return grams;
}

// The n-grams of a fingerprint text with their ranks, as (hash, rank).
std::vector<std::pair<std::uint64_t, std::uint32_t>> read_fingerprint(std::string_view text) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> grams;
  std::uint32_t rank = 0;
  while (!text.empty() && rank < kFingerprintSize) {
    const std::size_t line_end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, line_end);
    text.remove_prefix(std::min(line_end + 1, text.size()));
    line = line.substr(0, line.find_first_of(" \t\r"));
    if (line.empty() || line.size() > kMaxGramBytes) continue;
    grams.emplace_back(extend_hash(kHashStart, line), rank++);
  }
  return grams;
}

}  // namespace

std::vector<std::string> text_fingerprint(std::string_view text, std::size_t size) {
  std::string bounded;
  std::vector<Gram> grams = text_grams(text, bounded);
  if (grams.size() > size) grams.resize(size);
  std::vector<std::string> out;
  out.reserve(grams.size());
  for (const Gram& gram : grams) out.emplace_back(gram.text);
  return out;
}

Ranker::Ranker(std::span<const std::string_view> fingerprints)
    : fingerprint_count_(fingerprints.size()) {
  // (hash, posting) of every n-gram of every fingerprint, grouped by hash.
  std::vector<std::pair<std::uint64_t, Posting>> all;
  for (std::size_t index = 0; index < fingerprints.size(); ++index) {
    for (const auto& [hash, rank] : read_fingerprint(fingerprints[index])) {
      all.emplace_back(hash, static_cast<Posting>(index << 16 | rank));
    }
  }
  std::sort(all.begin(), all.end());
  slots_.resize(std::bit_ceil(std::max<std::size_t>(16, all.size() * 2)));
  postings_.reserve(all.size());
  for (std::size_t i = 0; i < all.size();) {
    const std::uint64_t hash = all[i].first;
    Slot slot{hash, static_cast<std::uint32_t>(postings_.size()), 0};
    for (; i < all.size() && all[i].first == hash; ++i) {
      // A line repeated in one fingerprint keeps its best rank.
      if (postings_.size() > slot.begin && postings_.back() >> 16 == all[i].second >> 16) continue;
      postings_.push_back(all[i].second);
    }
    slot.end = static_cast<std::uint32_t>(postings_.size());
    std::size_t at = hash & (slots_.size() - 1);
    while (slots_[at].begin != slots_[at].end) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = slot;
  }
}

const Ranker::Slot* Ranker::find(std::uint64_t hash) const {
  for (std::size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
    const Slot& slot = slots_[at];
    if (slot.begin == slot.end) return nullptr;
    if (slot.hash == hash) return &slot;
  }
}

std::vector<int> Ranker::distances(std::string_view text) const {
  std::string bounded;
  const std::vector<Gram> grams = text_grams(text, bounded);
  std::vector<int> sums(fingerprint_count_, static_cast<int>(grams.size()) * kMaxOutOfPlace);
  for (std::size_t rank = 0; rank < grams.size(); ++rank) {
    const Slot* slot = find(grams[rank].hash);
    if (slot == nullptr) continue;
    for (std::uint32_t i = slot->begin; i < slot->end; ++i) {
      const Posting posting = postings_[i];
      sums[posting >> 16] +=
          std::abs(static_cast<int>(posting & 0xFFFF) - static_cast<int>(rank)) - kMaxOutOfPlace;
    }
  }
  return sums;
}

}  // namespace quarn::core::ngram
