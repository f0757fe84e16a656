/*
 * Checks the text functions behind signing in: making a PKCE verifier with its challenge, vetting
 * a sign-in link, setting its theme and reading the grant out of the callback link. The link tests
 * are tables of input and expected result, walked by a loop that prints the input on a mismatch.
 * No state is shared between the tests, so their order doesn't matter.
 */
#include "quarn/sync/auth.hpp"

#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace quarn::sync {
namespace {

// Letters, digits, '-' and '_' pass; '+', '/' and the padding '=' fail. Empty text passes too, so
// the caller has to check the length as well.
bool is_base64url(const std::string& text) {
  for (char c : text) {
    bool letter_or_digit =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letter_or_digit && c != '-' && c != '_') return false;
  }
  return true;
}

// A fixed pair pins the hash and the encoding together. The test of new pairs compares them with
// pkce_challenge itself and would not notice if that function changed.
TEST(PkceTest, ChallengeOfTheRfc7636AppendixBVerifier) {
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PkceTest, NewPairsAreFreshUnpaddedAndConsistent) {
  std::set<std::string> verifiers;
  for (int i = 0; i < 50; ++i) {
    PkcePair pair = new_pkce_verifier();
    EXPECT_EQ(pair.verifier.size(), 64u);
    // A SHA-256 digest has 256 bits; at 6 bits a character that takes 43 characters when no
    // padding is added.
    EXPECT_EQ(pair.challenge.size(), 43u);
    EXPECT_TRUE(is_base64url(pair.verifier)) << pair.verifier;
    EXPECT_TRUE(is_base64url(pair.challenge)) << pair.challenge;
    EXPECT_EQ(pair.challenge, pkce_challenge(pair.verifier));
    // The set drops duplicates, so 50 entries at the end mean that no verifier came twice.
    verifiers.insert(pair.verifier);
  }
  EXPECT_EQ(verifiers.size(), 50u);
}

TEST(SignInLinkTest, OnlySecurePagesWithAHostMayBeOpened) {
  // The second text is the normalised href: scheme and host in lower case, and "/" for an empty
  // path. nullopt means the link is refused.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"https://quarn.app/device?code=QRN-1", "https://quarn.app/device?code=QRN-1"},
      {"HTTPS://Quarn.App/device", "https://quarn.app/device"},
      {"https://quarn.app", "https://quarn.app/"},
      {"http://127.0.0.1:8080/device", "http://127.0.0.1:8080/device"},
      {"http://localhost/device", "http://localhost/device"},
      {"http://[::1]:9/device", "http://[::1]:9/device"},
      // Plain http elsewhere would let anyone on the way change the page.
      {"http://quarn.app/device", std::nullopt},
      {"http://192.0.2.10/device", std::nullopt},
      {"quarn://auth?grant=x", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"data:text/html,hi", std::nullopt},
      {"ftp://quarn.app/x", std::nullopt},
      {"not a link", std::nullopt},
      {"", std::nullopt},
      {"/device", std::nullopt},
      // White space or control characters must not reach the system's opener.
      {" https://quarn.app/device", std::nullopt},
      {"https://quarn.app/dev ice", std::nullopt},
      {"https://quarn.app/device\n", std::nullopt},
      {"https://quarn.app/de\tvice", std::nullopt},
      {"https://quarn.app/\xff", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    std::optional<url::Url> link = check_sign_in_link(text);
    // A mismatch ends the test here, so *expected is read below only when it holds a value.
    ASSERT_EQ(link.has_value(), expected.has_value()) << text;
    if (link) {
      EXPECT_EQ(link->href(), *expected) << text;
    }
  }
}

// Old theme pairs go, and one new pair is put last in the query but before the fragment. Names are
// matched by case, so "Theme" stays. Rewriting the query also turns "flag" into "flag=", and text
// that is no link comes back unchanged.
TEST(SignInLinkTest, ThemeReplacesEveryThemePairAtTheEnd) {
  const struct {
    std::string text;
    bool dark;
    std::string expected;
  } cases[] = {
      {"https://quarn.app/device?x=1&theme=dark&theme=light", false,
       "https://quarn.app/device?x=1&theme=light"},
      {"https://quarn.app/device", false, "https://quarn.app/device?theme=light"},
      {"https://quarn.app/device", true, "https://quarn.app/device?theme=dark"},
      {"https://quarn.app/device?flag&code=a+b", true,
       "https://quarn.app/device?flag=&code=a+b&theme=dark"},
      {"https://quarn.app/device?Theme=x", false, "https://quarn.app/device?Theme=x&theme=light"},
      {"https://quarn.app/device?code=%C3%A9#top", true,
       "https://quarn.app/device?code=%C3%A9&theme=dark#top"},
      {"not a link", true, "not a link"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_theme_param(c.text, c.dark), c.expected) << c.text;
}

// White space around the link is dropped, but inside it refuses the link. Scheme and host ignore
// case; the name "grant" does not. The value is form-decoded, so "g%2B1+x" gives "g+1 x". An empty
// first grant is not passed over for a later one.
TEST(SignInCallbackTest, TakesOnlyAStrictAuthLinkWithOneGrant) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"quarn://auth?grant=g-123", "g-123"},
      {"  quarn://auth?grant=g-123\n", "g-123"},
      {"QUARN://AUTH?grant=g-123", "g-123"},
      {"quarn://auth/done?state=1&grant=g%2B1+x", "g+1 x"},
      {"quarn://auth:4000?grant=g", "g"},
      {"quarn://auth?grant=", std::nullopt},
      {"quarn://auth?grant", std::nullopt},
      {"quarn://auth?grant=&grant=late", std::nullopt},
      // Two grants: which one the browser meant is unknown.
      {"quarn://auth?grant=a&grant=b", std::nullopt},
      {"quarn://auth?Grant=g", std::nullopt},
      {"quarn://auth", std::nullopt},
      {"quarn://login?grant=g", std::nullopt},
      {"quarn:?grant=g", std::nullopt},
      {"quarn:auth?grant=g", std::nullopt},
      {"https://auth?grant=g", std::nullopt},
      {"quarn://auth?gr ant=g", std::nullopt},
      {"quarn://auth?grant=a\tb", std::nullopt},
      {"quarn://auth?grant=a\nb", std::nullopt},
      {"", std::nullopt},
      {"quarn://", std::nullopt},
  };
  for (const auto& [text, grant] : cases) EXPECT_EQ(parse_sign_in_callback(text), grant) << text;
}

}  // namespace
}  // namespace quarn::sync
