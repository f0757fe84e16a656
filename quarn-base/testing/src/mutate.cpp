#include "quarn/base/testing/mutate.hpp"

#include <array>

namespace quarn::testing {
namespace {

// Bytes that tend to matter to a parser of text or JSON.
constexpr std::array<char, 24> kHostile = {
    '\0', '\x80', '\xBF', '\xC3', '\xE4', '\xED', '\xF0', '\xF5', '\xFF', '"', '\\', '{',
    '}',  '[',    ']',    ',',    ':',    '<',    '>',    '\n',   '\r',   '%', 'e',  '-'};

}  // namespace

std::size_t Mutator::below(std::size_t bound) {
  if (bound == 0) return 0;
  return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
}

std::string Mutator::mutate(std::string_view sample, std::span<const std::string> pool) {
  std::string text(sample);
  const std::size_t edits = 1 + below(4);
  for (std::size_t i = 0; i < edits; ++i) edit(text, pool);
  return text;
}

void Mutator::edit(std::string& text, std::span<const std::string> pool) {
  const std::size_t at = below(text.size() + 1);
  switch (below(9)) {
    case 0:
      if (at < text.size()) text[at] = static_cast<char>(text[at] ^ (1 << below(8)));
      break;
    case 1:
      text.insert(at, 1, kHostile[below(kHostile.size())]);
      break;
    case 2:
      text.insert(at, 1, static_cast<char>(below(256)));
      break;
    case 3:
      text.erase(at, 1 + below(8));
      break;
    case 4: {
      const std::string piece = text.substr(at, 1 + below(16));
      text.insert(at, piece);
      break;
    }
    case 5:
      text.resize(at);
      break;
    case 6:
      if (!pool.empty()) {
        const std::string& other = pool[below(pool.size())];
        const std::size_t from = below(other.size() + 1);
        text.insert(at, other.substr(from, 1 + below(24)));
      }
      break;
    case 7:
      text.insert(at, 1 + below(300), kHostile[below(kHostile.size())]);
      break;
    default:
      text.insert(at, 1 + below(40), text.empty() ? 'x' : text[below(text.size())]);
      break;
  }
}

}  // namespace quarn::testing
