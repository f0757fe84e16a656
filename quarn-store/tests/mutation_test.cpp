// Properties of the fold and the export's cell writers on seeded mutations
// of valid samples: no value fails a statement, and no cell breaks its table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/base/testing/mutate.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/store/export.hpp"
#include "sqlite.hpp"

namespace quarn::store {
namespace {

using quarn::testing::for_each_mutation;

const std::vector<std::string> kTexts = {"Äpfel und Birnen", "a|b\\c\r\nd\te \"q\", x",
                                         "KELVIN \xE2\x84\xAA \xC4\xB0stanbul", "nul\xC3"};

TEST(Mutations, TheFoldReadsEveryValueAsValidText) {
  auto connection = sqlite::Connection::open(":memory:");
  ASSERT_TRUE(connection.has_value());
  ASSERT_TRUE(connection->register_fold_function());
  auto statement = connection->prepare("SELECT quarn_fold(?1), quarn_fold(?1) LIKE '%a%'");
  ASSERT_TRUE(statement.has_value());
  for_each_mutation(kTexts, 2000, 73, [&](std::string_view text) {
    statement->reset();
    EXPECT_TRUE(statement->bind(1, std::string(text)));
    auto row = statement->step();
    EXPECT_TRUE(row.has_value() && *row) << text;
    if (row && *row) {
      auto folded = statement->text(0);
      EXPECT_TRUE(folded && text::is_valid_utf8(*folded)) << text;
      EXPECT_TRUE(folded && folded->find('\0') == std::string::npos) << text;
    }
    return !::testing::Test::HasFailure();
  });
}

TEST(Mutations, ExportCellsKeepTheirTableWhole) {
  for_each_mutation(kTexts, 2000, 79, [](std::string_view text) {
    const std::string cell = markdown_cell(text);
    EXPECT_EQ(cell.find_first_of("\r\n"), std::string::npos) << text;
    for (std::size_t at = cell.find('|'); at != std::string::npos; at = cell.find('|', at + 1)) {
      std::size_t backslashes = 0;
      while (backslashes < at && cell[at - 1 - backslashes] == '\\') ++backslashes;
      EXPECT_EQ(backslashes % 2, 1u) << text;
    }
    const std::string csv = csv_field(text);
    if (csv.find_first_of(",\r\n") != std::string::npos) {
      EXPECT_TRUE(csv.starts_with('"')) << text;
    }
    const std::string anki = anki_context_text(text, text.substr(0, text.size() / 3));
    EXPECT_EQ(anki.find_first_of("\t\r\n"), std::string::npos) << text;
    return !::testing::Test::HasFailure();
  });
}

}  // namespace
}  // namespace quarn::store
