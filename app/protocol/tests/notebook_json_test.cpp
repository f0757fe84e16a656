// The notebook page's JSON forms of a notebook row and of a page of rows.

#include "quarn/app/protocol/notebook_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quarn::app {
namespace {

store::MemoItem entry_with_context(std::string headword, std::optional<std::string> context) {
  store::MemoItem item;
  item.id = "00000000-0000-4000-8000-000000000001";
  item.headword = std::move(headword);
  item.meaning = "m";
  item.context_sentence = std::move(context);
  item.source_language = "en";
  item.target_language = "zh-Hans";
  item.updated_at = 2;
  item.created_at = 1;
  return item;
}

std::string entry_json(const store::MemoItem& item) {
  return notebook_entry_json(notebook_entry_from_item(item));
}

// The text after `"marks":`, up to the end of the entry.
std::string marks_of(const store::MemoItem& item) {
  const std::string text = entry_json(item);
  const std::size_t at = text.find("\"marks\":");
  return text.substr(at + 8, text.size() - at - 9);
}

TEST(NotebookEntryJson, WritesTheRowsFieldsThenTheLabelAndMarks) {
  store::MemoItem item = entry_with_context("bank", "By the bank.");
  item.lemma = "bank";
  item.source_app = "reader.exe";
  item.tags = std::vector<std::string>{"rivers", "b"};
  item.created_at = -5;  // before 1970
  EXPECT_EQ(entry_json(item),
            R"({"id":"00000000-0000-4000-8000-000000000001","headword":"bank","lemma":"bank",)"
            R"("ipa":null,"pos":null,"meaning":"m","generalMeaning":null,)"
            R"("contextSentence":"By the bank.","contextTranslation":null,"example":null,)"
            R"("exampleTranslation":null,"sourceLanguage":"en","targetLanguage":"zh-Hans",)"
            R"("sourceApp":"reader.exe","sourceAppName":null,"sourceTitle":null,"sourceUrl":null,)"
            R"("note":null,"tags":["rivers","b"],"updatedAt":2,"deletedAt":null,"createdAt":-5,)"
            R"("languageLabel":"EN → 中文","marks":[[7,11]]})");
  item.tags.reset();
  EXPECT_NE(entry_json(item).find(R"("tags":null)"), std::string::npos);
}

TEST(NotebookEntryJson, MarksTheHeadwordsFirstPlaceInUtf16Units) {
  const std::pair<store::MemoItem, std::string> cases[] = {
      {entry_with_context("bank", std::nullopt), "[]"},
      {entry_with_context("", "An empty headword."), "[]"},
      {entry_with_context("bank", "No such word here."), "[]"},
      {entry_with_context("bank", "A bank by a bank."), "[[2,6]]"},
      {entry_with_context("bank", "\xF0\x9F\x98\x80 bank"), "[[3,7]]"},  // the emoji counts as 2
      {entry_with_context("Apple", "apple pie"), "[[0,5]]"},
      {entry_with_context("Apple", "\xC4\xB0 apple pie"),
       "[]"},  // İ lower-cases longer: exact search
      {entry_with_context("Apple", "\xC4\xB0 Apple pie"), "[[2,7]]"},
  };
  for (const auto& [item, marks] : cases) {
    EXPECT_EQ(marks_of(item), marks) << item.context_sentence.value_or("<none>");
  }
}

TEST(NotebookEntryJson, APageListsItsEntriesThenTheLanguagePairs) {
  store::MemoPage page;
  page.items = {entry_with_context("bank", std::nullopt)};
  page.total = 3;
  page.next_cursor = "1:00000000-0000-4000-8000-000000000001";
  const std::vector<store::LanguagePair> pairs = {{"zh-Hant", "ja", "zh-Hant→ja"},
                                                  {"pt-BR", "en", "pt-BR→en"}};
  const std::string text = notebook_page_json(page, pairs);
  EXPECT_TRUE(text.starts_with(R"({"items":[{"id":)")) << text;
  EXPECT_TRUE(text.ends_with(
      R"(],"nextCursor":"1:00000000-0000-4000-8000-000000000001","total":3,"languages":[)"
      R"({"value":"zh-Hant→ja","label":"中文 → 日本語"},{"value":"pt-BR→en","label":"PT → EN"}]})"))
      << text;
  EXPECT_EQ(notebook_page_json({}, {}),
            R"({"items":[],"nextCursor":null,"total":0,"languages":[]})");
}

}  // namespace
}  // namespace quarn::app
