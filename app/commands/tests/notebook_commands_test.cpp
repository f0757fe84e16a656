// The notebook page's commands against a real store file: paging, search
// and language filters, deleting in one transaction, notes, speech, and the
// export through a scripted save dialog.

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/store/export.hpp"
#include "quarn/store/testing/database.hpp"
#include "support/app_fixture.hpp"

namespace quarn::app {
namespace {

using nlohmann::json;
using testing::AppFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::kStartMillis;
using ::testing::StartsWith;

using quarn::testing::read_file;

json list(AppFixture& app, json args) {
  auto answer = app.invoke("notebook", "notebook_list", std::move(args));
  EXPECT_TRUE(answer.ok()) << answer.rejection();
  return answer.value();
}

std::vector<std::string> headwords(const json& page) {
  std::vector<std::string> words;
  for (const json& item : page["items"]) words.push_back(item["headword"]);
  return words;
}

TEST(NotebookList, AnEmptyNotebookIsAnEmptyPage) {
  AppFixture app;
  auto answer = app.invoke("notebook", "notebook_list", {{"query", ""}});
  EXPECT_EQ(answer.json(), R"({"items":[],"nextCursor":null,"total":0,"languages":[]})");
}

TEST(NotebookList, PagesFiftyAtATimeWithACursor) {
  AppFixture app;
  for (int i = 0; i < 51; ++i) app.save_entry("word" + std::to_string(i), kStartMillis + i);
  const json first = list(app, {{"query", ""}});
  ASSERT_EQ(first["items"].size(), 50u);
  EXPECT_EQ(first["items"][0]["headword"], "word50");
  EXPECT_EQ(first["total"], 51);
  ASSERT_TRUE(first["nextCursor"].is_string());
  const json second = list(app, {{"query", "  "}, {"cursor", first["nextCursor"]}});
  EXPECT_THAT(headwords(second), ElementsAre("word0"));
  EXPECT_EQ(second["nextCursor"], nullptr);
  EXPECT_EQ(second["total"], 51);
}

TEST(NotebookList, SearchesAndFiltersByLanguagePair) {
  AppFixture app;
  app.save_entry("Haus", kStartMillis + 1, "de", "en", "Das Haus ist alt.");
  app.save_entry("maison", kStartMillis + 2, "fr", "en");
  app.save_entry("Hausaufgabe", kStartMillis + 3, "de", "en");
  app.save_entry("100%", kStartMillis + 4, "de", "en");
  struct Case {
    json args;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {{{"query", "haus"}}, {"Hausaufgabe", "Haus"}},
      {{{"query", "  maison "}}, {"maison"}},
      {{{"query", "%"}}, {"100%"}},
      {{{"query", ""}, {"language", "fr→en"}}, {"maison"}},
      {{{"query", ""}, {"language", " fr → en "}}, {"maison"}},
      {{{"query", ""}, {"language", "fr->en"}}, {"maison"}},
      {{{"query", ""}, {"language", "fr"}}, {"100%", "Hausaufgabe", "maison", "Haus"}},
      {{{"query", ""}, {"language", "fr→"}}, {"100%", "Hausaufgabe", "maison", "Haus"}},
      {{{"query", ""}, {"language", "a→b→c"}}, {"100%", "Hausaufgabe", "maison", "Haus"}},
      {{{"query", "haus"}, {"language", "fr→en"}}, {}},
  };
  for (const Case& c : cases) {
    const json page = list(app, c.args);
    EXPECT_EQ(headwords(page), c.found) << c.args.dump();
    EXPECT_EQ(page["total"], c.found.size());
    // The selector's rows cover the whole notebook, most used pair first.
    EXPECT_EQ(page["languages"], json::parse(R"([{"value":"de→en","label":"DE → EN"},
                              {"value":"fr→en","label":"FR → EN"}])"));
  }
  const json haus = list(app, {{"query", "Das Haus"}})["items"][0];
  EXPECT_EQ(haus["marks"], json::parse("[[4,8]]"));
  EXPECT_EQ(haus["languageLabel"], "DE → EN");
}

TEST(NotebookList, RejectsACursorItDidNotMake) {
  AppFixture app;
  app.save_entry("Haus", kStartMillis);
  for (const char* cursor : {"", "12", "x:abc", "1.5:abc"}) {
    EXPECT_EQ(
        app.invoke("notebook", "notebook_list", {{"query", ""}, {"cursor", cursor}}).rejection(),
        std::string("not a notebook cursor: ") + cursor);
  }
}

TEST(NotebookList, AStoreFailureRejectsTheWholePage) {
  AppFixture app;
  app.execute("DROP TABLE memo_items");
  EXPECT_THAT(app.invoke("notebook", "notebook_list", {{"query", ""}}).rejection(),
              StartsWith("database error: "));
}

class NotebookDelete : public ::testing::Test {
 protected:
  void SetUp() override {
    app.account->set_signed_in(true);
    app.account->set_edit_timestamp(kStartMillis + 1000);
    local = app.save_entry("local", kStartMillis + 1);
    synced = app.save_entry("synced", kStartMillis + 2);
    app.execute("UPDATE memo_items SET synced_at = 5, needs_sync = 0 WHERE id = '" + synced + "'");
  }

