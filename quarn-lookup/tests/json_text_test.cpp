#include "json_text.hpp"

#include <string>

#include <gtest/gtest.h>

#include "cloud.hpp"
#include "quarn/base/json_reader.hpp"
#include "stream.hpp"

namespace quarn::lookup {
namespace {

using Kind = FlatJsonObject::Kind;

Kind kind_of(const nlohmann::json& value) {
  if (value.is_string()) return Kind::String;
  if (value.is_number()) return Kind::Number;
  return Kind::Literal;
}

std::string sixteen_members() {
  std::string text = "{";
  for (int i = 0; i < 16; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":\"v\"";
  return text + "}";
}

// Every object the scan accepts is the one the full parser reads: the same
// members with the same kinds and the same decoded strings.
TEST(FlatJsonObject, AcceptsOnlyWhatTheFullParserReadsTheSame) {
  const std::string accepted[] = {
      R"({"type":"delta","t":"hi"})",
      "{}",
      " \t{ }\r\n",
      "{ \"a\" :\t\"b\" ,\r\n\"c\" : 1 }",
      R"({"t":"a\"b\\c\/d\b\f\n\r\t\u00e9\u4e2D\u0000z"})",
      "{\"t\":\"中文 é \xF0\x9F\x98\x80\"}",
      R"({"n":0,"m":-12.5,"k":123456789012345678901234567890,"z":-0})",
      R"({"a":true,"b":false,"c":null})",
      R"({"t":"first","t":"second"})",  // the last of repeated keys counts
      R"({"":"empty key"})",
      R"({"t":"[{\"nested\":[1]}]"})",  // brackets inside strings are text
      sixteen_members(),
  };
  for (const std::string& text : accepted) {
    FlatJsonObject flat;
    std::optional<nlohmann::json> full = parse_json_object(text);
    ASSERT_TRUE(flat.scan(text)) << text;
    ASSERT_TRUE(full.has_value()) << text;
    for (const auto& [key, value] : full->items()) {
      const FlatJsonObject::Member* member = flat.find(key);
      ASSERT_NE(member, nullptr) << text << " key " << key;
      EXPECT_EQ(member->kind, kind_of(value)) << text << " key " << key;
      EXPECT_EQ(flat.string_member(key), string_member(*full, key)) << text << " key " << key;
    }
  }
}

// What the scan refuses is left to the full parser, which reads some of it
// (a fallback is needed) and refuses the rest.
TEST(FlatJsonObject, LeavesEverythingElseToTheFullParser) {
  struct Case {
    std::string text;
    bool full_parser_reads_it;
  };
  const Case cases[] = {
      {R"({"t":"x","meta":{"a":1}})", true},
      {R"({"t":"x","list":[1,2]})", true},
      {R"({"\u0074":"escaped key"})", true},
      {R"({"t":"\ud83d\ude00"})", true},  // a surrogate pair
      {R"({"n":1e3})", true},
      {R"({"n":1E-2})", true},
      {sixteen_members().insert(1, "\"extra\":\"v\","), true},
      {"\xEF\xBB\xBF{}", false},  // a byte order mark, which the strict reader refuses too
      {std::string("{}\0", 3), false},
      {std::string("{\"a\":1}\0junk", 12), false},
      {R"([1])", false},
      {R"("text")", false},
      {R"({"a":1} trailing)", false},
      {R"({"a":1,})", false},
      {R"({"a" 1})", false},
      {R"({"a":})", false},
      {R"({"a":"open)", false},
      {"{\"t\":\"tab\tinside\"}", false},
      {R"({"t":"\x"})", false},
      {R"({"t":"\u12"})", false},
      {R"({"t":"\ud800"})", false},  // a lone surrogate
      {R"({"t":"\udc00x"})", false},
      {"{\"t\":\"\xC3(\"}", false},  // invalid UTF-8
      {"{\"t\":\"\xED\xA0\x80\"}", false},
      {R"({"n":01})", false},
      {R"({"n":1.})", false},
      {R"({"n":-})", false},
      {R"({"n":.5})", false},
      {R"({"n":1e400})", false},
      {R"({"b":tru})", false},
      {R"({"b":True})", false},
      {R"({a:1})", false},
      {"{", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(FlatJsonObject().scan(c.text)) << c.text;
    EXPECT_EQ(parse_json_object(c.text).has_value(), c.full_parser_reads_it) << c.text;
    auto strict = json::parse(c.text);
    EXPECT_EQ(strict.has_value() && strict->is_object(), c.full_parser_reads_it) << c.text;
  }
}

std::string describe(const std::optional<CloudEvent>& event) {
  if (!event) return "none";
  return std::visit(
      [](const auto& value) -> std::string {
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, CloudEvent::Meta>) return "meta";
        if constexpr (std::is_same_v<Value, CloudEvent::Delta>) return "delta " + value.text;
        if constexpr (std::is_same_v<Value, CloudEvent::Done>) {
          return "done " + value.conversation_id.value_or("-");
        }
        if constexpr (std::is_same_v<Value, CloudEvent::Error>) {
          return "error " + value.code + " " + value.message;
        }
        if constexpr (std::is_same_v<Value, CloudEvent::Unknown>) return "unknown";
      },
      event->value);
}

// Events read by the scan and events that need the full parser mean the same.
TEST(CloudEventLine, SameMeaningWhicheverReaderReadsIt) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(data: {"type":"delta","t":"hi"})", "delta hi"},
      {R"(data: {"type":"delta","t":"hi","usage":{"tokens":3}})", "delta hi"},
      {R"(data: {"type":"delta","t":"\ud83d\ude00"})", "delta \xF0\x9F\x98\x80"},
      {R"(data: {"type":"delta","t":"a\nb"})", "delta a\nb"},
      {R"(data: {"type":"delta","t":""})", "unknown"},
      {R"(data: {"type":"delta","t":7})", "unknown"},
      {R"(data: {"type":"delta","t":[7]})", "unknown"},
      {R"(data: {"type":"delta","t":"old","t":"new"})", "delta new"},
      {R"(data: {"type":"meta","model":"m","n":1})", "meta"},
      {R"(data: {"type":"done","conversationId":"c1"})", "done c1"},
      {R"(data: {"type":"done","conversationId":""})", "done -"},
      {R"(data: {"type":"done","conversationId":null})", "done -"},
      {R"(data: {"type":"error"})", "error server_error The lookup failed"},
      {R"(data: {"type":"error","code":"rate_limited","message":"slow"})",
       "error rate_limited slow"},
      {R"(data: {"type":"error","code":{"x":1},"message":true})",
       "error server_error The lookup failed"},
      {R"(data: {"type":"other"})", "unknown"},
      {R"(data: {"type":1e2})", "unknown"},
      {R"(data: {"type":"delta","t":"x"} tail)", "none"},
      {R"(data: {"type":"delta","t":"\ud800"})", "none"},
  };
  for (const auto& [line, expected] : cases) {
    EXPECT_EQ(describe(parse_cloud_event(line)), expected) << line;
  }
}

