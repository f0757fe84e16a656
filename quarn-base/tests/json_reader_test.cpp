/*
 * Checks the JSON parser and the typed readers on top of it. Text becomes a tree of values that
 * remember their line and column; readers then copy values into C++ variables, enums and records,
 * and their errors use those places. Values converted from nlohmann have no place, so the same
 * errors appear without one. Most tests compare whole messages, so wording and position are both
 * part of what is fixed here.
 */
#include "quarn/base/json_reader.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarn::json {
namespace {

// A text that parses gives "(parsed)", which matches no expected message, so a missing error shows
// up as a plain mismatch.
std::string parse_error(std::string_view text) {
  auto value = parse(text);
  return value ? std::string("(parsed)") : value.error().display();
}

struct SyntaxCase {
  std::string text;
  std::string error;
};

// Lines count from 1, and the column is the number of characters read on the line, up to and
// including the offending one. At the end of the input it is the last character read, so an empty
// text gives column 0. A leading byte order mark is not skipped but refused as the first
// character.
TEST(JsonParse, SyntaxFaultsCarryTheirMessageAndPlace) {
  const std::vector<SyntaxCase> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"1234x", "trailing characters at line 1 column 5"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"\"é\" x", "trailing characters at line 1 column 5"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\", "EOF while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"-", "invalid number at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e3", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_error(c.text), c.error) << "input: " << c.text;
  }
}

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonParse, NestingIsLimitedTo128) {
  EXPECT_TRUE(parse(nested(kMaxDepth)).has_value());
  // The limit counts open brackets, so the error comes at the 129th opening one, before any
  // closing bracket is read.
  EXPECT_EQ(parse_error(nested(kMaxDepth + 1)), "recursion limit exceeded at line 1 column 129");
  std::string objects;
  for (std::size_t i = 0; i < kMaxDepth; ++i) objects += "{\"a\":";
  EXPECT_TRUE(parse(objects + "1" + std::string(kMaxDepth, '}')).has_value());
  // A number inside 128 objects is no further level, but an empty object in its place is the
  // 129th.
  EXPECT_FALSE(parse(objects + "{}" + std::string(kMaxDepth, '}')).has_value());
}