  std::optional<std::tuple<std::optional<std::int64_t>, std::int64_t, std::int64_t>> row(
      const std::string& id) {
    auto columns = store::testing::first_row(
        *app.store, "SELECT deleted_at, updated_at, needs_sync FROM memo_items WHERE id = ?1",
        {id});
    EXPECT_TRUE(columns) << columns.error().display();
    if (!columns || !*columns) return std::nullopt;
    const store::testing::Row& row = **columns;
    auto number = [](const std::optional<std::string>& text) { return std::stoll(text.value()); };
    return std::tuple{row[0] ? std::optional<std::int64_t>(number(row[0])) : std::nullopt,
                      number(row[1]), number(row[2])};
  }

  json remove(json ids) {
    auto answer = app.invoke("notebook", "notebook_delete", {{"ids", std::move(ids)}});
    EXPECT_TRUE(answer.ok()) << answer.rejection();
    return answer.value();
  }

  AppFixture app;
  std::string local;
  std::string synced;
};

TEST_F(NotebookDelete, RemovesUnsyncedEntriesAndTombstonesSyncedOnes) {
  std::string shouting = synced;
  std::transform(shouting.begin(), shouting.end(), shouting.begin(), ::toupper);
  EXPECT_EQ(remove({local, " " + shouting + " ", local}), json({{"deleted", 2}}));
  EXPECT_EQ(row(local), std::nullopt);
  EXPECT_EQ(row(synced),
            std::tuple(std::optional<std::int64_t>(kStartMillis + 1000), kStartMillis + 1000, 1));
  EXPECT_THAT(app.event_names_to("notebook"), ElementsAre("notebook:changed"));
  EXPECT_THAT(app.account->calls(), ElementsAre("request_sync"));

  // Already tombstoned, unknown and malformed ids count nothing and nudge nothing.
  app.forget_records();
  EXPECT_EQ(remove({synced, "not-a-uuid", "00000000-0000-4000-8000-000000000000"}),
            json({{"deleted", 0}}));
  EXPECT_THAT(app.event_names_to("notebook"), ElementsAre("notebook:changed"));
  EXPECT_THAT(app.account->calls(), IsEmpty());
}

TEST_F(NotebookDelete, AFailingStatementKeepsNothingOfTheCall) {
  app.execute(
      "CREATE TRIGGER refuse BEFORE UPDATE ON memo_items BEGIN SELECT RAISE(ABORT, 'refused'); "
      "END");
  auto answer = app.invoke("notebook", "notebook_delete", {{"ids", {local, synced}}});
  EXPECT_EQ(answer.rejection(), "database error: refused");
  EXPECT_TRUE(row(local));  // its removal was rolled back
  EXPECT_EQ(std::get<0>(*row(synced)), std::nullopt);
  EXPECT_THAT(app.shell.sent_events(), IsEmpty());
  EXPECT_THAT(app.account->calls(), IsEmpty());
}

TEST_F(NotebookDelete, SignedOutDeletesNudgeNothing) {
  app.account->set_signed_in(false);
  EXPECT_EQ(remove({local}), json({{"deleted", 1}}));
  EXPECT_THAT(app.account->calls(), IsEmpty());
}

TEST(NotebookUpdateNote, StoresTheNoteAsGivenAndAnswersTheEntry) {
  AppFixture app;
  app.account->set_signed_in(true);
  app.account->set_edit_timestamp(kStartMillis + 500);
  const std::string id = app.save_entry("Haus", kStartMillis, "de", "en", "Das Haus ist alt.");
  struct Case {
    const char* note;
    json stored;
  };
  for (const Case& c :
       {Case{"  remember the article ", "  remember the article "}, Case{" \t ", nullptr}}) {
    app.forget_records();
    auto answer = app.invoke("notebook", "notebook_update_note", {{"id", id}, {"note", c.note}});
    const json entry = answer.value();
    EXPECT_EQ(entry["note"], c.stored);
    EXPECT_EQ(entry["updatedAt"], kStartMillis + 500);
    EXPECT_EQ(entry["marks"], json::parse("[[4,8]]"));
    EXPECT_TRUE(answer.json().starts_with("{\"id\":\"" + id + "\",\"headword\":\"Haus\","));
    EXPECT_THAT(app.event_names_to("notebook"), ElementsAre("notebook:changed"));
    EXPECT_THAT(app.account->calls(), ElementsAre("request_sync"));
  }
}

TEST(NotebookUpdateNote, AVanishedEntryIsToldToThePageThenRefused) {
  AppFixture app;
  app.account->set_signed_in(true);
  const std::string id = app.save_entry("Haus", kStartMillis);
  app.invoke("notebook", "notebook_delete", {{"ids", {id}}});
  app.forget_records();
  for (const std::string& gone : {id, std::string("not-an-id"), std::string(1 << 20, 'x')}) {
    EXPECT_EQ(
        app.invoke("notebook", "notebook_update_note", {{"id", gone}, {"note", "n"}}).rejection(),
        "That entry no longer exists.");
  }
  EXPECT_THAT(app.event_names_to("notebook"),
              ElementsAre("notebook:changed", "notebook:changed", "notebook:changed"));
  EXPECT_THAT(app.account->calls(), IsEmpty());  // nothing changed to sync
}

TEST(NotebookSpeak, SpeaksALiveEntrysHeadwordInItsLanguage) {
  AppFixture app;
  const std::string id = app.save_entry("Haus", kStartMillis, "de", "en");
  EXPECT_EQ(app.invoke_only("notebook", "notebook_speak", {{"id", id}}).json(), "null");
  app.pump();
  EXPECT_THAT(app.flow->calls(), ElementsAre("speak_aloud Haus de"));
  app.forget_records();
  app.invoke("notebook", "notebook_speak", {{"id", "00000000-0000-4000-8000-000000000000"}});
  EXPECT_THAT(app.flow->calls(), IsEmpty());
}

TEST(NotebookExport, WritesEveryLiveEntryInEachFormat) {
  struct Case {
    const char* format;
    store::ExportFormat stored;
    const char* title;
    const char* name;
    const char* extension;
  };
  const Case cases[] = {
      {"csv", store::ExportFormat::Csv, "Export notebook as CSV", "CSV", "csv"},
      {"markdown", store::ExportFormat::Markdown, "Export notebook as Markdown", "Markdown", "md"},
      {"anki", store::ExportFormat::Anki, "Export notebook as Anki", "Anki", "txt"},
  };
  AppFixture app;
  app.save_entry("Haus", kStartMillis + 1, "de", "en", "Das \"Haus\", alt.");
  app.save_entry("maison", kStartMillis + 2, "fr", "en");
  const std::string gone = app.save_entry("weg", kStartMillis + 3);
  app.invoke("notebook", "notebook_delete", {{"ids", {gone}}});
  auto rows = store::Notebook(*app.store).export_rows("", std::nullopt);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);

