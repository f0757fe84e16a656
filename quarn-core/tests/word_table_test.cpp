#include "word_table.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "word_table_build.hpp"

namespace quarn::core {
namespace {

using L = IdentifierLanguage;

// A built image, copied to storage aligned as the library's compiled-in
// images are.
class Image {
 public:
  explicit Image(const std::string& bytes) : words_(bytes.size() / 4) {
    std::memcpy(words_.data(), bytes.data(), bytes.size());
  }
  WordTable table() const { return word_table_at(words_.data()); }

 private:
  std::vector<std::uint32_t> words_;
};

std::vector<L> holders(const WordTable& table, std::string_view word) {
  std::vector<L> found;
  for_each_holder(table, word, [&](L holder) { found.push_back(holder); });
  return found;
}

// The table the build makes from word lists, read in place: each word is
// found once for every language whose list holds it, however often the list
// names it, and for no other; the Han lists judge no words, and a language
// with interface words alone is told apart.
TEST(WordTable, FindsEachWordOnceForEveryLanguageThatListsIt) {
  const Image image(word_table_image("de\tund haus und\nnl\thuis en und\nja\t月曜\n",
                                     "de\tdeckkraft\nhr\tpreglednik\n"));
  const WordTable table = image.table();
  const std::pair<const char*, std::vector<L>> cases[] = {
      {"und", {L::German, L::Dutch}},
      {"huis", {L::Dutch}},
      {"deckkraft", {L::German}},
      {"preglednik", {L::Croatian}},
      {"月曜", {L::Japanese}},
      {"kat", {}},
      {"", {}},
  };
  for (const auto& [word, languages] : cases) EXPECT_EQ(holders(table, word), languages) << word;

  LanguageSet listed;
  add_language(listed, L::German);
  add_language(listed, L::Dutch);
  EXPECT_EQ(table.listed, listed);
  LanguageSet interface_only;
  add_language(interface_only, L::Croatian);
  EXPECT_EQ(table.interface_only, interface_only);
}

// A list under a tag the identifier's table does not spell exactly would be
// left out or taken for another language's: the build stops instead.
TEST(WordTable, RefusesAListUnderATagOfNoIdentifierLanguage) {
  for (const char* lists : {"sr-Latn\tne znam\n", "no\tikke\n", "EN\tthe\n"}) {
    EXPECT_THROW(word_table_image(lists), std::invalid_argument) << lists;
  }
  EXPECT_THROW(word_table_image("en\tthe\n", "xx\tfoo\n"), std::invalid_argument);
}

}  // namespace
}  // namespace quarn::core
