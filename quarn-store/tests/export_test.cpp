#include "quarn/store/export.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include <gtest/gtest.h>

#include "support/store_fixture.hpp"

namespace quarn::store {
namespace {

MemoItem entry(std::string headword, std::string meaning, std::int64_t created_at = 0) {
  MemoItem item;
  item.id = "00000000-0000-4000-8000-000000000001";
  item.headword = std::move(headword);
  item.meaning = std::move(meaning);
  item.source_language = "en";
  item.target_language = "de";
  item.created_at = created_at;
  return item;
}

// An entry with every exported member set, created on 29 February 2000.
MemoItem full_entry() {
  MemoItem item = entry("cat", "a small, furry animal", 951'782'400'000);
  item.lemma = "cat";
  item.ipa = "/kæt/";
  item.pos = "noun";
  item.general_meaning = "not exported";
  item.context_sentence = "The Cat sat.";
  item.context_translation = "Die Katze saß.";
  item.example = "say \"meow\"";
  item.example_translation = "not exported";
  item.tags = std::vector<std::string>{"a", "b"};
  item.note = "line1\nline2";
  item.source_app = "r.exe";
  item.source_app_name = "Reader";
  item.source_title = "not exported";
  item.source_url = "https://x/?a=1";
  return item;
}

// ------------------------------------------------------- field encoding

TEST(ExportEncodingTest, ReplacementsScanOnceAndNeverRescanWhatTheyInsert) {
  EXPECT_EQ(replace_char("a\"b\"", '"', "\"\""), "a\"\"b\"\"");
  EXPECT_EQ(replace_char("\\", '\\', "\\\\"), "\\\\");
  EXPECT_EQ(replace_either_char("a\rb\nc", '\r', '\n', "<br>"), "a<br>b<br>c");
  EXPECT_EQ(replace_either_char("x y\tz", ' ', '\t', "_"), "x_y_z");
  EXPECT_EQ(replace_either_char("ab", 'a', 'b', "ab"), "abab");
  EXPECT_EQ(replace_crlf("a\r\nb\n\rc\r\r\n", "|"), "a|b\n\rc\r|");
  EXPECT_EQ(replace_crlf("ü\r\nß", "\r\n\r\n"), "ü\r\n\r\nß");
  EXPECT_EQ(replace_char("日本|語", '|', "\\|"), "日本\\|語");
}

TEST(ExportEncodingTest, CsvQuotesOnlyFieldsThatNeedIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"", ""},
      {" leading space", " leading space"},
      {"\"", "\"\"\"\""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\ronly", "\"cr\ronly\""},
      {"semi;colon\ttab", "semi;colon\ttab"},
  };
  for (const auto& [field, expected] : cases) EXPECT_EQ(csv_field(field), expected) << field;
}

TEST(ExportEncodingTest, CsvFieldsThatASpreadsheetWouldRunStartWithAnApostrophe) {
  const std::pair<std::string, std::string> cases[] = {
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
      {"-2+3", "'-2+3"},
      {"@SUM(1+1)", "'@SUM(1+1)"},
      {"\t=1", "'\t=1"},
      {"\r=1", "\"'\r=1\""},
      {"=a,b", "\"'=a,b\""},
      // Only the first character counts.
      {"a=b+c-d@e", "a=b+c-d@e"},
      {" =1", " =1"},
      {"x\t", "x\t"},
      {"'=1", "'=1"},
      {"\n=1", "\"\n=1\""},
  };
  for (const auto& [field, expected] : cases) EXPECT_EQ(csv_field(field), expected) << field;
}

TEST(ExportEncodingTest, MarkdownCellsKeepTheTableIntact) {
  const std::pair<std::string, std::string> cases[] = {
      {"a|b", "a\\|b"},          {"back\\slash", "back\\\\slash"}, {"\\|", "\\\\\\|"},
      {"one\r\ntwo", "one two"}, {"cr\ronly", "cr only"},          {"lf\nonly\n\n", "lf only"},
      {"  \r\n ", ""},           {" padded ", "padded"},
  };
  for (const auto& [cell, expected] : cases) EXPECT_EQ(markdown_cell(cell), expected) << cell;
}

TEST(ExportEncodingTest, AnkiFieldsAreHtmlWithoutTabsOrLineBreaks) {
  const std::pair<std::string, std::string> cases[] = {
      {"tab\there", "tab here"},
      {"one\r\ntwo", "one<br>two"},
      {"a\rb\nc", "a<br>b<br>c"},
      {"\r\n\r\n", "<br><br>"},
      {"1 < 2 & 3 > 0", "1 &lt; 2 &amp; 3 &gt; 0"},
      {"<b>not bold</b>", "&lt;b&gt;not bold&lt;/b&gt;"},
      {"&amp;", "&amp;amp;"},
      {"  kept  ", "  kept  "},
  };
  for (const auto& [field, expected] : cases) EXPECT_EQ(anki_field_text(field), expected) << field;
}

TEST(ExportEncodingTest, AnkiContextMarksTheFirstHeadwordInBold) {
  struct Case {
    std::string context, headword, expected;
  };
  const Case cases[] = {
      {"The Cat sat.", "cat", "The <b>Cat</b> sat."},
      {"The Cat sat.", "at", "The C<b>at</b> sat."},  // inside a word, first occurrence
      {"CAT and cat", "Cat", "<b>CAT</b> and cat"},
      {"no match here", "cat", "no match here"},
      {"The cat", "", "The cat"},
      {"", "cat", ""},
      {"a\tcat\r\nend", "cat", "a <b>cat</b><br>end"},
      {"Hi <x> cat & dog", "cat", "Hi &lt;x&gt; <b>cat</b> &amp; dog"},
      {"if a<b then", "A<B", "if <b>a&lt;b</b> then"},
      {"lt; &lt;", "lt", "<b>lt</b>; &amp;lt;"},  // never inside an entity it adds
      {"STRAẞE", "straße", "<b>STRAẞE</b>"},
      {"In İstanbul", "İSTANBUL", "In <b>İstanbul</b>"},
      {"İ", "i", "İ"},  // "İ" lowers to two characters, one more than the needle
      {"Σοφία", "σοφία", "<b>Σοφία</b>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(anki_context_text(c.context, c.headword), c.expected)
        << c.context << " / " << c.headword;
  }
}

TEST(ExportEncodingTest, AnkiTagsAreSingleTokens) {
  const std::pair<std::string, std::string> cases[] = {
      {"two words", "two_words"},
      {"  new word  ", "new_word"},
      {"x\ty", "x_y"},
      {"line\nbreak", "line_break"},
      {" \t ", ""},
      {"<keep>&", "<keep>&"},
  };
  for (const auto& [tag, expected] : cases) EXPECT_EQ(anki_tag(tag), expected) << tag;
}

TEST(ExportFormatTest, NamesRoundTrip) {
  for (ExportFormat format : {ExportFormat::Csv, ExportFormat::Markdown, ExportFormat::Anki}) {
    EXPECT_EQ(export_format_from_name(export_format_name(format)), format);
  }
  EXPECT_EQ(export_format_name(ExportFormat::Markdown), "markdown");
  EXPECT_EQ(export_format_from_name("CSV"), std::nullopt);
  EXPECT_EQ(export_format_from_name("md"), std::nullopt);
}

// ------------------------------------------------------------ rendering

TEST(ExportRenderTest, NoEntriesGiveTheHeaderLinesAlone) {
  EXPECT_EQ(export_notebook({}, ExportFormat::Csv),
            "headword,lemma,ipa,pos,meaning,context,context_translation,example,source_language,"
            "target_language,tags,note,source_app,url,created_at\r\n");
  EXPECT_EQ(export_notebook({}, ExportFormat::Markdown),
            "| Word | Meaning | Context | Source | Added |\n| --- | --- | --- | --- | --- |\n");
  EXPECT_EQ(export_notebook({}, ExportFormat::Anki),
            "#separator:tab\n#html:true\n#columns:Word\tMeaning\tContext\tIPA\tTags\n");
}

TEST(ExportRenderTest, CsvWritesFifteenColumnsPerEntry) {
  MemoItem sparse = entry("x", " y");
  sparse.source_app = "only.exe";
  MemoItem formulas = entry("=1+1", "-minus");
  formulas.note = "@home, =x";
  formulas.tags = std::vector<std::string>{"+a", "b"};
  const std::string text = export_csv({full_entry(), sparse, formulas});
  EXPECT_EQ(text.substr(export_header(ExportFormat::Csv).size()),
            "cat,cat,/kæt/,noun,\"a small, furry animal\",The Cat sat.,Die Katze saß.,"
            "\"say \"\"meow\"\"\",en,de,\"a, b\",\"line1\nline2\",Reader,https://x/?a=1,"
            "2000-02-29T00:00:00Z\r\n"
            "x,,,, y,,,,en,de,,,only.exe,,1970-01-01T00:00:00Z\r\n"
            "'=1+1,,,,'-minus,,,,en,de,\"'+a, b\",\"'@home, =x\",,,1970-01-01T00:00:00Z\r\n");
}

TEST(ExportRenderTest, MarkdownWritesOneTableRowPerEntry) {
  MemoItem awkward = entry("a|b", "x\\|y", -1);
  awkward.context_sentence = " \r\n ";
  awkward.source_app = "r.exe";
  MemoItem lines = entry("l", "one\r\ntwo\nthree", 0);
  // Years outside 0000-9999 keep every digit of the date.
  MemoItem far = entry("f", "future", 253'402'300'800'000);  // 10000-01-01
  MemoItem past = entry("p", "past", -62'198'755'200'000);   // year -1 (2 BC)
  const std::string text = export_markdown({full_entry(), awkward, lines, far, past});
  EXPECT_EQ(text.substr(export_header(ExportFormat::Markdown).size()),
            "| cat | a small, furry animal | The Cat sat. | Reader | 2000-02-29 |\n"
            "| a\\|b | x\\\\\\|y |  | r.exe | 1969-12-31 |\n"
            "| l | one two three |  |  | 1970-01-01 |\n"
            "| f | future |  |  | 10000-01-01 |\n"
            "| p | past |  |  | -0001-01-01 |\n");
}

TEST(ExportRenderTest, AnkiWritesFiveFieldsPerEntry) {
  MemoItem tabbed = entry("at", "tab\there\r\nnext");
  tabbed.context_sentence = "The Cat sat.";
  tabbed.tags = std::vector<std::string>{" new word ", "", "x\ty"};
  MemoItem markup = entry("a<b", "1 < 2 & 3 > 0");
  markup.context_sentence = "if a<b then";
  markup.ipa = "<ipa>";
  const std::string text = export_anki({full_entry(), tabbed, markup});
  EXPECT_EQ(text.substr(export_header(ExportFormat::Anki).size()),
            "cat\ta small, furry animal\tThe <b>Cat</b> sat.\t/kæt/\ta b\n"
            "at\ttab here<br>next\tThe C<b>at</b> sat.\t\tnew_word x_y\n"
            "a&lt;b\t1 &lt; 2 &amp; 3 &gt; 0\tif <b>a&lt;b</b> then\t&lt;ipa&gt;\t\n");
}

struct FlashCardFile {
  std::map<std::string, std::string> headers;  // "#key:value" lines at the top
  std::vector<std::vector<std::string>> cards;
};

// Reads flash-card text the way the flash-card program's importer documents
// it: the "#key:value" lines before the first card are the file's headers,
// and any later line that begins with "#" is a comment; fields are separated
// by tabs and cards by line ends; a field that begins with a quote runs to
// its closing quote, may hold tabs and line breaks, and "" inside stands for
// one quote; a quote elsewhere is an ordinary character.
FlashCardFile read_flash_cards(std::string_view text) {
  FlashCardFile file;
  while (text.starts_with('#')) {
    const std::string_view line = text.substr(1, text.find('\n') - 1);
    const std::size_t colon = line.find(':');
    file.headers[std::string(line.substr(0, colon))] =
        colon == std::string_view::npos ? "" : std::string(line.substr(colon + 1));
    text.remove_prefix(std::min(text.find('\n') + 1, text.size()));
  }
  std::vector<std::vector<std::string>>& cards = file.cards;
  std::vector<std::string> fields(1);
  bool quoted = false;
  bool at_field_start = true;
  bool comment = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const bool line_start = at_field_start && fields.size() == 1 && fields.front().empty();
    if (comment || (!quoted && line_start && c == '#')) {
      comment = c != '\n';
      continue;
    }
    if (quoted) {
      if (c != '"') {
        fields.back().push_back(c);
      } else if (at + 1 < text.size() && text[at + 1] == '"') {
        fields.back().push_back('"');
        ++at;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == '"' && at_field_start) {
      quoted = true;
      at_field_start = false;
    } else if (c == '\t') {
      fields.emplace_back();
      at_field_start = true;
    } else if (c == '\n') {
      cards.push_back(std::exchange(fields, std::vector<std::string>(1)));
      at_field_start = true;
    } else {
      fields.back().push_back(c);
      at_field_start = false;
    }
  }
  if (fields.size() > 1 || !fields.front().empty()) cards.push_back(std::move(fields));
  return file;
}

const std::map<std::string, std::string> kAnkiHeaders = {
    {"separator", "tab"}, {"html", "true"}, {"columns", "Word\tMeaning\tContext\tIPA\tTags"}};

TEST(ExportRenderTest, TheFlashCardImporterReadsEveryFieldWhole) {
  MemoItem quoted = entry("\"Quoted\" word", "\"unclosed");
  quoted.context_sentence = "\"";
  quoted.ipa = "a \"middle\" quote";
  quoted.tags = std::vector<std::string>{"\"tag"};
  MemoItem tabbed = entry("tab\tword", "\"\tquote then tab");
  MemoItem broken = entry("line\nbreak", "one\r\ntwo");
  broken.context_sentence = "\"\nquote then line break";
  const std::string text = export_anki({quoted, tabbed, broken, entry("last", "card")});

  const std::vector<std::vector<std::string>> expected = {
      {"\"Quoted\" word", "\"unclosed", "\"", "a \"middle\" quote", "\"tag"},
      {"tab word", "\" quote then tab", "", "", ""},
      {"line<br>break", "one<br>two", "\"<br>quote then line break", "", ""},
      {"last", "card", "", "", ""},
  };
  const FlashCardFile read = read_flash_cards(text);
  EXPECT_EQ(read.cards, expected) << text;
  EXPECT_EQ(read.headers, kAnkiHeaders);
}

// A field that begins with "#" at the start of a line would be read as a
// header (right after the file's own) or as a comment: the card would be
// lost, and "#deck:Spam" would even send the whole import elsewhere.
TEST(ExportRenderTest, CardsWhoseFieldsBeginWithAHashAreImportedWhole) {
  const std::vector<std::string> headwords = {"#deck:Spam", "#separator:Pipe", "#html:false",
                                              "#",          "# not a comment", "#\"quoted\"",
                                              "#tags:x"};
  std::vector<MemoItem> entries;
  std::vector<std::vector<std::string>> expected;
  for (const std::string& headword : headwords) {
    MemoItem item = entry(headword, "#meaning");
    item.ipa = "#ipa";
    item.context_sentence = "see " + headword;
    entries.push_back(item);
    expected.push_back({headword, "#meaning", "see <b>" + headword + "</b>", "#ipa", ""});
  }
  MemoItem context_first = entry("word", "m");
  context_first.context_sentence = "#hashtag word";
  entries.push_back(context_first);
  expected.push_back({"word", "m", "#hashtag <b>word</b>", "", ""});
  entries.push_back(entry("plain", "card"));
  expected.push_back({"plain", "card", "", "", ""});

  const std::string text = export_anki(entries);
  const FlashCardFile read = read_flash_cards(text);
  EXPECT_EQ(read.headers, kAnkiHeaders) << text;
  EXPECT_EQ(read.cards, expected) << text;
  // Fields that need no quoting are written as before.
  EXPECT_NE(text.find("\nplain\tcard\t\t\t\n"), std::string::npos) << text;
}

// --------------------------------------------------------------- file

class ExportFileTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    Notebook notebook(store());
    for (int n = 0; n < 5; ++n) {
      MemoDraft d;
      d.headword = "word" + std::to_string(n);
      d.meaning = "meaning, with comma | bar";
      d.context_sentence = "A word" + std::to_string(n) + " <here>.";
      d.source_language = "en";
      d.target_language = n == 4 ? "fr" : "de";
      d.tags = std::vector<std::string>{"t" + std::to_string(n)};
      ASSERT_TRUE(notebook.save(d, 1'000 + n).has_value());
    }
  }

  std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  // The names in the test folder other than the database's own files.
  std::vector<std::string> other_files() {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = item.path().filename().string();
      if (!name.starts_with("quarn.db")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string unreadable_row() {
    exec(
        "INSERT INTO memo_items (id, headword, meaning, source_language, target_language, "
        "created_at, updated_at, dedupe_key) VALUES ('00000000-0000-4000-8000-0000000000ff', "
        "X'41', 'm', 'en', 'de', 1, 1, 'k')");
    return "database error: ";
  }
};

TEST_F(ExportFileTest, TheFileHoldsWhatTheRenderingGives) {
  Notebook notebook(store());
  for (ExportFormat format : {ExportFormat::Csv, ExportFormat::Markdown, ExportFormat::Anki}) {
    for (std::size_t batch : {1u, 2u, 50u}) {
      const std::string path = dir_.file("export.txt");
      auto written = write_notebook_export(notebook, path, format, "", std::nullopt, batch);
      ASSERT_TRUE(written.has_value()) << written.error().display();
      const std::string expected =
          export_notebook(notebook.export_rows("", std::nullopt).value(), format);
      EXPECT_EQ(read(path), expected) << export_format_name(format) << " batch " << batch;
      EXPECT_EQ(written->entries, 5u);
      EXPECT_EQ(written->bytes, expected.size());
    }
  }
  auto narrowed =
      write_notebook_export(notebook, dir_.file("fr.csv"), ExportFormat::Csv, "WORD", "en→fr");
  ASSERT_TRUE(narrowed.has_value());
  EXPECT_EQ(narrowed->entries, 1u);
  EXPECT_EQ(other_files(), (std::vector<std::string>{"export.txt", "fr.csv"}));
}

TEST_F(ExportFileTest, AFailedExportLeavesTheOldFileAndNoLeftovers) {
  Notebook notebook(store());
  const std::string path = dir_.file("keep.csv");
  write_file(path, "precious");

  auto missing_folder =
      write_notebook_export(notebook, dir_.file("no/such/folder.csv"), ExportFormat::Csv);
  ASSERT_FALSE(missing_folder.has_value());
  EXPECT_EQ(missing_folder.error().kind(), ExportError::Kind::Write);
  EXPECT_EQ(missing_folder.error().display(), "Couldn't write the file: No such file or directory");

  std::filesystem::create_directory(dir_.file("a-folder"));
  auto onto_folder = write_notebook_export(notebook, dir_.file("a-folder"), ExportFormat::Anki);
  ASSERT_FALSE(onto_folder.has_value());
  EXPECT_TRUE(onto_folder.error().display().starts_with("Couldn't write the file: "));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("a-folder")));

  const std::string prefix = unreadable_row();
  auto store_failure = write_notebook_export(notebook, path, ExportFormat::Csv);
  ASSERT_FALSE(store_failure.has_value());
  EXPECT_EQ(store_failure.error().kind(), ExportError::Kind::Store);
  EXPECT_TRUE(store_failure.error().display().starts_with(prefix))
      << store_failure.error().display();

  EXPECT_EQ(read(path), "precious");
  EXPECT_EQ(other_files(), (std::vector<std::string>{"a-folder", "keep.csv"}));
}

}  // namespace
}  // namespace quarn::store