// Field and term lines read by the scan and by the full parser give the same
// values; numbers always take the JSON writer's text.
TEST(AnswerLines, SameValuesWhicheverReaderReadsThem) {
  struct Case {
    std::string line;
    std::vector<FieldValue> expected;
  };
  const Case cases[] = {
      {R"({"field":"pos","value":"noun"})", {{3, "noun"}}},
      {R"({"field":"pos","value":"a\"b"})", {{3, "a\"b"}}},
      {R"({"field":"pos","value":null,"lemma":"x"})", {}},
      {R"({"field":"pos","value":2.50})", {{3, "2.5"}}},
      {R"({"field":"pos","value":{"a":1}})", {}},
      {R"({"field":"Pos","value":"noun"})", {}},
      {R"({"lemma":"run","headword":"ran","pos":true})", {{0, "ran"}, {1, "run"}}},
      {R"({"lemma":"run","headword":1E1})", {{0, "10.0"}, {1, "run"}}},
      {R"({"\u0070os":"noun"})", {{3, "noun"}}},
  };
  for (const Case& c : cases) {
    WordStream stream;
    EXPECT_EQ(feed_word_stream(stream, c.line + "\n"), c.expected) << c.line;
  }

  TranslationStream terms;
  std::vector<TranslationPiece> pieces =
      feed_translation_stream(terms,
                              "<<TERMS>>\n"
                              R"({"term":"bank","meaning":"岸"})"
                              "\n"
                              R"({"term":"bank","meaning":7})"
                              "\n"
                              R"({"term":"a\u00e9","meaning":"","extra":[1]})"
                              "\n"
                              R"({"term":"x"})"
                              "\n");
  std::vector<TranslationPiece> expected = {{core::KeyTerm{"bank", "岸"}},
                                            {core::KeyTerm{"a\xC3\xA9", ""}}};
  EXPECT_EQ(pieces, expected);
}

TEST(EventObject, ReadsFlatAndNestedObjectsAlikeAndOnlyObjects) {
  struct Case {
    std::string text;
    bool read;
    std::optional<std::string> type;
  };
  const Case cases[] = {
      {R"({"type":"delta","t":"x"})", true, "delta"},              // in place
      {R"({"type":"delta","quota":{"left":1}})", true, "delta"},   // nested: full parser
      {R"({"type":"d\u00e9lta","n":1e3})", true, "d\xC3\xA9lta"},  // exponent: full parser
      {R"({"\u0074ype":"escaped key"})", true, "escaped key"},     // escaped key: full parser
      {R"({"type":1})", true, std::nullopt},
      {R"(["type","delta"])", false, std::nullopt},
      {R"({"type":"delta")", false, std::nullopt},
      {R"({"type":"delta"} x)", false, std::nullopt},
  };
  EventObject object;
  for (const Case& c : cases) {
    ASSERT_EQ(object.read(c.text), c.read) << c.text;
    if (c.read) {
      EXPECT_EQ(object.string_member("type"), c.type) << c.text;
    }
  }
}

}  // namespace
}  // namespace quarn::lookup
