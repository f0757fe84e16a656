/*
 * Builds sample notebook rows and their JSON text for tests. full_memo_json runs full_row through
 * the real push writer, so row and text agree by construction, while bare_memo_json is typed out
 * by hand and matches bare_row only because both use the same values. pull_answer joins such item
 * texts into one page.
 */
#include "support/wire_samples.hpp"

#include "quarn/sync/wire.hpp"

namespace quarn::sync::testing {

store::SyncMemo full_row(std::string id, bool deleted) {
  store::SyncMemo row;
  row.id = std::move(id);
  row.headword = "serendipity";
  row.lemma = "serendipity";
  row.ipa = "ˌsɛrənˈdɪpɪti";
  row.pos = "noun";
  row.meaning = "a happy accident";
  row.general_meaning = "finding good things by chance";
  row.context_sentence = "It was pure \"serendipity\" that we met.";
  row.context_translation = "Es war reiner Zufall, dass wir uns trafen.";
  row.example = "Serendipity led her to the book.";
  row.example_translation = "Der Zufall führte sie zu dem Buch.";
  row.source_language = "en";
  row.target_language = "de";
  row.source_app = "firefox.exe";
  row.source_app_name = "Firefox";
  row.source_title = "Reading — Firefox";
  row.source_url = "https://example.com/a?b=c";
  row.note = "line one\nline two\t✓";
  row.tags = std::vector<std::string>{"fav", "b2"};
  // 2024-02-29T12:30:45.500Z, a leap day with a fraction of a second.
  row.updated_at = 1'709'209'845'500;
  if (deleted) row.deleted_at = 1'709'209'900'000;
  return row;
}

store::SyncMemo bare_row(std::string id) {
  store::SyncMemo row;
  row.id = std::move(id);
  row.headword = "word";
  row.meaning = "meaning";
  row.source_language = "en";
  row.target_language = "fr";
  row.updated_at = 1'704'067'200'000;
  return row;
}

std::string full_memo_json(const std::string& id) {
  std::string body = write_push_request(std::vector<store::SyncMemo>{full_row(id)});
  // {"items":[ ... ]}
  return body.substr(10, body.size() - 12);
}

std::string bare_memo_json(const std::string& id, const std::string& updated_at) {
  // Both arguments go in unescaped, so a caller can pass JSON escapes as part of the id.
  return R"({"id":")" + id +
         R"(","headword":"word","meaning":"meaning","sourceLanguage":"en","targetLanguage":"fr","updatedAt":")" +
         updated_at + R"("})";
}

std::string pull_answer(const std::vector<std::string>& items, bool has_more,
                        const std::string& next_cursor) {
  std::string body = R"({"serverTime":"2026-01-15T12:00:00.000Z","items":[)";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) body += ',';
    body += items[i];
  }
  body +=
      R"(],"nextCursor":")" + next_cursor + R"(","hasMore":)" + (has_more ? "true" : "false") + "}";
  return body;
}

}  // namespace quarn::sync::testing
