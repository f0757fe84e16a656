/*
 * Checks that without_secrets cuts the listed secrets out of a text and leaves the rest byte for
 * byte, spaces included.
 */
#include "quarn/base/secrets.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarn::text {
namespace {

TEST(SecretsTest, EveryOccurrenceOfEverySecretIsRemovedAndTheRestKept) {
  const std::vector<std::string> secrets = {"tok-123", "grant-9", ""};
  struct SecretCase {
    std::string text, expected;
  };
  // Removal has to repeat until nothing matches: cutting tok-123 out of grantok-123t-9! joins its
  // two sides into grant-9!, which then loses grant-9 and leaves only the exclamation mark.
  const SecretCase cases[] = {
      {"bad bearer tok-123", "bad bearer "},
      {"Bearer tok-123 and tok-123 again", "Bearer  and  again"},
      {"grant-9 / verifier tok-123", " / verifier "},
      {"no secret here", "no secret here"},
      {"", ""},
      // An occurrence that only forms once an inner one is gone.
      {"tok-tok-123123", ""},
      {"grantok-123t-9!", "!"},
      // Near misses stay as received.
      {"tok-12 TOK-123 grant-", "tok-12 TOK-123 grant-"},
      {"naïve tok-123 ünïcödé", "naïve  ünïcödé"},
  };
  for (const SecretCase& c : cases)
    EXPECT_EQ(without_secrets(c.text, secrets), c.expected) << c.text;
  EXPECT_EQ(without_secrets("kept as is", {}), "kept as is");
}

}  // namespace
}  // namespace quarn::text
