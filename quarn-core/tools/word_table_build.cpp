#include "word_table_build.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "identifier_tags.hpp"
#include "word_table.hpp"

namespace quarn::core {
namespace {

using L = IdentifierLanguage;

// The language of a line's tag, spelled as the table of tags spells it: a
// tag that only shares a primary subtag with one ("sr-Latn") or names none
// ("no") stops the build, rather than be matched loosely or left out.
IdentifierLanguage language_of_tag(std::string_view tag) {
  const auto found = std::find(kIdentifierTags.begin(), kIdentifierTags.end(), tag);
  if (found == kIdentifierTags.end()) {
    throw std::invalid_argument("a word list's tag \"" + std::string(tag) +
                                "\" is no identifier language's");
  }
  return static_cast<IdentifierLanguage>(found - kIdentifierTags.begin());
}

// A word's hash above its language, so that entries sort by hash.
using Entry = std::uint64_t;

std::uint32_t hash_of(Entry entry) {
  return static_cast<std::uint32_t>(entry >> 8);
}

std::uint8_t language_of(Entry entry) {
  return static_cast<std::uint8_t>(entry & 0xFF);
}

// The lines of a text, each a tag, a tab and words separated by spaces, as
// entries. Gives the languages with a line, less the Japanese and Chinese
// ones, which only split runs of Han letters.
LanguageSet add_lines(std::string_view rest, std::vector<Entry>& entries) {
  LanguageSet lined;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(rest.size(), end + 1));
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const IdentifierLanguage language = language_of_tag(line.substr(0, tab));
    if (language != L::Japanese && language != L::Mandarin) add_language(lined, language);
    std::string_view words = line.substr(tab + 1);
    while (!words.empty()) {
      std::size_t space = words.find(' ');
      if (space == std::string_view::npos) space = words.size();
      if (space > 0) {
        entries.push_back(Entry{word_hash(words.substr(0, space))} << 8 |
                          static_cast<std::uint8_t>(language));
      }
      words.remove_prefix(std::min(words.size(), space + 1));
    }
  }
  return lined;
}

// In little-endian order whatever the build machine's, as the library reads it.
void append_word(std::string& image, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) image.push_back(static_cast<char>(word >> shift));
}

void append_set(std::string& image, const LanguageSet& set) {
  std::uint32_t words[kSetWords] = {};
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (set.test(i)) words[i / 32] |= std::uint32_t{1} << i % 32;
  }
  for (std::uint32_t word : words) append_word(image, word);
}

// The image of sorted, distinct entries.
std::string image_of(const std::vector<Entry>& entries, const LanguageSet& listed,
                     const LanguageSet& interface_only) {
  std::string image;
  image.reserve((kHashesAt + entries.size()) * 4 + entries.size() + 3);
  for (std::uint32_t bucket = 0, at = 0; bucket <= kBuckets; ++bucket) {
    while (at < entries.size() && bucket_of(hash_of(entries[at])) < bucket) ++at;
    append_word(image, at);
  }
  append_set(image, listed);
  append_set(image, interface_only);
  for (const Entry entry : entries) append_word(image, hash_of(entry));
  for (const Entry entry : entries) image.push_back(static_cast<char>(language_of(entry)));
  image.resize((image.size() + 3) / 4 * 4);
  return image;
}

}  // namespace

std::string word_table_image(std::string_view lists, std::string_view interface_words) {
  std::vector<Entry> entries;
  entries.reserve((lists.size() + interface_words.size()) / 8);
  const LanguageSet listed = add_lines(lists, entries);
  const LanguageSet interface_only = add_lines(interface_words, entries) & ~listed;
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  return image_of(entries, listed, interface_only);
}

}  // namespace quarn::core