TEST(JsonParse, WhiteSpaceAroundTheValueIsAccepted) {
  auto value = parse(" \t\r\n{\"a\" : [ 1 , true ] }\r\n ");
  ASSERT_TRUE(value.has_value()) << value.error().display();
  ASSERT_TRUE(value->is_object());
  const Value* a = value->find("a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->as_array().size(), 2u);
  EXPECT_EQ(a->as_array()[0].as_i64(), 1);
  EXPECT_TRUE(a->as_array()[1].as_bool());
  // Other Unicode white space is not JSON white space.
  EXPECT_EQ(parse_error("\xC2\xA0"
                        "1"),
            "expected value at line 1 column 1");
  // A form feed is white space to C's isspace but not to JSON.
  EXPECT_EQ(parse_error("1\f"), "trailing characters at line 1 column 2");
}

TEST(JsonParse, NumbersKeepIntegersApartFromReals) {
  struct NumberCase {
    std::string text;
    Kind kind;
    std::optional<std::int64_t> i64;
    std::optional<std::uint64_t> u64;
  };
  // An integer stays one while it fits a signed or an unsigned 64-bit type. One step beyond either
  // end it becomes a real, as does anything with a fraction or an exponent. "-0" is a real too,
  // because an integer could not keep its sign.
  const std::vector<NumberCase> cases = {
      {"0", Kind::Integer, 0, 0},
      {"-9223372036854775808", Kind::Integer, std::numeric_limits<std::int64_t>::min(), {}},
      {"9223372036854775807", Kind::Integer, std::numeric_limits<std::int64_t>::max(),
       9223372036854775807u},
      {"9223372036854775808", Kind::Integer, {}, 9223372036854775808u},
      {"18446744073709551615", Kind::Integer, {}, std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", Kind::Real, {}, {}},
      {"-9223372036854775809", Kind::Real, {}, {}},
      {"-0", Kind::Real, {}, {}},
      {"5.0", Kind::Real, {}, {}},
      {"1e3", Kind::Real, {}, {}},
  };
  for (const auto& c : cases) {
    auto value = parse(c.text);
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(value->kind(), c.kind) << c.text;
    // The accessors give nothing when the value does not fit: 9223372036854775808 is one too large
    // for the signed type but has an unsigned value.
    EXPECT_EQ(value->as_i64(), c.i64) << c.text;
    EXPECT_EQ(value->as_u64(), c.u64) << c.text;
  }
  EXPECT_EQ(parse("18446744073709551616")->as_real(), 18446744073709551616.0);
  EXPECT_TRUE(std::signbit(parse("-0")->as_real()));
  // This is 2^53 + 1, halfway between two doubles, and it rounds to the even one below.
  EXPECT_EQ(parse("9007199254740993.0")->as_real(), 9007199254740992.0);
  EXPECT_EQ(parse("0.1")->as_real(), 0.1);
  // Too small a number becomes zero and keeps its sign, whereas too large a number is an error.
  EXPECT_EQ(parse("1e-400")->as_real(), 0.0);
  EXPECT_TRUE(std::signbit(parse("-1e-400")->as_real()));
  EXPECT_EQ(parse("2.2250738585072014e-308")->as_real(), std::numeric_limits<double>::min());
  EXPECT_EQ(parse("4e-320")->as_real(), 4e-320);  // a subnormal is no zero

  // Long mantissas weighed against huge exponents: the value decides.
  const std::string zeros(150'000, '0');
  // The mantissa is 10^150000, so the exponent brings it to 10^-1. Judging by the exponent alone
  // would give zero here.
  EXPECT_EQ(parse("1" + zeros + "e-150001")->as_real(), 0.1);
  EXPECT_EQ(parse("1" + zeros + "e-250000")->as_real(), 0.0);
  // The digits stand for 10^-150001, and the exponent lifts that to 10^149999, far too large for a
  // double. With e150000 the next line ends at 0.1.
  EXPECT_EQ(parse("0." + zeros + "1e300000").error().message(), "number out of range");
  EXPECT_EQ(parse("0." + zeros + "1e150000")->as_real(), 0.1);
  EXPECT_EQ(parse("1" + zeros + "e-100000").error().message(), "number out of range");
  // This exponent does not fit a 64-bit integer, so reading it must not wrap around. In the next
  // line the zero mantissa decides, whatever the exponent.
  EXPECT_EQ(parse("1e-99999999999999999999999")->as_real(), 0.0);
  EXPECT_EQ(parse("0.0e99999999999999999999999")->as_real(), 0.0);
}

TEST(JsonParse, StringsDecodeEscapesAndKeepUtf8) {
  struct StringCase {
    std::string text;
    std::string decoded;
  };
  // The escapes give one, two and three UTF-8 bytes. A surrogate pair gives one character of four
  // bytes: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An escaped NUL stays in the string as a byte.
  const std::vector<StringCase> cases = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9\u4E2D")", "A\xC3\xA9\xE4\xB8\xAD"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"\xF0\x9F\x98\x80 \xEF\xBF\xBD\"", "\xF0\x9F\x98\x80 \xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    auto value = parse(c.text);
    ASSERT_TRUE(value.has_value()) << c.text << ": " << value.error().display();
    EXPECT_EQ(value->as_string(), c.decoded) << c.text;
  }
}

TEST(JsonParse, ColumnsCountCharactersNotBytes) {
  // The two characters take three bytes each but one column each, so x stands at column 7; counted
  // in bytes it would be 11.
  EXPECT_EQ(parse_error("[\"\xE4\xB8\xAD\xE6\x96\x87\" x]"),
            "expected `,` or `]` at line 1 column 7");
}

TEST(JsonParse, ObjectsKeepEveryMemberInOrderWithItsPlace) {
  auto value = parse("{\"b\":1,\n\"a\":2,\"b\":3}");
  ASSERT_TRUE(value.has_value());
  const auto& members = value->as_object();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key, "b");
  EXPECT_EQ(members[1].key, "a");
  EXPECT_EQ(members[2].key, "b");
  EXPECT_EQ(members[1].key_end, (Position{2, 3}));
  EXPECT_EQ(members[1].value.end(), (Position{2, 5}));
  // With a repeated key, find gives the first member, while the list above still holds both.
  EXPECT_EQ(value->find("b")->as_i64(), 1);
  EXPECT_EQ(value->start(), (Position{1, 1}));
  EXPECT_EQ(value->end(), (Position{2, 12}));
}

TEST(JsonParse, ConvertsToAndFromInMemoryValues) {
  auto json = parse_to_nlohmann(R"({"z":[1,-2,18446744073709551615,1.5,null,true],"a":"x"})");
  ASSERT_TRUE(json.has_value());
  // The nlohmann object sorts its keys, so "a" comes out first although "z" was read first.
  EXPECT_EQ(json->dump(), R"({"a":"x","z":[1,-2,18446744073709551615,1.5,null,true]})");
  const Value back = from_nlohmann(*json);
  EXPECT_FALSE(back.start().has_value());
  EXPECT_EQ(back.as_object()[0].key, "a");
  EXPECT_EQ(back.find("z")->as_array()[2].as_u64(), std::numeric_limits<std::uint64_t>::max());
  // Here the last duplicate wins, unlike find on the parsed value, which gives the first.
  EXPECT_EQ(parse_to_nlohmann(R"({"k":1,"k":2})")->at("k"), 2);
  EXPECT_EQ(Value(5).as_i64(), 5);
  EXPECT_EQ(Value(std::numeric_limits<std::uint64_t>::max()).as_u64(),
            std::numeric_limits<std::uint64_t>::max());
  // A small unsigned value can be read as signed as well, since access depends on the range and
  // not on the type it was made from.
  EXPECT_EQ(Value(std::uint64_t{7}).as_i64(), 7);
}

TEST(JsonDescribe, NamesValuesAsMessagesDo) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"-7", "integer `-7`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.5", "floating point `1.5`"},
      {"5.0", "floating point `5.0`"},
      {"-0", "floating point `-0.0`"},
      {R"("a\"b\\c\n")", R"(string "a\"b\\c\n")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  // Reals keep a fraction in the text, as in `5.0`, so that they cannot be mistaken for integers.
  // Strings are quoted and escaped again, and lists and maps are named without their contents.
  for (const auto& [text, description] : cases) {
    EXPECT_EQ(describe(*parse(text)), description) << text;
  }
}

