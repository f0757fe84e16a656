#include "quarn/base/json.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/base/json_reader.hpp"

namespace quarn::json {
namespace {

TEST(JsonReals, ShortestRoundTripFormKeepingAFraction) {
  const std::vector<std::pair<double, std::string>> cases = {
      {380.0, "380.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1e300, "1e300"},
      {-1.25e300, "-1.25e300"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {9007199254740993.0, "9007199254740992.0"},  // 2^53 + 1 is not a double
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(real_text(value), text);
    if (std::isfinite(value)) {
      // Every form reads back as the same double, sign of zero included.
      auto back = parse(text);
      ASSERT_TRUE(back.has_value()) << text;
      EXPECT_EQ(*back->as_number(), value) << text;
      EXPECT_EQ(std::signbit(*back->as_number()), std::signbit(value)) << text;
    }
  }
}

TEST(JsonIntegers, SixtyFourBitsExact) {
  nlohmann::json values = nlohmann::json::array();
  values.push_back(std::numeric_limits<std::int64_t>::min());
  values.push_back(std::numeric_limits<std::int64_t>::max());
  values.push_back(std::numeric_limits<std::uint64_t>::max());
  values.push_back((std::int64_t{1} << 53) + 1);
  values.push_back(-1);
  EXPECT_EQ(write(values),
            "[-9223372036854775808,9223372036854775807,18446744073709551615,9007199254740993,-1]");

  Writer out;
  out.begin_array()
      .value(std::numeric_limits<std::int64_t>::min())
      .value(std::numeric_limits<std::uint64_t>::max())
      .value(std::uint32_t{4294967295u})
      .value(short{-3})
      .end_array();
  EXPECT_EQ(out.text(), "[-9223372036854775808,18446744073709551615,4294967295,-3]");
}

TEST(JsonValues, ObjectKeysInAscendingByteOrderAndCompact) {
  nlohmann::json value;
  value["b"] = 1;
  value["a"] = nlohmann::json::array({true, nullptr, 380.0});
  value["B"] = "x";
  value["\xC3\xA9"] = 2;  // a non-ASCII key sorts after every ASCII key
  value["ab"] = nlohmann::json::object({{"z", 1}, {"y", 2}});
  EXPECT_EQ(
      write(value),
      "{\"B\":\"x\",\"a\":[true,null,380.0],\"ab\":{\"y\":2,\"z\":1},\"b\":1,\"\xC3\xA9\":2}");
  EXPECT_EQ(write(nlohmann::json::object()), "{}");
  EXPECT_EQ(write(nlohmann::json::array()), "[]");
  EXPECT_EQ(write(nlohmann::json(std::nan(""))), "null");
}

TEST(JsonValues, OrderedValuesKeepTheirInsertionOrder) {
  nlohmann::ordered_json value;
  value["text"] = "run";
  value["kind"] = "word";
  value["createdAt"] = -5;
  EXPECT_EQ(write(value), R"({"text":"run","kind":"word","createdAt":-5})");
}

TEST(JsonStrings, EscapingOfStoredAnswers) {
  std::string all_controls;
  for (int c = 0; c < 0x20; ++c) all_controls.push_back(static_cast<char>(c));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "\"plain\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"a/b</script>", "\"a/b</script>\""},
      {"\x7F", "\"\x7F\""},
      {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xE2\x80\xA8",
       "\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xE2\x80\xA8\""},
      {all_controls,
       R"("\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f)"
       R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f")"},
  };
  for (const auto& [text, written] : cases) {
    std::string out;
    append_string(out, text);
    EXPECT_EQ(out, written);
    auto back = parse(out);
    ASSERT_TRUE(back.has_value()) << out;
    EXPECT_EQ(back->as_string(), text);
  }
}

TEST(JsonStrings, InvalidUtf8IsWrittenAsReplacementCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},                                  // cut short at the end
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // an encoded surrogate
      {"\xE4\xB8"
       "x",
       "\"\xEF\xBF\xBD"
       "x\""},                                       // cut short before ASCII
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong solidus
  };
  for (const auto& [text, written] : cases) {
    std::string out;
    append_string(out, text);
    EXPECT_EQ(out, written);
    EXPECT_TRUE(parse(out).has_value()) << out;
  }
}

