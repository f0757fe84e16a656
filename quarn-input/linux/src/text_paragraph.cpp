#include "text_paragraph.hpp"

#include <algorithm>

#include "quarn/base/utf8.hpp"

namespace quarn::input::linux_backend {
namespace {

constexpr std::int32_t kParagraphSearch = 16384;  // characters looked at on each side
constexpr std::int32_t kParagraphChunk = 2048;

std::u32string scalars_of(std::string_view text) {
  std::u32string scalars;
  text::for_each_scalar(
      text, [&](char32_t scalar, std::size_t, std::size_t) { scalars.push_back(scalar); });
  return scalars;
}

// The piece [from, to), which holds characters: an empty answer contradicts that.
Result<std::u32string, TextAnswer> piece(const TextReader& reader, std::int32_t from,
                                         std::int32_t to) {
  auto text = reader.text_between(from, to);
  if (!text) return fail(TextAnswer::Missing);
  if (text->empty()) return fail(TextAnswer::Contradicted);
  return scalars_of(*text);
}

}  // namespace

Result<CharacterSpan, TextAnswer> paragraph_around(const TextReader& reader, CharacterSpan range) {
  const auto count = reader.character_count();
  if (!count || *count < 0) return fail(TextAnswer::Missing);
  const std::int32_t total = *count;
  if (total < range.end) return fail(TextAnswer::Contradicted);

  std::int32_t begin = std::min(range.start, total);
  const std::int32_t lowest = std::max(0, begin - kParagraphSearch);
  while (begin > lowest) {
    const std::int32_t from = std::max(lowest, begin - kParagraphChunk);
    auto characters = piece(reader, from, begin);
    if (!characters) return fail(characters.error());
    const auto feed = characters->rfind(U'\n');
    if (feed != std::u32string::npos) {
      begin = from + static_cast<std::int32_t>(feed) + 1;
      break;
    }
    begin = from;
  }
  std::int32_t end = std::max(range.end > range.start ? range.end - 1 : range.start, begin);
  const std::int32_t highest = std::min(total, end + kParagraphSearch);
  while (end < highest) {
    const std::int32_t to = std::min(highest, end + kParagraphChunk);
    auto characters = piece(reader, end, to);
    if (!characters) return fail(characters.error());
    const auto feed = characters->find(U'\n');
    if (feed != std::u32string::npos) {
      end = end + static_cast<std::int32_t>(feed) + 1;
      break;
    }
    end = to;
  }
  return CharacterSpan{begin, end};
}

}  // namespace quarn::input::linux_backend
