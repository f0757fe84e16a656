#include "quarn/store/notebook.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "notebook_rows.hpp"
#include "store_impl.hpp"
#include "support/results.hpp"
#include "support/store_fixture.hpp"
#include "support/test_time.hpp"

namespace quarn::store {
namespace {

using namespace std::string_literals;
using core::LookupKind;
using core::LookupResult;
using testing::word_result;

using testing::kNow;

MemoDraft draft(std::string headword, std::string meaning,
                std::optional<std::string> context = std::nullopt) {
  MemoDraft d;
  d.headword = std::move(headword);
  d.meaning = std::move(meaning);
  d.context_sentence = std::move(context);
  d.source_language = "en";
  d.target_language = "de";
  return d;
}

class NotebookTest : public testing::StoreFixture {
 protected:
  Notebook notebook() { return Notebook(store()); }

  SavedEntry save(MemoDraft d, std::int64_t at = kNow) {
    auto saved = notebook().save(std::move(d), at);
    EXPECT_TRUE(saved.has_value()) << saved.error().display();
    return saved.value_or(SavedEntry{});
  }

  // The row with this id, tombstones included, as the notebook maps it.
  StoreResult<std::vector<MemoItem>> rows_with_id(const std::string& id) {
    const std::string sql = select_memo_items("WHERE id = ?1");
    return store().impl().with_connection(
        [&](sqlite::Connection& c) { return query_memo_items(c, sql, {id}); });
  }

  MemoItem row(const std::string& id) {
    auto items = rows_with_id(id);
    EXPECT_TRUE(items.has_value() && items->size() == 1) << id;
    return items && items->size() == 1 ? items->front() : MemoItem{};
  }

  std::string column(const std::string& name, const std::string& id) {
    return scalar("SELECT " + name + " FROM memo_items WHERE id = '" + id + "'");
  }

  // Saves a term, then sets columns the save itself never writes.
  std::string seed(const std::string& headword, std::int64_t created_at,
                   const std::string& extra_sql = "") {
    const std::string id = save(draft(headword, "m " + headword)).id;
    exec("UPDATE memo_items SET created_at = " + std::to_string(created_at) + extra_sql +
         " WHERE id = '" + id + "'");
    return id;
  }

  MemoPage page(NotebookQuery query) {
    auto result = notebook().page(query);
    EXPECT_TRUE(result.has_value()) << result.error().display();
    return result.value_or(MemoPage{});
  }

  std::vector<std::string> headwords(const std::vector<MemoItem>& items) {
    std::vector<std::string> out;
    for (const MemoItem& item : items) out.push_back(item.headword);
    return out;
  }

