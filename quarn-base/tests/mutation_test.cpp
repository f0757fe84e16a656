// Properties of the text, JSON and address readers on a few thousand seeded
// mutations of valid samples: what must hold for any input at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/base/json.hpp"
#include "quarn/base/json_reader.hpp"
#include "quarn/base/testing/mutate.hpp"
#include "quarn/base/url.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn {
namespace {

using testing::for_each_mutation;

constexpr std::size_t kIterations = 3000;

// The input of a failure, with its bytes escaped so that it can be replayed.
std::string shown(std::string_view input) {
  std::string out;
  // The loop variable is unsigned, so a byte such as 0xE4 splits into 14 and 4 and comes out as
  // \xE4; a signed char could give a negative index. The backslash is escaped too, as \x5C, so
  // that an escape in the output can't be mistaken for input text.
  for (unsigned char c : input) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

TEST(Mutations, Utf8HelpersAgreeWithDecodingFromTheStart) {
  const std::vector<std::string> samples = {"plain ascii text", "café crème 中文 😀 ok",
                                            "\xE4\xB8\xAD\xF0\x9F\x98\x80\xC3\xA9",
                                            std::string(40, '\x80') + "a"};
  for_each_mutation(samples, kIterations, 13, [](std::string_view text) {
    // The walk from the start is the reference the helpers are held against. There is one slot
    // more than there are bytes, because the end of the text counts as a boundary, even when the
    // text is empty.
    std::vector<bool> boundary(text.size() + 1, false);
    std::size_t scalars = 0;
    text::for_each_scalar(text, [&](char32_t, std::size_t offset, std::size_t) {
      boundary[offset] = true;
      ++scalars;
    });
    boundary[text.size()] = true;
    std::size_t last = 0;
    for (std::size_t offset = 0; offset <= text.size(); ++offset) {
      // `last` is the nearest boundary at or below the offset. For a lone "é" of two bytes the
      // boundaries are 0 and 2, so offset 1 must floor to 0 and offset 2 to itself.
      if (boundary[offset]) last = offset;
      EXPECT_EQ(text::floor_char_boundary(text, offset), last) << shown(text) << " @" << offset;
      EXPECT_EQ(text::is_char_boundary(text, offset), boundary[offset]) << shown(text);
    }
    const std::string repaired = text::decode_lossy(text);
    EXPECT_TRUE(text::is_valid_utf8(repaired)) << shown(text);
    EXPECT_EQ(text::decode_lossy(repaired), repaired) << shown(text);
    // The walk over the damaged text and the count over the repaired one must agree, so both have
    // to split malformed bytes into the same number of scalars.
    EXPECT_EQ(text::count_scalars(repaired), scalars) << shown(text);
    EXPECT_EQ(text::from_utf16(text::to_utf16(text)), repaired) << shown(text);
    return !::testing::Test::HasFailure();
  });
}

TEST(Mutations, StrictJsonReaderRoundTripsWhatItAccepts) {
  const std::vector<std::string> samples = {
      R"({"type":"delta","t":"hi \u00e9\n","n":[1,-2.5e3,true,null]})",
      R"([{"a":{"b":[[]]}},"\ud83d\ude00",18446744073709551615,-9223372036854775808])",
      R"({"settings":{"appearance":"dark","pausedUntil":1700000000000}})",
      "  0.1e-5 ",
  };
  for_each_mutation(samples, kIterations, 17, [](std::string_view text) {
    auto value = json::parse(text);
    // Refused input passes: the property is only about what the reader accepts.
    if (!value) return true;
    const nlohmann::json converted = json::to_nlohmann(*value);
    const std::string written = json::write(converted);
    auto again = json::parse_to_nlohmann(written);
    EXPECT_TRUE(again.has_value()) << shown(text) << " wrote " << shown(written);
    if (again) {
      // Two written texts are compared, not the input with its output, since spacing such as that
      // in the last sample need not survive the first write.
      EXPECT_EQ(json::write(*again), written) << shown(text);
    }
    return !::testing::Test::HasFailure();
  });
}

// The address a request is judged by is the address it goes to: the
// serialised form reads back as the same address, and only the plain
// loopback spellings count as this machine.
TEST(Mutations, AnHttpAddressReadsBackAsItselfAndLoopbackStaysExact) {
  const std::vector<std::string> samples = {
      "http://127.0.0.1:8080/api/quarn/v1/", "https://api.example/v1/me?x=1#f",
      "http://localhost\\@evil.example/",    "http://[::1]:9/a/../b",
      "HTTPS://Exa%41mple.COM:443/%7e",      "http://u:p@127.0.0.1./x"};
  for_each_mutation(samples, kIterations, 19, [](std::string_view text) {
    auto url = url::parse_url(text);
    if (url) {
      auto again = url::parse_url(url->href());
      EXPECT_TRUE(again.has_value()) << shown(text) << " -> " << url->href();
      if (again) {
        EXPECT_EQ(again->href(), url->href()) << shown(text);
      }
    }
    auto http = url::HttpUrl::parse(text);
    if (http) {
      // The serialised form goes through the general reader, not HttpUrl, so the two must agree on
      // the host.
      auto again = url::parse_url(http->href());
      EXPECT_TRUE(again.has_value()) << shown(text);
      if (again) {
        EXPECT_EQ(again->host, http->url().host) << shown(text);
      }
      EXPECT_FALSE(http->url().has_credentials()) << shown(text);
      if (http->is_loopback()) {
        const std::string& host = *http->url().host;
        EXPECT_TRUE(host == "localhost" || host == "[::1]" || host.starts_with("127."))
            << shown(text);
      }
    }
    return !::testing::Test::HasFailure();
  });
}

TEST(Mutations, FormEncodingRoundTripsWhatDecodingGives) {
  const std::vector<std::string> samples = {"grant=abc&state=x%20y+z", "a=%E4%B8%AD&&b==&c",
                                            "%ZZ=%4&%C3"};
  for_each_mutation(samples, kIterations, 23, [](std::string_view text) {
    const url::QueryPairs pairs = url::decode_form(text);
    for (const auto& [name, value] : pairs) {
      // One sample ends in a lone %C3, half of a two-byte character, so decoding has to repair
      // what the escapes produce.
      EXPECT_TRUE(text::is_valid_utf8(name) && text::is_valid_utf8(value)) << shown(text);
    }
    // The pairs are compared, not the text: both %20 and + decode to a space, so encoding can't
    // restore which one the input had.
    EXPECT_EQ(url::decode_form(url::encode_form(pairs)), pairs) << shown(text);
    return !::testing::Test::HasFailure();
  });
}

}  // namespace
}  // namespace quarn
