/*
 * Checks the digest, encoding and random helpers. The deterministic functions are compared with
 * fixed vectors, including bytes that are no text, to show that input is handled by length and not
 * as a terminated string. The random functions have no expected value, so their length, shape and
 * variation are checked instead, with chances of a false failure too small to matter.
 */
#include "quarn/base/crypto.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarn::crypto {
namespace {

struct DigestCase {
  std::string input;
  std::string hex;
};

TEST(Sha256, MatchesPublishedVectors) {
  const std::vector<DigestCase> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // An embedded NUL and a byte beyond ASCII are digested as they are.
      {std::string("a\0b\xff", 4),
       "a37cc3026aae4d519e0b19c298fa913b4dccfdf0658cbccbb7deaa0226d5acdb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_hex(c.input), c.hex) << "input of " << c.input.size() << " bytes";
  }
}

TEST(Sha256, HexIsTheRawDigestInLowerCaseDigits) {
  // The explicit length is needed: built from the bare literal, the string would stop at the NUL
  // and hold just "a".
  const std::string input = std::string("a\0b\xff", 4);
  const Sha256Digest raw = sha256(input);
  const std::string hex = sha256_hex(input);
  ASSERT_EQ(hex.size(), 64u);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Byte i stands in the digits 2i and 2i + 1, high half first, so the text can be read back and
    // compared with the raw digest.
    EXPECT_EQ(std::stoi(hex.substr(2 * i, 2), nullptr, 16), raw[i]) << "byte " << i;
  }
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The inputs differ only after the NUL, so a digest that stopped there would make them equal.
  EXPECT_NE(sha256_hex(std::string("a\0c", 3)), sha256_hex(std::string("a\0b", 3)));
}

TEST(HexLower, WritesTwoZeroPaddedDigitsPerByte) {
  // 0x00 and 0x0f need their leading zeros; without them the text would be shorter and could not
  // be split back into bytes.
  const std::vector<std::uint8_t> bytes = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(hex_lower(bytes), "000fa0ff");
  EXPECT_EQ(hex_lower({}), "");
}

struct Base64Case {
  std::string input;
  std::string standard;
  std::string url;
};

TEST(Base64, EncodesTheRfc4648Vectors) {
  // RFC 4648 section 10, and bytes whose encodings use the two alphabet-specific characters.
  const std::vector<Base64Case> cases = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff", "+/8=", "-_8"},
      {"\xfb\xef\xbe", "++++", "----"},
      {"\xff\xff\xff", "////", "____"},
      {std::string("\0\0\0\0", 4), "AAAAAA==", "AAAAAA"},
  };
  // For the bytes fb ff the bits group as 111110 111111 1111(00), that is 62, 63 and 60, giving
  // "+/8" and one "=" of padding. The URL form writes 62 and 63 as "-" and "_" and drops the
  // padding.
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.input), c.standard) << c.standard;
    EXPECT_EQ(base64url_encode(c.input), c.url) << c.url;
  }
}

TEST(Base64, LongInputHasNoLineBreaks) {
  const std::string encoded = base64_encode(std::string(1000, 'x'));
  // 1000 bytes are 333 groups of three and one byte over, so 334 groups of four characters, 1336
  // in all. A line break would add to that.
  EXPECT_EQ(encoded.size(), 4u * 334u);
  EXPECT_EQ(encoded.find('\n'), std::string::npos);
}

TEST(Base64Url, DigestOfAPkceVerifierMatchesTheRfc7636Example) {
  const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  // The digest is taken over the verifier's characters as they stand, not over the bytes they
  // might decode to. The 32 raw bytes, not their hex form, are then encoded into 43 characters.
  EXPECT_EQ(base64url_encode(sha256(verifier)), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(RandomBytes, GivesTheAskedLengthAndDiffersBetweenCalls) {
  EXPECT_TRUE(random_bytes(0).empty());
  const auto first = random_bytes(48);
  const auto second = random_bytes(48);
  EXPECT_EQ(first.size(), 48u);
  EXPECT_NE(first, second);  // equal only with probability 2^-384
  // 48 bytes divide evenly into 16 groups of three, hence 64 characters with nothing to pad.
  EXPECT_EQ(base64url_encode(first).size(), 64u);
}

// Compares ranges directly, so upper-case digits are refused, which std::isxdigit would accept.
bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

TEST(UuidV4, HasTheHyphenatedLowerCaseShapeAndVersionBits) {
  std::set<std::string> seen;
  for (int i = 0; i < 500; ++i) {
    const std::string id = new_uuid_v4();
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t p = 0; p < id.size(); ++p) {
      if (p == 8 || p == 13 || p == 18 || p == 23) {
        ASSERT_EQ(id[p], '-') << id;
      } else {
        ASSERT_TRUE(is_lower_hex(id[p])) << id;
      }
    }
    EXPECT_EQ(id[14], '4') << id;                                          // version
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;  // variant 10xx
    // A set drops repeats, so any id given twice would leave fewer than 500 entries.
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 500u);
}

TEST(UuidV4, RandomBitsOutsideVersionAndVariantAllVary) {
  // Every hexadecimal position that carries random bits takes more than one
  // value over many ids: a stuck or truncated source would show here.
  std::vector<std::set<char>> values(36);
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_uuid_v4();
    for (std::size_t p = 0; p < id.size(); ++p) values[p].insert(id[p]);
  }
  for (std::size_t p = 0; p < 36; ++p) {
    // Position 14 is the fixed version digit and the other four are hyphens. Position 19 belongs
    // to the varying ones: two of its bits are random, so it can take four values.
    if (p == 8 || p == 13 || p == 18 || p == 23 || p == 14) {
      EXPECT_EQ(values[p].size(), 1u) << "position " << p;
    } else {
      EXPECT_GT(values[p].size(), 1u) << "position " << p;
    }
  }
}

}  // namespace
}  // namespace quarn::crypto