  std::vector<std::string> search(const std::string& text,
                                  std::optional<std::string> language = std::nullopt) {
    return headwords(page({text, std::move(language), std::nullopt, 100}).items);
  }
};

// ----------------------------------------------------------- duplicate key

TEST(DedupeKey, SourceTextNormalisesHeadwordAndContext) {
  const struct {
    std::string_view headword;
    std::optional<std::string_view> context;
    std::string_view expected;
  } cases[] = {
      {" Run ", "The  QUICK\tfox", "run the quick fox"},
      {"run", "the quick fox", "run the quick fox"},
      {"Run", std::nullopt, "run "},
      {"Run", "", "run "},
      {"Run", " \n\t ", "run "},
      {"", std::nullopt, " "},
      {"\u00C9T\u00C9", "\u3000Ça\u00A0VA\u2028bien ", "\u00E9t\u00E9 \u00E7a va bien"},
      {"STRASSE", "İ", "strasse i\u0307"},  // full lower-casing, not per byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dedupe_source_text(c.headword, c.context), c.expected) << c.headword;
  }
}

TEST(DedupeKey, IsSha256OfTheSourceTextInLowerHex) {
  EXPECT_EQ(notebook_dedupe_key("Run", std::nullopt),
            "3330b30ee29389c1d739ac17a7f7dc6400b00517c653a17999c025505e8c9f58");
  EXPECT_EQ(notebook_dedupe_key(" Run ", "The  quick\tFOX"),
            "258ddef18628d93ca967f7c87cff207e5dde826977ffc0e0fac0c32cb3698021");
  EXPECT_EQ(notebook_dedupe_key(" Run ", "The  quick\tFOX"),
            notebook_dedupe_key("run", "the quick fox"));
  EXPECT_EQ(notebook_dedupe_key("Run", std::nullopt), notebook_dedupe_key("run", ""));
  EXPECT_NE(notebook_dedupe_key("run", "a b"), notebook_dedupe_key("run", "ab"));
}

TEST(DedupeKey, TotalOnAwkwardInput) {
  const std::string huge(1 << 20, 'A');
  for (const std::string& headword : {""s, "\xFF\xC3"s, huge}) {
    std::string key = notebook_dedupe_key(headword, "\xE2\x82 tail\xED\xA0\x80");
    ASSERT_EQ(key.size(), 64u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

// ------------------------------------------------------------------- save

TEST_F(NotebookTest, FirstSaveCreatesATrimmedPendingRow) {
  MemoDraft d = draft("  bank \t", "\n the side of a river ", "  By the bank.");
  d.lemma = "bank";
  d.source_app = "reader.exe";
  d.note = "mine";
  d.tags = std::vector<std::string>{"rivers", "b"};
  d.id = "caller-id";
  d.deleted_at = 5;
  const SavedEntry saved = save(d);

  EXPECT_EQ(saved.outcome, SaveOutcome::Created);
  EXPECT_EQ(normalize_entry_id(saved.id), saved.id);
  const MemoItem item = row(saved.id);
  EXPECT_EQ(item.headword, "bank");
  EXPECT_EQ(item.meaning, "the side of a river");
  EXPECT_EQ(item.context_sentence, "  By the bank.");  // kept as given
  EXPECT_EQ(item.lemma, "bank");
  EXPECT_EQ(item.source_app, "reader.exe");
  EXPECT_EQ(item.note, "mine");
  EXPECT_EQ(item.tags, (std::vector<std::string>{"rivers", "b"}));
  EXPECT_EQ(item.created_at, kNow);
  EXPECT_EQ(item.updated_at, kNow);
  EXPECT_EQ(item.deleted_at, std::nullopt);
  EXPECT_EQ(column("needs_sync", saved.id), "1");
  EXPECT_EQ(column("synced_at", saved.id), "<null>");
  EXPECT_EQ(column("dedupe_key", saved.id), notebook_dedupe_key("bank", "  By the bank."));
}

TEST_F(NotebookTest, RefusedSavesWriteNothing) {
  struct Case {
    std::string headword, meaning;
    StoreError::Kind kind;
  };
  const Case cases[] = {
      {"", "", StoreError::Kind::EmptyHeadword},
      {" \u00a0 ", "a meaning", StoreError::Kind::EmptyHeadword},
      {"\u2066 \u2069", "a meaning", StoreError::Kind::EmptyHeadword},  // invisible controls only
      {"bank", " \n ", StoreError::Kind::NoSense},
  };
  for (const Case& c : cases) {
    auto saved = notebook().save(draft(c.headword, c.meaning), kNow);
    ASSERT_FALSE(saved.has_value()) << c.headword;
    EXPECT_EQ(saved.error().kind(), c.kind) << c.headword;
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM memo_items"), "0");
}

TEST_F(NotebookTest, SavingTheSameTermAgainMergesIntoTheLiveRow) {
  MemoDraft first = draft("Bank", "old meaning", "By the bank.");
  first.lemma = "bank";
  first.ipa = "/bæŋk/";
  first.source_title = "Doc";
  const SavedEntry created = save(first, kNow);
  exec("UPDATE memo_items SET note = 'n', tags = '[\"t\"]', synced_at = 7, needs_sync = 0");

  MemoDraft again = draft("bank", "new meaning", "by  THE bank.");  // same dedupe key
  again.ipa = "/baŋk/";
  again.source_app = "other.exe";
  again.note = "ignored";
  const SavedEntry updated = save(again, kNow + 10);

  EXPECT_EQ(updated, (SavedEntry{created.id, SaveOutcome::Updated}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM memo_items"), "1");
  const MemoItem item = row(created.id);
  EXPECT_EQ(item.headword, "bank");
  EXPECT_EQ(item.meaning, "new meaning");
  EXPECT_EQ(item.context_sentence, "by  THE bank.");
  EXPECT_EQ(item.lemma, "bank");  // same pair: kept where the draft has none
  EXPECT_EQ(item.ipa, "/baŋk/");
  EXPECT_EQ(item.source_title, "Doc");  // the stored source group stays
  EXPECT_EQ(item.source_app, std::nullopt);
  EXPECT_EQ(item.note, "n");
  EXPECT_EQ(item.tags, std::vector<std::string>{"t"});
  EXPECT_EQ(item.created_at, kNow);
  EXPECT_EQ(item.updated_at, kNow + 10);
  EXPECT_EQ(column("needs_sync", created.id), "1");
  EXPECT_EQ(column("synced_at", created.id), "7");
}

// A headword read from a right-to-left run is saved as the word alone, and
// is the same entry as the word typed plainly.
TEST_F(NotebookTest, AHeadwordIsSavedWithoutBidirectionalControls) {
  const SavedEntry created = save(draft("\u202Ebank\u202C", "m", "by the \u202Ebank\u202C."));
  const MemoItem item = row(created.id);
  EXPECT_EQ(item.headword, "bank");
  EXPECT_EQ(item.context_sentence, "by the \u202Ebank\u202C.");  // the context keeps its text
  EXPECT_TRUE(notebook().contains("bank\u202C", "by the \u202Ebank\u202C.").value());
  EXPECT_EQ(save(draft("bank", "m2", "by the \u202Ebank\u202C."), kNow + 1).outcome,
            SaveOutcome::Updated);
}

TEST_F(NotebookTest, SavingOverATombstoneRestoresIt) {
  const SavedEntry created = save(draft("bank", "m"), kNow);
  exec("UPDATE memo_items SET deleted_at = 5, synced_at = 9, created_at = 1");

  const SavedEntry restored = save(draft("bank", "again"), kNow + 1);
  EXPECT_EQ(restored, (SavedEntry{created.id, SaveOutcome::Restored}));
  const MemoItem item = row(created.id);
  EXPECT_EQ(item.deleted_at, std::nullopt);
  EXPECT_EQ(item.created_at, kNow + 1);
  EXPECT_EQ(item.meaning, "again");
  EXPECT_EQ(column("synced_at", created.id), "9");
}

TEST_F(NotebookTest, ALiveRowWinsOverATombstoneWithTheSameKey) {
  const std::string tombstone = save(draft("bank", "m")).id;
  exec("UPDATE memo_items SET deleted_at = 1, updated_at = " + std::to_string(kNow + 50));
  const std::string key = notebook_dedupe_key("bank", std::nullopt);
  const std::string live = "00000000-0000-4000-8000-000000000001";
  exec(
      "INSERT INTO memo_items (id, headword, meaning, source_language, target_language, "
      "created_at, updated_at, dedupe_key) VALUES ('" +
      live + "', 'bank', 'x', 'en', 'de', 1, 1, '" + key + "')");

  EXPECT_EQ(save(draft("bank", "y"), kNow + 100), (SavedEntry{live, SaveOutcome::Updated}));
  EXPECT_EQ(column("deleted_at", tombstone), "1");
}

TEST_F(NotebookTest, ABlankContextIsSavedAsNone) {
  const SavedEntry first = save(draft("bank", "m", " \t "));
  EXPECT_EQ(row(first.id).context_sentence, std::nullopt);
  EXPECT_EQ(save(draft("bank", "m2")).outcome, SaveOutcome::Updated);
}

TEST_F(NotebookTest, SaveLookupTakesTheWordEntry) {
  LookupResult result = word_result("banks", "the side of a river");
  result.context_sentence = "By the banks.";
  result.word->headword = "bank";
  result.word->lemma = "bank";
  result.word->general_meaning = "land by water";
  result.word->context_translation = "Am Ufer.";
  result.word->example = "ex";
  result.word->example_translation = "bsp";
  result.word->register_ = "formal";
  const LookupSource source{"app.exe", "App", "Title", "https://x"};

  auto saved = notebook().save_lookup(result, source, kNow);
  ASSERT_TRUE(saved.has_value()) << saved.error().display();
  const MemoItem item = row(saved->id);
  EXPECT_EQ(item.headword, "bank");
  EXPECT_EQ(item.meaning, "the side of a river");
  EXPECT_EQ(item.general_meaning, "land by water");
  EXPECT_EQ(item.context_translation, "Am Ufer.");
  EXPECT_EQ(item.example_translation, "bsp");
  EXPECT_EQ(item.context_sentence, "By the banks.");
  EXPECT_EQ(item.source_language, "en");
  EXPECT_EQ(item.target_language, "de");
  EXPECT_EQ(
      (LookupSource{item.source_app, item.source_app_name, item.source_title, item.source_url}),
      source);

  result.word->headword = "  ";
  auto fallback = notebook().save_lookup(result, source, kNow);
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(row(fallback->id).headword, "banks");
}

TEST_F(NotebookTest, SaveLookupRefusesAnswersWithoutASense) {
  LookupResult sentence = testing::sentence_result("A whole sentence.", "Ein Satz.");
  LookupResult paragraph = sentence;
  paragraph.kind = LookupKind::paragraph;
  LookupResult no_word = word_result("bank");
  no_word.word.reset();
  LookupResult no_sense = word_result("bank");
  no_sense.word->sense_in_context.reset();
  no_sense.word->general_meaning = "only general";
  LookupResult blank_sense = word_result("bank", "  ");

  const std::pair<LookupResult, StoreError::Kind> cases[] = {
      {sentence, StoreError::Kind::NotADictionaryEntry},
      {paragraph, StoreError::Kind::NotADictionaryEntry},
      {no_word, StoreError::Kind::NoSense},
      {no_sense, StoreError::Kind::NoSense},
      {blank_sense, StoreError::Kind::NoSense},
  };
  for (const auto& [result, kind] : cases) {
    auto saved = notebook().save_lookup(result, {}, kNow);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind(), kind);
  }
}

TEST_F(NotebookTest, SaveTermKeepsOnlyTheTermAndItsPlace) {
  auto saved = notebook().save_term({"river bank", "Flussufer"}, "en", "de", "At the river bank.",
                                    {"app.exe", std::nullopt, "T", std::nullopt}, kNow);
  ASSERT_TRUE(saved.has_value());
  const MemoItem item = row(saved->id);
  EXPECT_EQ(item.headword, "river bank");
  EXPECT_EQ(item.meaning, "Flussufer");
  EXPECT_EQ(item.context_sentence, "At the river bank.");
  EXPECT_EQ(item.source_app, "app.exe");
  EXPECT_EQ(item.source_title, "T");
  EXPECT_EQ(item.lemma, std::nullopt);
  auto again =
      notebook().save_term({"river bank", "Ufer"}, "en", "de", "At the river bank.", {}, kNow + 1);
  EXPECT_EQ(again->outcome, SaveOutcome::Updated);
}

// --------------------------------------------------- reading and notes

TEST_F(NotebookTest, GetAndContainsSeeOnlyLiveRows) {
  const std::string id = save(draft("bank", "m", "By the bank.")).id;
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  EXPECT_EQ(notebook().get(" " + upper + " ").value()->id, id);
  EXPECT_EQ(notebook().get("not-a-uuid").value(), std::nullopt);
  EXPECT_TRUE(notebook().contains("BANK", "by the   bank.").value());
  EXPECT_FALSE(notebook().contains("bank", std::nullopt).value());

  exec("UPDATE memo_items SET deleted_at = 1");
  EXPECT_EQ(notebook().get(id).value(), std::nullopt);
  EXPECT_FALSE(notebook().contains("bank", "By the bank.").value());
}

TEST_F(NotebookTest, UpdateNoteStoresTheNoteAsGivenAndBlankAsNone) {
  const std::string id = save(draft("bank", "m")).id;
  exec("UPDATE memo_items SET needs_sync = 0");

  EXPECT_TRUE(notebook().update_note(id, "  a note  ", kNow + 5).value());
  EXPECT_EQ(row(id).note, "  a note  ");
  EXPECT_EQ(row(id).updated_at, kNow + 5);
  EXPECT_EQ(column("needs_sync", id), "1");

  EXPECT_TRUE(notebook().update_note(id, " \n", kNow + 6).value());
  EXPECT_EQ(row(id).note, std::nullopt);

  EXPECT_FALSE(notebook().update_note("nope", "x", kNow).value());
  EXPECT_FALSE(notebook().update_note("00000000-0000-4000-8000-000000000009", "x", kNow).value());
  exec("UPDATE memo_items SET deleted_at = 1");
  EXPECT_FALSE(notebook().update_note(id, "x", kNow + 7).value());
  EXPECT_EQ(row(id).updated_at, kNow + 6);
}

// ---------------------------------------------------------------- paging

TEST_F(NotebookTest, PagesFollowTheCursorToTheEnd) {
  seed("a", 300);
  seed("b", 200);
  seed("c", 100);
  seed("gone", 400, ", deleted_at = 1");

  const MemoPage first = page({"", std::nullopt, std::nullopt, 2});
  EXPECT_EQ(headwords(first.items), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(first.total, 3u);
  ASSERT_TRUE(first.next_cursor.has_value());
  EXPECT_EQ(*first.next_cursor, "200:" + first.items[1].id);

  const MemoPage second = page({"", std::nullopt, first.next_cursor, 2});
  EXPECT_EQ(headwords(second.items), std::vector<std::string>{"c"});
  EXPECT_EQ(second.total, 3u);
  EXPECT_EQ(second.next_cursor, std::nullopt);

  EXPECT_EQ(page({"", std::nullopt, std::nullopt, 0}).items.size(), 1u);
  EXPECT_EQ(page({"", std::nullopt, std::nullopt, 3}).next_cursor, std::nullopt);
  EXPECT_EQ(page({"", std::nullopt, std::nullopt, UINT64_MAX}).items.size(), 3u);
}

TEST_F(NotebookTest, EntriesSharingATimeAreSplitWithoutLossOrRepeat) {
  for (const char* word : {"a", "b", "c", "d", "e"}) seed(word, 100);
  std::vector<std::string> seen;
  std::optional<std::string> cursor;
  do {
    const MemoPage p = page({"", std::nullopt, cursor, 2});
    for (const MemoItem& item : p.items) seen.push_back(item.id);
    cursor = p.next_cursor;
  } while (cursor);
  std::vector<std::string> sorted = seen;
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  EXPECT_EQ(seen, sorted);  // id descending within the shared time
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 5u);
}

TEST_F(NotebookTest, ACursorIsReadInEveryAcceptedForm) {
  const std::string newer = seed("newer", 10);
  const std::string older = seed("older", -5);
  std::string upper_newer = newer;
  for (char& c : upper_newer) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& cursor : {"10:" + newer, "+10:" + newer, "+10: " + upper_newer + " "}) {
    EXPECT_EQ(headwords(page({"", std::nullopt, cursor, 5}).items),
              std::vector<std::string>{"older"})
        << cursor;
  }
  EXPECT_EQ(page({"", std::nullopt, "-5:" + older, 5}).items.size(), 0u);
}

TEST_F(NotebookTest, AMalformedCursorFailsWithItsText) {
  const std::string id = "00000000-0000-4000-8000-000000000001";
  for (const std::string& cursor : std::vector<std::string>{
           "100", "100:", "x:" + id, "1x:" + id, ":" + id, "+-1:" + id, "- 1:" + id,
           "99999999999999999999:" + id, "100:not-a-uuid", "100:" + id + ":x"}) {
    auto result = notebook().page({"", std::nullopt, cursor, 5});
    ASSERT_FALSE(result.has_value()) << cursor;
    EXPECT_EQ(result.error().kind(), StoreError::Kind::InvalidCursor);
    EXPECT_EQ(result.error().display(), "not a notebook cursor: " + cursor);
  }
}

TEST_F(NotebookTest, TotalsAndPairsFollowEveryWrite) {
  auto total = [&](const std::string& text) {
    return page({text, std::nullopt, std::nullopt, 1}).total;
  };
  auto pairs = [&] { return notebook().language_pairs().value().size(); };
  save(draft("bank", "m"));
  EXPECT_EQ(total(""), 1u);
  EXPECT_EQ(total("bank"), 1u);
  EXPECT_EQ(pairs(), 1u);

  MemoDraft french = draft("banque", "m");
  french.source_language = "fr";
  save(french);  // through the notebook
  EXPECT_EQ(total(""), 2u);
  EXPECT_EQ(total("ban"), 2u);
  EXPECT_EQ(pairs(), 2u);

  exec("UPDATE memo_items SET deleted_at = 1 WHERE headword = 'bank'");  // raw, same connection
  EXPECT_EQ(total(""), 1u);
  EXPECT_EQ(pairs(), 1u);

  auto other = Store::open(path());  // another connection to the same file
  ASSERT_TRUE(other.has_value());
  ASSERT_TRUE(Notebook(**other).save(draft("cat", "m"), kNow).has_value());
  EXPECT_EQ(total(""), 2u);
  EXPECT_EQ(pairs(), 2u);
  EXPECT_EQ(total("bank"), 0u);
}

// ---------------------------------------------------------------- search

TEST_F(NotebookTest, SearchTakesWildcardsAndBackslashLiterally) {
  const std::pair<std::string, std::string> rows[] = {
      {"100%", "all"},  {"1000", "many"},  {"a_b", "under"},
      {"axb", "other"}, {"c\\d", "slash"}, {"cd", "plain"},
  };
  for (const auto& [headword, meaning] : rows) save(draft(headword, meaning));

  EXPECT_EQ(search("0%"), std::vector<std::string>{"100%"});
  EXPECT_EQ(search("_"), std::vector<std::string>{"a_b"});
  EXPECT_EQ(search("\\"), std::vector<std::string>{"c\\d"});
  EXPECT_EQ(search("%"), std::vector<std::string>{"100%"});
}

TEST_F(NotebookTest, SearchFoldsCaseInEveryColumnButNeverMatchesAbsentOnes) {
  save(draft("Äpfel", "apples"));
  MemoDraft noted = draft("pear", "Birne", "I ate a PEAR.");
  noted.note = "Ripe ÄRGER";
  save(noted);
  save(draft("plum", "pflaume"));

  EXPECT_EQ(search("äPFEL"), std::vector<std::string>{"Äpfel"});
  EXPECT_EQ(search("BIRNE"), std::vector<std::string>{"pear"});
  EXPECT_EQ(search("ate a pear"), std::vector<std::string>{"pear"});
  EXPECT_EQ(search(" ärger "), std::vector<std::string>{"pear"});
  EXPECT_EQ(search("null"), std::vector<std::string>{});
  EXPECT_EQ(search("   ").size(), 3u);
}

TEST_F(NotebookTest, TextIsStoredWithoutNulsOrIllFormedBytes) {
  using namespace std::string_literals;
  MemoDraft broken = draft("caf\xC3", "nul\0byte"s, "half \xE4\xB8 a character");
  broken.note = "\xFFnote\0"s;
  const std::string id = save(broken).id;
  const MemoItem stored = row(id);
  EXPECT_EQ(stored.headword, "caf\xEF\xBF\xBD");
  EXPECT_EQ(stored.meaning, "nulbyte");
  EXPECT_EQ(stored.context_sentence, "half \xEF\xBF\xBD a character");
  EXPECT_EQ(stored.note, "\xEF\xBF\xBDnote");
  ASSERT_TRUE(notebook().update_note(id, "a\0b\xC3"s, kNow + 1).value());
  EXPECT_EQ(row(id).note, "ab\xEF\xBF\xBD");
  ASSERT_TRUE(notebook().update_note(id, "\0 \0"s, kNow + 2).value());
  EXPECT_EQ(row(id).note, std::nullopt) << "NULs and blanks alone are no note";

  save(draft("plain", "word"));
  EXPECT_EQ(search("byte"), std::vector<std::string>{"caf\xEF\xBF\xBD"});
  EXPECT_EQ(search("nul\0byte"s), std::vector<std::string>{"caf\xEF\xBF\xBD"});
  EXPECT_EQ(search("caf\xC3"), std::vector<std::string>{"caf\xEF\xBF\xBD"});
  EXPECT_EQ(search("\0"s), std::vector<std::string>{}) << "no entry holds a NUL";
  EXPECT_EQ(search(" \0 "s), std::vector<std::string>{});
}

TEST_F(NotebookTest, ARowStoredWithBadBytesNeverFailsASearch) {
  // Rows written before text was cleaned at the door.
  save(draft("apple", "Apfel"));
  const std::string id = save(draft("pear", "Birne")).id;
  exec(
      "UPDATE memo_items SET meaning = CAST(X'42FF00C3' AS TEXT), note = CAST(X'6E756C00627974' AS "
      "TEXT) "
      "WHERE id = '" +
      id + "'");
  EXPECT_EQ(search("apfel"), std::vector<std::string>{"apple"});
  EXPECT_EQ(search("byt"), std::vector<std::string>{"pear"});
  EXPECT_EQ(search("b\xEF\xBF\xBD"), std::vector<std::string>{"pear"});
}

TEST_F(NotebookTest, SearchAndLanguagePairNarrowTogether) {
  save(draft("bank", "Ufer"));
  MemoDraft french = draft("banque", "Bank");
  french.source_language = "fr";
  save(french);

  EXPECT_EQ(search("ban", "fr→de"), std::vector<std::string>{"banque"});
  EXPECT_EQ(search("", " en -> de "), std::vector<std::string>{"bank"});
  EXPECT_EQ(search("", "en").size(), 2u);  // no pair: every language
  EXPECT_EQ(page({"bank", "en→de", std::nullopt, 50}).total, 1u);
}

TEST_F(NotebookTest, ALanguageValueNamesOnePairOrNoneAtAll) {
  const std::array<std::string, 3> rows[] = {{"bank", "en", "de"},
                                             {"chat", "en", "zh-Hans"},
                                             {"odd", "a->b", "c"},
                                             {"banque", "fr", "de"}};
  for (const auto& [headword, source, target] : rows) {
    MemoDraft d = draft(headword, "m");
    d.source_language = source;
    d.target_language = target;
    save(d);
  }
  const std::vector<std::string> every = {"bank", "banque", "chat", "odd"};
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"en→de", {"bank"}},
      {" en → zh-Hans ", {"chat"}},
      {"en->de", {"bank"}},
      {"a->b→c", {"odd"}},  // the arrow is the separator when both are there
      // Values that name no pair leave the language open.
      {"en→", every},
      {" →de", every},
      {"ende", every},
      {"en→de→fr", every},
      {"en->de->fr", every},
  };
  for (const auto& [language, expected] : cases) {
    std::vector<std::string> found = search("", language);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected) << language;
  }
}

TEST_F(NotebookTest, LanguagePairsComeMostUsedFirstAndReadBackAsFilters) {
  auto save_pair = [&](const std::string& word, const std::string& from, const std::string& to) {
    MemoDraft d = draft(word, "m");
    d.source_language = from;
    d.target_language = to;
    save(d);
  };
  save_pair("a", "fr", "de");
  save_pair("b", "ja", "en");
  save_pair("c", "ja", "en");
  save_pair("d", "ja", "en");
  save_pair("e", "es", "de");
  save_pair("gone", "zz", "de");
  exec("UPDATE memo_items SET deleted_at = 1 WHERE source_language = 'zz'");

  auto pairs = notebook().language_pairs();
  ASSERT_TRUE(pairs.has_value());
  EXPECT_EQ(*pairs, (std::vector<LanguagePair>{
                        {"ja", "en", "ja→en"}, {"es", "de", "es→de"}, {"fr", "de", "fr→de"}}));
  for (const LanguagePair& pair : *pairs) {
    for (const MemoItem& item : page({"", pair.value, std::nullopt, 50}).items) {
      EXPECT_EQ(item.source_language + "→" + item.target_language, pair.value);
    }
  }
  EXPECT_EQ(search("", "ja→en").size(), 3u);
}

// ---------------------------------------------------------- row functions

TEST_F(NotebookTest, StoredTagsReadBackOnlyAsANonEmptyArrayOfStrings) {
  const std::string id = save(draft("bank", "m")).id;
  const std::pair<std::string, std::optional<std::vector<std::string>>> cases[] = {
      {"NULL", std::nullopt},
      {"'[]'", std::nullopt},
      {"'not json'", std::nullopt},
      {"'[1]'", std::nullopt},
      {"'[\"a\", 2]'", std::nullopt},
      {"'{\"a\":1}'", std::nullopt},
      {"'[\"a\"] x'", std::nullopt},
      {"' [ \"a\" ,\n\"b\" ] '", std::vector<std::string>{"a", "b"}},
  };
  for (const auto& [stored, expected] : cases) {
    exec("UPDATE memo_items SET tags = " + stored);
    EXPECT_EQ(row(id).tags, expected) << stored;
  }
  exec("UPDATE memo_items SET tags = X'5B5D'");
  auto item = rows_with_id(id);
  ASSERT_FALSE(item.has_value());
  EXPECT_EQ(item.error().kind(), StoreError::Kind::Sqlite);
}

TEST(NotebookTagsTest, TagsAreStoredAsCompactJson) {
  EXPECT_EQ(tags_to_stored_text(std::nullopt), std::nullopt);
  EXPECT_EQ(tags_to_stored_text(std::vector<std::string>{}), std::nullopt);
  EXPECT_EQ(tags_to_stored_text(std::vector<std::string>{"a \"b\"", "ü\\", "\n"}),
            "[\"a \\\"b\\\"\",\"ü\\\\\",\"\\n\"]");
}

TEST_F(NotebookTest, QueriesFailWholeOnAWrongValueCountOrAnUnreadableRow) {
  const std::string columns =
      "'x', 'h', NULL, NULL, NULL, 'm', NULL, NULL, NULL, NULL, NULL, 'en', 'de', NULL, NULL, "
      "NULL, NULL, NULL, NULL, 1, NULL, 1";
  const std::string good = "SELECT " + columns;
  const std::string bad_third = good + " UNION ALL " + good + " UNION ALL SELECT 'x', NULL" +
                                columns.substr(columns.find(", NULL, NULL, NULL, 'm'"));
  store().impl().with_connection([&](sqlite::Connection& c) {
    EXPECT_EQ(query_memo_items(c, good, {}).value().size(), 1u);
    auto extra = query_memo_items(c, good + " WHERE ?1 = 1", {});
    ASSERT_FALSE(extra.has_value());
    EXPECT_EQ(extra.error().kind(), StoreError::Kind::Sqlite);
    auto too_many = query_memo_items(c, good, {std::int64_t{1}});
    ASSERT_FALSE(too_many.has_value());
    auto third = query_memo_items(c, bad_third, {});
    ASSERT_FALSE(third.has_value());
    EXPECT_EQ(third.error().kind(), StoreError::Kind::Sqlite);
    EXPECT_NE(third.error().display().find("column 1 "), std::string::npos)
        << third.error().display();
  });
}

TEST_F(NotebookTest, UpsertInsertsAndReplacesAsTheSyncSideNeeds) {
  SyncMemo memo = draft("bank", "m", "ctx");
  memo.id = "00000000-0000-4000-8000-00000000000a";
  memo.updated_at = 40;
  memo.tags = std::vector<std::string>{};
  auto upsert = [&](const SyncMemo& m, std::optional<std::int64_t> created, bool pending,
                    std::optional<std::int64_t> synced) {
    auto written = store().impl().with_connection(
        [&](sqlite::Connection& c) { return upsert_memo_item(c, m, created, pending, synced); });
    ASSERT_TRUE(written.has_value()) << written.error().display();
  };

  upsert(memo, std::nullopt, false, 11);
  EXPECT_EQ(column("created_at", memo.id), "40");
  EXPECT_EQ(column("tags", memo.id), "<null>");
  EXPECT_EQ(column("needs_sync", memo.id), "0");
  EXPECT_EQ(column("synced_at", memo.id), "11");

  memo.context_sentence = "other";
  memo.updated_at = 50;
  memo.deleted_at = 45;
  upsert(memo, std::nullopt, true, std::nullopt);
  EXPECT_EQ(column("created_at", memo.id), "40");
  EXPECT_EQ(column("synced_at", memo.id), "11");
  EXPECT_EQ(column("needs_sync", memo.id), "1");
  EXPECT_EQ(column("deleted_at", memo.id), "45");
  EXPECT_EQ(column("dedupe_key", memo.id), notebook_dedupe_key("bank", "other"));

  memo.deleted_at.reset();
  memo.tags = std::vector<std::string>{"ü", "b"};
  upsert(memo, 3, false, 12);
  EXPECT_EQ(column("deleted_at", memo.id), "<null>");
  EXPECT_EQ(column("created_at", memo.id), "3");
  EXPECT_EQ(column("synced_at", memo.id), "12");
  EXPECT_EQ(static_cast<SyncMemo>(row(memo.id)), memo);
}

// Every member lands in the column of its own name and is read back from it.
TEST_F(NotebookTest, EachFieldIsWrittenToAndReadFromItsOwnColumn) {
  SyncMemo memo;
  memo.id = "00000000-0000-4000-8000-00000000000b";
  memo.headword = "headword";
  memo.lemma = "lemma";
  memo.ipa = "ipa";
  memo.pos = "pos";
  memo.meaning = "meaning";
  memo.general_meaning = "general meaning";
  memo.context_sentence = "context sentence";
  memo.context_translation = "context translation";
  memo.example = "example";
  memo.example_translation = "example translation";
  memo.source_language = "source language";
  memo.target_language = "target language";
  memo.source_app = "source app";
  memo.source_app_name = "source app name";
  memo.source_title = "source title";
  memo.source_url = "source url";
  memo.note = "note";
  memo.tags = std::vector<std::string>{"tag"};
  memo.updated_at = 20;
  memo.deleted_at = 21;
  auto written = store().impl().with_connection(
      [&](sqlite::Connection& c) { return upsert_memo_item(c, memo, 22, true, 23); });
  ASSERT_TRUE(written.has_value()) << written.error().display();

  const std::pair<std::string, std::string> columns[] = {
      {"id", memo.id},
      {"headword", "headword"},
      {"lemma", "lemma"},
      {"ipa", "ipa"},
      {"pos", "pos"},
      {"meaning", "meaning"},
      {"general_meaning", "general meaning"},
      {"context_sentence", "context sentence"},
      {"context_translation", "context translation"},
      {"example", "example"},
      {"example_translation", "example translation"},
      {"source_language", "source language"},
      {"target_language", "target language"},
      {"source_app", "source app"},
      {"source_app_name", "source app name"},
      {"source_title", "source title"},
      {"source_url", "source url"},
      {"note", "note"},
      {"tags", R"(["tag"])"},
      {"updated_at", "20"},
      {"deleted_at", "21"},
      {"created_at", "22"},
      {"needs_sync", "1"},
      {"synced_at", "23"},
      {"dedupe_key", notebook_dedupe_key("headword", "context sentence")},
  };
  for (const auto& [name, value] : columns) EXPECT_EQ(column(name, memo.id), value) << name;

  MemoItem expected;
  static_cast<SyncMemo&>(expected) = memo;
  expected.created_at = 22;
  EXPECT_EQ(row(memo.id), expected);
}

TEST(NotebookMergeTest, FollowsTheMergeTable) {
  SyncMemo stored = draft("Bank", "old", "old context");
  stored.id = "stored-id";
  stored.lemma = "bank";
  stored.ipa = "/old/";
  stored.pos = "noun";
  stored.general_meaning = "g";
  stored.context_translation = "ct";
  stored.example = "ex";
  stored.example_translation = "et";
  stored.note = "note";
  stored.tags = std::vector<std::string>{"t"};
  stored.updated_at = 1;
  stored.deleted_at = 2;
  MemoDraft incoming = draft("bank", "new");
  incoming.ipa = "/new/";
  incoming.source_app = "in.exe";
  incoming.note = "other note";
  incoming.updated_at = 9;

  const SyncMemo same = merge_memo_items(stored, incoming);
  EXPECT_EQ(same.id, "stored-id");
  EXPECT_EQ(same.headword, "bank");
  EXPECT_EQ(same.meaning, "new");
  EXPECT_EQ(same.context_sentence, std::nullopt);
  EXPECT_EQ(same.lemma, "bank");
  EXPECT_EQ(same.ipa, "/new/");
  EXPECT_EQ(same.example_translation, "et");
  EXPECT_EQ(same.source_app, "in.exe");  // the stored row had no source
  EXPECT_EQ(same.note, "note");
  EXPECT_EQ(same.tags, std::vector<std::string>{"t"});
  EXPECT_EQ(same.updated_at, 9);
  EXPECT_EQ(same.deleted_at, std::nullopt);

  incoming.target_language = "fr";
  const SyncMemo other = merge_memo_items(stored, incoming);
  EXPECT_EQ(other.target_language, "fr");
  for (auto field :
       {&SyncMemo::lemma, &SyncMemo::pos, &SyncMemo::general_meaning,
        &SyncMemo::context_translation, &SyncMemo::example, &SyncMemo::example_translation}) {
    EXPECT_EQ(other.*field, std::nullopt);
  }
  EXPECT_EQ(other.ipa, "/new/");

  stored.source_title = "";  // present, though empty: the stored group stays
  const SyncMemo kept = merge_memo_items(stored, incoming);
  EXPECT_EQ(kept.source_title, "");
  EXPECT_EQ(kept.source_app, std::nullopt);
}

TEST(NotebookMergeTest, ABlankDraftCarriesOnlyTheSource) {
  const MemoDraft blank = memo_draft_from_source({"a.exe", std::nullopt, "t", "u"});
  MemoDraft expected;
  expected.source_app = "a.exe";
  expected.source_title = "t";
  expected.source_url = "u";
  EXPECT_EQ(blank, expected);
}

// ---------------------------------------------------------------- export

TEST_F(NotebookTest, ExportBatchesGiveTheExportRowsInOrder) {
  for (int n = 0; n < 7; ++n) seed("w" + std::to_string(n), n % 3);
  seed("gone", 5, ", deleted_at = 1");
  MemoDraft french = draft("fr-word", "m");
  french.source_language = "fr";
  save(french);

  for (const auto& [text, language] :
       std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"", std::nullopt}, {"w", std::nullopt}, {"", "fr→de"}, {"nothing", std::nullopt}}) {
    auto all = notebook().export_rows(text, language);
    ASSERT_TRUE(all.has_value());
    for (std::size_t batch : {0u, 1u, 2u, 3u, 50u}) {
      std::vector<MemoItem> streamed;
      std::size_t largest = 0;
      auto read =
          notebook().export_batches(text, language, batch, [&](std::span<const MemoItem> rows) {
            largest = std::max(largest, rows.size());
            streamed.insert(streamed.end(), rows.begin(), rows.end());
            return true;
          });
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(streamed, *all) << text << " batch " << batch;
      EXPECT_LE(largest, std::max<std::size_t>(batch, 1));
    }
  }
  EXPECT_EQ(notebook().export_rows("", std::nullopt)->size(), 8u);

  int calls = 0;
  auto stopped = notebook().export_batches("", std::nullopt, 2, [&](auto) { return ++calls < 2; });
  EXPECT_TRUE(stopped.has_value());
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace quarn::store