  for (const Case& c : cases) {
    const std::filesystem::path target = app.folder.path() / (std::string("out.") + c.extension);
    std::ofstream(target) << "an older file";
    app.shell.script_dialog(target);
    auto answer = app.invoke("notebook", "notebook_export", {{"format", c.format}});
    EXPECT_EQ(answer.value(), json({{"path", target.string()}})) << c.format;
    EXPECT_EQ(read_file(target), store::export_notebook(*rows, c.stored)) << c.format;
    const shell::DialogRequest dialog = app.shell.dialog_requests().back();
    EXPECT_EQ(dialog.kind, shell::DialogRequest::Kind::save);
    EXPECT_EQ(dialog.title, c.title);
    EXPECT_EQ(dialog.default_name, std::string("quarn-notebook.") + c.extension);
    ASSERT_EQ(dialog.filters.size(), 1u);
    EXPECT_EQ(dialog.filters[0].name, c.name);
    EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{c.extension});
  }
  // Only the chosen files exist beside the store: no temporary file is left.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(app.folder.path())) {
    if (entry.path().filename().string().starts_with("out.")) ++files;
  }
  EXPECT_EQ(files, 3u);
}

TEST(NotebookExport, ACancelledDialogWritesNothing) {
  AppFixture app;
  auto answer = app.invoke("notebook", "notebook_export", {{"format", "csv"}});
  EXPECT_EQ(answer.json(), "null");
  EXPECT_EQ(app.shell.dialog_requests().size(), 1u);
}

TEST(NotebookExport, AFileThatCannotBeWrittenIsReportedWithTheSystemsWords) {
  AppFixture app;
  app.shell.script_dialog(app.folder.path() / "missing-folder" / "notebook.csv");
  auto answer = app.invoke("notebook", "notebook_export", {{"format", "csv"}});
  EXPECT_THAT(answer.rejection(), StartsWith("Couldn't write the file: "));
  EXPECT_FALSE(std::filesystem::exists(app.folder.path() / "missing-folder"));
}

}  // namespace
}  // namespace quarn::app