std::string read_error(const JsonResult<void>& result) {
  return result ? std::string("(read)") : result.error().display();
}

template <typename T>
std::string typed_error(std::string_view text) {
  // The text must be valid JSON, because the parse result is used unchecked; errors returned here
  // come from the typed read.
  T out{};
  return read_error(read_into(*parse(text), out));
}

// A wrong JSON type is an "invalid type", while an integer outside the target's range is an
// "invalid value". The place is the last character of a scalar but the opening bracket of a list
// or map: "x" in quotes fails at column 3, [1] at column 1.
TEST(JsonTypedReads, WrongTypesAndRangesFailAtTheValue) {
  EXPECT_EQ(typed_error<bool>(R"("x")"),
            R"(invalid type: string "x", expected a boolean at line 1 column 3)");
  EXPECT_EQ(typed_error<std::string>("null"),
            "invalid type: null, expected a string at line 1 column 4");
  EXPECT_EQ(typed_error<std::string>("[1]"),
            "invalid type: sequence, expected a string at line 1 column 1");
  EXPECT_EQ(typed_error<std::uint32_t>("-1"),
            "invalid value: integer `-1`, expected u32 at line 1 column 2");
  EXPECT_EQ(typed_error<std::uint32_t>("4294967296"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
  EXPECT_EQ(typed_error<std::uint32_t>("4294967295"), "(read)");
  EXPECT_EQ(typed_error<std::uint32_t>("1.5"),
            "invalid type: floating point `1.5`, expected u32 at line 1 column 3");
  EXPECT_EQ(typed_error<std::uint32_t>("1e3"),
            "invalid type: floating point `1000.0`, expected u32 at line 1 column 3");
  EXPECT_EQ(typed_error<std::uint32_t>("\"7\""),
            R"(invalid type: string "7", expected u32 at line 1 column 3)");
  EXPECT_EQ(typed_error<std::int64_t>("9223372036854775808"),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
  EXPECT_EQ(typed_error<std::int64_t>("1.5"),
            "invalid type: floating point `1.5`, expected i64 at line 1 column 3");
  EXPECT_EQ(typed_error<std::int64_t>("-9223372036854775808"), "(read)");
  // An integer is accepted where a real is wanted, but not the reverse, not even 1e3, whose value
  // is whole.
  EXPECT_EQ(typed_error<double>("3"), "(read)");
  EXPECT_EQ(typed_error<std::vector<std::string>>("{}"),
            "invalid type: map, expected a sequence at line 1 column 1");
  // The error is placed at the element that failed, not at the list.
  EXPECT_EQ(typed_error<std::vector<std::string>>("[\"a\", 2]"),
            "invalid type: integer `2`, expected a string at line 1 column 7");
}

TEST(JsonTypedReads, InMemoryValuesFailWithoutAPlace) {
  std::string out;
  EXPECT_EQ(read_error(read_into(from_nlohmann(nlohmann::json(3)), out)),
            "invalid type: integer `3`, expected a string");
}

TEST(JsonTypedReads, OptionalsTakeNullAsNone) {
  // Starts with a value to show that null clears it instead of leaving the old one.
  std::optional<std::string> text = "old";
  ASSERT_TRUE(read_into(*parse("null"), text));
  EXPECT_FALSE(text.has_value());
  ASSERT_TRUE(read_into(*parse("\"\""), text));
  EXPECT_EQ(text, "");
  std::optional<std::vector<std::string>> tags;
  // Only the list is optional, not its elements, so a null inside it is still a wrong type.
  EXPECT_EQ(read_error(read_into(*parse("[null]"), tags)),
            "invalid type: null, expected a string at line 1 column 5");
}

// The order matters: a word is matched by its position in the list given to variant, so "dark", at
// index 2, becomes the enumerator with value 2.
enum class Appearance { System, Light, Dark };

std::string variant_error(std::string_view text) {
  Appearance out = Appearance::System;
  return read_error(variant(out, {"system", "light", "dark"})(*parse(text)));
}

TEST(JsonVariants, WordsOrSingleKeyMaps) {
  Appearance out = Appearance::System;
  ASSERT_TRUE(variant(out, {"system", "light", "dark"})(*parse("\"dark\"")));
  EXPECT_EQ(out, Appearance::Dark);
  // The map form carries the word as its single key, and since these variants have no data, the
  // value must be null.
  ASSERT_TRUE(variant(out, {"system", "light", "dark"})(*parse("{\"light\":null}")));
  EXPECT_EQ(out, Appearance::Light);

  // Words are compared by exact case, and the message lists all the accepted ones.
  EXPECT_EQ(variant_error("\"Dark\""),
            "unknown variant `Dark`, expected one of `system`, `light`, `dark` at line 1 column 6");
  EXPECT_EQ(variant_error("3"),
            "invalid type: integer `3`, expected string or map at line 1 column 1");
  EXPECT_EQ(variant_error("{}"),
            "invalid value: map, expected map with a single key at line 1 column 1");
  EXPECT_EQ(variant_error("{\"dark\":null,\"light\":null}"),
            "invalid value: map, expected map with a single key at line 1 column 1");
  // The key is a known word, so the fault lies in its value and is placed there, at column 9.
  EXPECT_EQ(variant_error("{\"dark\":1}"),
            "invalid type: integer `1`, expected unit at line 1 column 9");

  static constexpr std::array<std::string_view, 3> kWords = {"system", "light", "dark"};
  ASSERT_TRUE(variant(out, kWords)(*parse("\"system\"")));
  EXPECT_EQ(out, Appearance::System);

  enum class TapMode { Single, Double } mode{};
  // With two words the message says "a or b"; the "one of" form above is for three.
  EXPECT_EQ(read_error(variant(mode, {"single", "double"})(*parse("\"Double\""))),
            "unknown variant `Double`, expected `single` or `double` at line 1 column 8");
}

struct Plan {
  std::string id;
  std::string name;
  std::optional<std::string> note;
};

// The order of the fields here is also the order of the elements in the array form, so a
// reordering would change what an array means.
JsonResult<void> read_plan(const Value& value, Plan& plan) {
  return RecordReader("QuarnPlan")
      .required("id", plan.id)
      .required("name", plan.name)
      .optional("note", plan.note)
      .read(value);
}

// Gives the parser's error if the text itself is broken, otherwise the outcome of the record read.
std::string plan_error(std::string_view text) {
  auto value = parse(text);
  if (!value) return value.error().display();
  Plan plan;
  return read_error(read_plan(*value, plan));
}

TEST(JsonRecords, ReadsTheObjectFormSkippingUnknownKeys) {
  Plan plan;
  // The unknown key x comes twice without being a duplicate fault, and the id nested inside it
  // must not be taken for the record's own. The escaped key decodes to "id" before it is matched.
  auto value =
      parse(R"({"x":{"deep":[1,{"id":0}]},"name":"Pro","x":2,"i\u0064":"p1","note":null})");
  ASSERT_TRUE(value.has_value());
  ASSERT_TRUE(read_plan(*value, plan));
  EXPECT_EQ(plan.id, "p1");
  EXPECT_EQ(plan.name, "Pro");
  EXPECT_FALSE(plan.note.has_value());
}

TEST(JsonRecords, ObjectFaults) {
  // A missing field is reported at the closing brace, since only there is it known to be absent,
  // and the first in the declared order is named. A duplicate is reported at the end of the second
  // key, even if the first value was null. Names are matched by exact case, so "ID" is merely an
  // unknown key.
  const std::vector<SyntaxCase> cases = {
      {"{}", "missing field `id` at line 1 column 2"},
      {R"({"id":"a"})", "missing field `name` at line 1 column 10"},
      {R"({"ID":"a","name":"n"})", "missing field `id` at line 1 column 21"},
      {R"({"id":"a","id":"a","name":"n"})", "duplicate field `id` at line 1 column 14"},
      {R"({"note":null,"id":"a","note":"x"})", "duplicate field `note` at line 1 column 28"},
      {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
      // Faults are met in document order: the bad name before the missing id.
      {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {"null", "invalid type: null, expected struct QuarnPlan at line 1 column 4"},
      {"\"p\"", "invalid type: string \"p\", expected struct QuarnPlan at line 1 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_error(c.text), c.error) << c.text;
}

TEST(JsonRecords, ArrayForm) {
  Plan plan;
  ASSERT_TRUE(read_plan(*parse(R"(["p1","Pro",null])"), plan));
  EXPECT_EQ(plan.id, "p1");
  EXPECT_EQ(plan.name, "Pro");
  // All three elements must be there, the optional note included, so null has to be written for
  // none. Too short an array fails at its closing bracket, a surplus element where it begins, and
  // a wrong type as soon as it is met.
  const std::vector<SyntaxCase> cases = {
      {R"(["p1"])",
       "invalid length 1, expected struct QuarnPlan with 3 elements at line 1 column 6"},
      {"[]", "invalid length 0, expected struct QuarnPlan with 3 elements at line 1 column 2"},
      {R"(["p1","Pro",null,"x"])", "trailing characters at line 1 column 18"},
      {R"(["p1",2,null])", "invalid type: integer `2`, expected a string at line 1 column 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_error(c.text), c.error) << c.text;
}

// The initial values serve as the defaults: a field that is not in the input keeps what the
// variable held.
struct Gestures {
  bool hover = true;
  std::string chord = "Ctrl+Alt+G";
};

JsonResult<void> read_gestures(const Value& value, Gestures& out) {
  return RecordReader("GestureSettings")
      .defaulted("hoverEnabled", out.hover)
      .defaulted("selectionHotkey", out.chord)
      .read(value);
}

TEST(JsonRecords, DefaultedFieldsMayBeMissingFromBothForms) {
  Gestures gestures;
  // One element fills the first field, and the array may end early because the remaining field has
  // a default.
  ASSERT_TRUE(read_gestures(from_nlohmann(nlohmann::json::array({false})), gestures));
  EXPECT_FALSE(gestures.hover);
  EXPECT_EQ(gestures.chord, "Ctrl+Alt+G");
  ASSERT_TRUE(read_gestures(from_nlohmann(nlohmann::json::object()), gestures));
  // A surplus element is still refused, here by the length of the array, as a value in memory has
  // no place to point at.
  EXPECT_EQ(
      read_error(read_gestures(from_nlohmann(nlohmann::json::array({true, "x", 1})), gestures)),
      "invalid length 3, expected fewer elements in array");
  // Null is a value that is present, so the default does not cover it and the type check fails.
  EXPECT_EQ(read_error(read_gestures(from_nlohmann({{"hoverEnabled", nullptr}}), gestures)),
            "invalid type: null, expected a boolean");
}

TEST(JsonRecords, NestedRecordsThroughCallables) {
  std::vector<Plan> plans;
  // The two plans use the array and the object form side by side; the second lacks its name.
  auto value = parse(R"({"plans":[["a","A",null],{"id":"b"}]})");
  auto read = RecordReader("Answer")
                  .required("plans",
                            [&](const Value& list) -> JsonResult<void> {
                              // A callable gets the raw value and has to check its type itself, as
                              // as_array is meant for lists.
                              if (!list.is_array()) return fail(invalid_type(list, "a sequence"));
                              for (const Value& element : list.as_array()) {
                                Plan plan;
                                // The first failing element ends the read, and its error passes
                                // through the outer record unchanged, so column 35 is the closing
                                // brace of the inner object.
                                if (auto ok = read_plan(element, plan); !ok) return ok;
                                plans.push_back(plan);
                              }
                              return {};
                            })
                  .read(*value);
  EXPECT_EQ(read_error(read), "missing field `name` at line 1 column 35");
  // The first plan was stored before the second failed: a failed read does not undo what was
  // already written.
  EXPECT_EQ(plans.size(), 1u);
}

}  // namespace
}  // namespace quarn::json