struct Entry {
  std::string headword;
  std::optional<std::string> ipa;
  std::vector<std::string> tags;
};

TEST(JsonWriter, WritesRecordsInDeclaredOrderWithNullForAbsentValues) {
  const Entry entry{"run", std::nullopt, {"verb", "x\ty"}};
  nlohmann::json extra = {{"z", 1}, {"a", 0.5}};
  Writer out;
  out.begin_object()
      .field("text", "run")
      .field("kind", std::string("word"))
      .field("contextSentence", std::optional<std::string>())
      .key("word")
      .begin_object()
      .field("headword", entry.headword)
      .field("ipa", entry.ipa)
      .field("tags", entry.tags)
      .end_object()
      .key("sentence")
      .null()
      .field("width", 380.0)
      .field("ratio", std::optional<double>(std::nan("")))
      .field("pinned", false)
      .field("createdAt", std::int64_t{-1})
      .field("extra", extra)
      .key("empty")
      .begin_array()
      .end_array()
      .end_object();
  EXPECT_EQ(std::move(out).take(),
            R"({"text":"run","kind":"word","contextSentence":null,)"
            R"("word":{"headword":"run","ipa":null,"tags":["verb","x\ty"]},"sentence":null,)"
            R"("width":380.0,"ratio":null,"pinned":false,"createdAt":-1,)"
            R"("extra":{"a":0.5,"z":1},"empty":[]})");
}

TEST(JsonWriter, ArraysOfObjects) {
  Writer out;
  out.begin_array();
  for (int i = 0; i < 2; ++i)
    out.begin_object().field("term", i).field("meaning", "m").end_object();
  out.value(std::vector<int>{}).end_array();
  EXPECT_EQ(out.text(), R"([{"term":0,"meaning":"m"},{"term":1,"meaning":"m"},[]])");
}

// A record written once with sorted keys reads as the in-memory value of
// the same members writes: every object, nested or in an array, by its keys
// in byte order; arrays and the values themselves as given.
TEST(JsonWriter, SortedKeysListEveryObjectAsAnInMemoryValueWould) {
  nlohmann::json expected;
  Writer out(Writer::KeyOrder::sorted);
  out.begin_object()
      .field("text", "run")
      .field("\xC3\xA9", 2)
      .field("B", std::optional<std::string>())
      .key("word")
      .begin_object()
      .field("tags", std::vector<std::string>{"verb", "noun"})
      .field("ipa", 0.5)
      .end_object()
      .key("terms")
      .begin_array()
      .begin_object()
      .field("term", "a")
      .field("meaning", "m")
      .end_object()
      .begin_object()
      .end_object()
      .end_array()
      .field("ab", std::uint64_t{18446744073709551615u})
      .end_object();
  expected["text"] = "run";
  expected["\xC3\xA9"] = 2;
  expected["B"] = nullptr;
  expected["word"] = {{"tags", {"verb", "noun"}}, {"ipa", 0.5}};
  expected["terms"] = {{{"term", "a"}, {"meaning", "m"}}, nlohmann::json::object()};
  expected["ab"] = std::uint64_t{18446744073709551615u};
  EXPECT_EQ(out.text(), write(expected));
  EXPECT_EQ(out.text(),
            R"({"B":null,"ab":18446744073709551615,"terms":[{"meaning":"m","term":"a"},{}],)"
            R"("text":"run","word":{"ipa":0.5,"tags":["verb","noun"]},")"
            "\xC3\xA9"
            R"(":2})");

  Writer empty(Writer::KeyOrder::sorted);
  empty.begin_array().begin_object().end_object().end_array();
  EXPECT_EQ(empty.text(), "[{}]");
}

}  // namespace
}  // namespace quarn::json
