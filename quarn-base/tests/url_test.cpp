#include "quarn/base/url.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quarn::url {
namespace {

using Kind = UrlError::Kind;
using ::testing::ElementsAre;
using ::testing::Pair;

struct GoodCase {
  std::string input;
  std::string href;
  std::string host;  // serialised host; "-" for none
  HostKind kind;
};

TEST(ParseUrl, NormalisesGoodAddresses) {
  const std::vector<GoodCase> cases = {
      {"https://example.com", "https://example.com/", "example.com", HostKind::Domain},
      {"HTTPS://EXAMPLE.com/Path", "https://example.com/Path", "example.com", HostKind::Domain},
      {"http://example.com:80/a", "http://example.com/a", "example.com", HostKind::Domain},
      {"https://example.com:443/", "https://example.com/", "example.com", HostKind::Domain},
      {"https:///path", "https://path/", "path", HostKind::Domain},
      {"https://example.com:8443/", "https://example.com:8443/", "example.com", HostKind::Domain},
      {"http://localhost:08080", "http://localhost:8080/", "localhost", HostKind::Domain},
      {"http://example.com:/x", "http://example.com/x", "example.com", HostKind::Domain},
      {"  https://example.com/ \n", "https://example.com/", "example.com", HostKind::Domain},
      {"ht\ttps://exa\nmple.com/a\rb", "https://example.com/ab", "example.com", HostKind::Domain},
      {"https:example.com/x", "https://example.com/x", "example.com", HostKind::Domain},
      {"https:\\\\example.com\\a\\b", "https://example.com/a/b", "example.com", HostKind::Domain},
      {"http://user:pa%20ss@example.com/", "http://user:pa%20ss@example.com/", "example.com",
       HostKind::Domain},
      {"http://a b@example.com/", "http://a%20b@example.com/", "example.com", HostKind::Domain},
      {"http://us@er@example.com/", "http://us%40er@example.com/", "example.com", HostKind::Domain},
      {"https://example.com/a/./b/../c/%2E%2e/d", "https://example.com/a/d", "example.com",
       HostKind::Domain},
      {"https://example.com/a/b/..", "https://example.com/a/", "example.com", HostKind::Domain},
      {"https://example.com/../../x", "https://example.com/x", "example.com", HostKind::Domain},
      {"https://example.com/a b/ü?q=1 2&r='x'#frag ment",
       "https://example.com/a%20b/%C3%BC?q=1%202&r=%27x%27#frag%20ment", "example.com",
       HostKind::Domain},
      {"https://example.com/%7Bx%7D/{y}", "https://example.com/%7Bx%7D/%7By%7D", "example.com",
       HostKind::Domain},
      {"https://example.com?", "https://example.com/?", "example.com", HostKind::Domain},
      {"https://Bücher.example/", "https://xn--bcher-kva.example/", "xn--bcher-kva.example",
       HostKind::Domain},
      {"https://ex%61mple.com/", "https://example.com/", "example.com", HostKind::Domain},
      {"http://127.0.0.1:3000/api", "http://127.0.0.1:3000/api", "127.0.0.1", HostKind::Ipv4},
      {"http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1", HostKind::Ipv4},
      {"http://2130706433/", "http://127.0.0.1/", "127.0.0.1", HostKind::Ipv4},
      {"http://0177.0.0.1./", "http://127.0.0.1/", "127.0.0.1", HostKind::Ipv4},
      {"http://[::1]:8080/", "http://[::1]:8080/", "[::1]", HostKind::Ipv6},
      {"http://[2001:DB8:0:0:0:0:0:1]/", "http://[2001:db8::1]/", "[2001:db8::1]", HostKind::Ipv6},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/", "[1:0:0:2::3]", HostKind::Ipv6},
      {"http://[1:0::]/", "http://[1::]/", "[1::]", HostKind::Ipv6},
      {"http://[1:2:3:4:5:6:0:8]/", "http://[1:2:3:4:5:6:0:8]/", "[1:2:3:4:5:6:0:8]",
       HostKind::Ipv6},
      {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/", "[::ffff:7f00:1]", HostKind::Ipv6},
      {"quarn://auth?grant=abc", "quarn://auth?grant=abc", "auth", HostKind::Opaque},
      {"QUARN://AUTH/cb?grant=a%20b", "quarn://AUTH/cb?grant=a%20b", "AUTH", HostKind::Opaque},
      {"quarn:///x", "quarn:///x", "", HostKind::Empty},
      {"quarn:?grant=abc", "quarn:?grant=abc", "-", HostKind::Empty},
      {"ms-settings:regionlanguage", "ms-settings:regionlanguage", "-", HostKind::Empty},
      {"javascript:alert(1)", "javascript:alert(1)", "-", HostKind::Empty},
      {"mailto:a b@example.com", "mailto:a b@example.com", "-", HostKind::Empty},
      {"file:///C:/Windows/x.txt", "file:///C:/Windows/x.txt", "", HostKind::Empty},
      {"file://localhost/etc", "file:///etc", "", HostKind::Empty},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error().display();
    EXPECT_EQ(url->href(), c.href) << c.input;
    EXPECT_EQ(url->host.value_or("-"), c.host) << c.input;
    EXPECT_EQ(url->host_kind, c.kind) << c.input;
    // Serialising and parsing again is stable.
    auto again = parse_url(url->href());
    ASSERT_TRUE(again.has_value()) << c.href;
    EXPECT_EQ(again->href(), c.href);
  }
}

TEST(ParseUrl, SplitsTheAddressIntoItsParts) {
  auto url = parse_url("HTTPS://me:secret@Example.COM:8443/a/b?x=1&y=%20#top");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "me");
  EXPECT_EQ(url->password, "secret");
  EXPECT_TRUE(url->has_credentials());
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/a/b");
  EXPECT_EQ(url->query, "x=1&y=%20");
  EXPECT_EQ(url->fragment, "top");
  EXPECT_TRUE(url->is_special());

  auto plain = parse_url("https://example.com/");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->port, std::nullopt);
  EXPECT_EQ(plain->port_or_default(), 443);
  EXPECT_EQ(plain->query, std::nullopt);
  EXPECT_FALSE(plain->has_credentials());

  auto link = parse_url("quarn:?grant=abc");
  ASSERT_TRUE(link.has_value());
  EXPECT_TRUE(link->opaque_path);
  EXPECT_EQ(link->host, std::nullopt);
  EXPECT_EQ(link->port_or_default(), std::nullopt);
}

struct BadCase {
  std::string input;
  Kind kind;
};

TEST(ParseUrl, RefusesBadAddresses) {
  const std::vector<BadCase> cases = {
      {"", Kind::MissingScheme},
      {"   ", Kind::MissingScheme},
      {"example.com/path", Kind::MissingScheme},
      {"/api/quarn/v1/", Kind::MissingScheme},
      {"1http://example.com", Kind::MissingScheme},
      {"https://", Kind::EmptyHost},
      {"https://?x", Kind::EmptyHost},
      {"https://#f", Kind::EmptyHost},
      {"http://user@/x", Kind::EmptyHost},
      {"http://:80/", Kind::EmptyHost},
      {"https://example.com:65536/", Kind::InvalidPort},
      {"https://example.com:99999999999999999999/", Kind::InvalidPort},
      {"https://example.com:-1/", Kind::InvalidPort},
      {"https://example.com:8o/", Kind::InvalidPort},
      {"https://exa mple.com/", Kind::InvalidHost},
      {"https://exa%20mple.com/", Kind::InvalidHost},
      {"https://exa<mple.com/", Kind::InvalidHost},
      {"https://exa%mple.com/", Kind::InvalidHost},
      {"https://ex\x01mple.com/", Kind::InvalidHost},
      {"https://xn--a.example/", Kind::InvalidHost},
      {"http://1.2.3.256/", Kind::InvalidIpv4},
      {"http://1.2.3.4.5/", Kind::InvalidIpv4},
      {"http://example.09/", Kind::InvalidIpv4},
      {"http://[::1/", Kind::InvalidIpv6},
      {"http://[1:2:3:4:5:6:7:8:9]/", Kind::InvalidIpv6},
      {"http://[1::2::3]/", Kind::InvalidIpv6},
      {"http://[:1]/", Kind::InvalidIpv6},
      {"http://[::1.2.3.04]/", Kind::InvalidIpv6},
      {"http://[example.com]/", Kind::InvalidIpv6},
      {"quarn://au th?grant=x", Kind::InvalidHost},
      {"quarn://:5/", Kind::EmptyHost},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    ASSERT_FALSE(url.has_value()) << c.input << " parsed as " << url->href();
    EXPECT_EQ(url.error().kind(), c.kind) << c.input << ": " << url.error().display();
  }
}

TEST(ParseUrl, ErrorsHaveDisplayTexts) {
  EXPECT_EQ(UrlError(Kind::InvalidPort).display(), "invalid port number");
  EXPECT_EQ(UrlError(Kind::EmptyHost).display(), "empty host");
  EXPECT_EQ(fmt::format("{}", UrlError(Kind::MissingScheme)), "relative address without a base");
}

struct RelativeCase {
  std::string base;
  std::string reference;
  std::string href;
};

TEST(ResolveUrl, ResolvesReferencesAgainstABase) {
  const std::vector<RelativeCase> cases = {
      {"https://h.example/api/quarn/v1/", "me", "https://h.example/api/quarn/v1/me"},
      {"https://h.example/base/api/quarn/v1/", "auth/device/start",
       "https://h.example/base/api/quarn/v1/auth/device/start"},
      {"https://h.example/a/b", "c", "https://h.example/a/c"},
      {"https://h.example/a/b", "../c", "https://h.example/c"},
      {"https://h.example/a/b", "./", "https://h.example/a/"},
      {"https://h.example/a/b?q#f", "", "https://h.example/a/b?q"},
      {"https://h.example/a/b?q", "?r=1", "https://h.example/a/b?r=1"},
      {"https://h.example/a/b?q", "#frag", "https://h.example/a/b?q#frag"},
      {"https://h.example/a/b", "/root", "https://h.example/root"},
      {"https://h.example/a/b", "\\root", "https://h.example/root"},
      {"https://h.example:8443/a", "//other.example/x", "https://other.example/x"},
      {"https://me@h.example:8443/a/b", "c", "https://me@h.example:8443/a/c"},
      {"https://h.example/a", "http://other.example/", "http://other.example/"},
      {"https://h.example/a/b", "https:c", "https://h.example/a/c"},
      {"quarn://auth/a/b", "c?x", "quarn://auth/a/c?x"},
      {"mailto:x@example.com", "#top", "mailto:x@example.com#top"},
  };
  for (const auto& c : cases) {
    auto base = parse_url(c.base);
    ASSERT_TRUE(base.has_value()) << c.base;
    auto url = parse_url(c.reference, *base);
    ASSERT_TRUE(url.has_value()) << c.reference << ": " << url.error().display();
    EXPECT_EQ(url->href(), c.href) << c.base << " + " << c.reference;
  }
}

TEST(ResolveUrl, RefusesReferencesThatCannotResolve) {
  auto opaque = parse_url("mailto:x@example.com");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_EQ(parse_url("other", *opaque).error().kind(), Kind::BaseCannotResolve);
  auto base = parse_url("https://h.example/");
  ASSERT_TRUE(base.has_value());
  EXPECT_EQ(parse_url("//:99/", *base).error().kind(), Kind::EmptyHost);
  EXPECT_EQ(parse_url("//h.example:70000/", *base).error().kind(), Kind::InvalidPort);
}

TEST(Url, EditedQueryIsSerialised) {
  // How a caller writes a query anew: the rest of the address stays as parsed.
  auto url = parse_url("https://h.example/sign-in?x=1&theme=dark#f");
  ASSERT_TRUE(url.has_value());
  QueryPairs pairs = decode_form(url->query.value_or(""));
  std::erase_if(pairs, [](const auto& pair) { return pair.first == "theme"; });
  pairs.emplace_back("theme", "light");
  url->query = encode_form(pairs);
  EXPECT_EQ(url->href(), "https://h.example/sign-in?x=1&theme=light#f");
  url->query.reset();
  EXPECT_EQ(url->href(), "https://h.example/sign-in#f");
}

TEST(HttpUrl, ASecretTravelsOnlyOverHttpsOrToAPlainLoopbackHost) {
  struct Case {
    std::string input;
    bool loopback;
    bool secret;
  };
  const Case cases[] = {
      {"https://example.com/", false, true},
      {"http://example.com/", false, false},
      {"http://localhost:8080/", true, true},
      {"http://LOCALHOST/", true, true},
      {"http://127.0.0.1/", true, true},
      {"http://127.255.255.254:9/", true, true},
      {"http://[::1]/", true, true},
      {"http://128.0.0.1/", false, false},
      {"http://10.0.0.1/", false, false},
      {"http://[::2]/", false, false},
      {"http://localhost.example.com/", false, false},
      {"http://127.0.0.1.example.com/", false, false},
      // The same machine spelled another way is not trusted with a secret.
      {"http://0x7f000001/", false, false},
      {"http://127.1/", false, false},
      {"http://127.0.0.1./", false, false},
      {"http://127.0.0.1%2e/", false, false},
      {"http://127\xe3\x80\x82"
       "0\xe3\x80\x82"
       "0\xe3\x80\x82"
       "1/",
       false, false},  // U+3002
      {"http://127\xef\xbc\x8e"
       "0.0.1/",
       false, false},  // U+FF0E
      {"http://[0:0:0:0:0:0:0:1]/", false, false},
      {"http://localhost./", false, false},
  };
  for (const Case& c : cases) {
    auto url = HttpUrl::parse(c.input);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->is_loopback(), c.loopback) << c.input;
    EXPECT_EQ(url->may_carry_secret(), c.secret) << c.input;
  }
}

TEST(HttpUrl, TheSerialisedFormIsWhereTheRequestGoes) {
  // A backslash is a slash in http: the host is 127.0.0.1 and "@..." is path.
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1\\@evil.example", "http://127.0.0.1/@evil.example"},
      {"http://127.0.0.1:80\\@evil.example/x", "http://127.0.0.1/@evil.example/x"},
      {"http://localhost\\@evil.example", "http://localhost/@evil.example"},
      {"http://[::1]\\@evil.example", "http://[::1]/@evil.example"},
      {"HTTPS://API.Example:443/v1/../v2/", "https://api.example/v2/"},
  };
  for (const auto& [input, href] : cases) {
    auto url = HttpUrl::parse(input);
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->href(), href) << input;
    EXPECT_EQ(url->href(), url->url().href()) << input;
  }
}

TEST(HttpUrl, RefusesOtherSchemesAndCredentials) {
  const std::pair<std::string, UrlError::Kind> cases[] = {
      {"ws://localhost/", UrlError::Kind::NotHttp},
      {"quarn://localhost/", UrlError::Kind::NotHttp},
      {"ftp://127.0.0.1/", UrlError::Kind::NotHttp},
      {"file:///etc/passwd", UrlError::Kind::NotHttp},
      {"http://user@127.0.0.1/", UrlError::Kind::Credentials},
      {"https://u:p@example.com/", UrlError::Kind::Credentials},
      {"https://:p@example.com/", UrlError::Kind::Credentials},
      {"https://", UrlError::Kind::EmptyHost},
      {"/relative", UrlError::Kind::MissingScheme},
  };
  for (const auto& [input, kind] : cases) {
    auto url = HttpUrl::parse(input);
    ASSERT_FALSE(url.has_value()) << input;
    EXPECT_EQ(url.error().kind(), kind) << input;
  }
  EXPECT_EQ(UrlError(UrlError::Kind::Credentials).display(),
            "a user name or password in the address");
}

TEST(Launchable, AcceptsOnlyCleanHttpsAddressesWithAHost) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://example.com/upgrade?plan=pro", true},
      {"HTTPS://Example.com", true},
      {"http://example.com/", false},
      {"https://", false},
      {"https://?q=1", false},
      {"https:///x", true},  // the standard skips extra slashes: host "x"
      {"file:///C:/Windows/System32/calc.exe", false},
      {"javascript:alert(1)", false},
      {"ms-settings:regionlanguage", false},
      {" https://example.com/", false},
      {"https://example.com/\n", false},
      {"https://exa\tmple.com/", false},
      {"https://example.com/a b", false},
      {"https://example.com/\xc2\xa0", false},      // no-break space
      {"https://example.com/\xe2\x80\xa8", false},  // line separator
      {"https://example.com/\x7f", false},
      {"https://example.com/\xc2\x85", false},  // C1 control
      {"https://example.com/\xff", false},      // not UTF-8
      {"https://example.com/%20", true},        // escaped blanks are fine
  };
  for (const auto& [text, ok] : cases) {
    EXPECT_EQ(launchable_https(text).has_value(), ok) << text;
  }
  EXPECT_EQ(launchable_https("HTTPS://Example.com")->href(), "https://example.com/");
}

TEST(SpaceOrControl, FindsUnicodeWhiteSpaceAndControls) {
  EXPECT_FALSE(contains_space_or_control("https://example.com/日本"));
  EXPECT_FALSE(contains_space_or_control(""));
  for (const char* text : {" ", "\t", "\r", "\x01", "\x7f", "\xc2\x9f", "\xe3\x80\x80"}) {
    EXPECT_TRUE(contains_space_or_control(std::string("a") + text + "b")) << text;
  }
}

TEST(FormEncoding, WritesPairsWithTheFormByteSet) {
  EXPECT_EQ(encode_form({{"since", "a b"}, {"limit", "500"}}), "since=a+b&limit=500");
  EXPECT_EQ(encode_form({}), "");
  EXPECT_EQ(encode_form({{"flag", ""}, {"theme", "light"}}), "flag=&theme=light");
  EXPECT_EQ(encode_form_component("AZaz09*-._"), "AZaz09*-._");
  EXPECT_EQ(encode_form_component("a+b&c=d/é~!'()%"), "a%2Bb%26c%3Dd%2F%C3%A9%7E%21%27%28%29%25");
  EXPECT_EQ(encode_form_component(std::string("\0\n", 2)), "%00%0A");
}

TEST(FormEncoding, ReadsPairsInOrder) {
  EXPECT_THAT(decode_form("x=1&theme=dark&theme=light"),
              ElementsAre(Pair("x", "1"), Pair("theme", "dark"), Pair("theme", "light")));
  EXPECT_THAT(decode_form("grant=&grant=abc"),
              ElementsAre(Pair("grant", ""), Pair("grant", "abc")));
  EXPECT_THAT(decode_form("flag&&=v&a=b=c"),
              ElementsAre(Pair("flag", ""), Pair("", "v"), Pair("a", "b=c")));
  EXPECT_THAT(decode_form("q=a+b%2Bc&%C3%A9=%e2%9c%93"),
              ElementsAre(Pair("q", "a b+c"), Pair("é", "✓")));
  // Broken escapes stay as written; invalid UTF-8 becomes U+FFFD.
  EXPECT_THAT(decode_form("a=%&b=%4&c=%zz&d=%FF"),
              ElementsAre(Pair("a", "%"), Pair("b", "%4"), Pair("c", "%zz"), Pair("d", "\uFFFD")));
  EXPECT_TRUE(decode_form("").empty());
  EXPECT_TRUE(decode_form("&&").empty());
}

TEST(FormEncoding, RoundTripsAnyText) {
  const QueryPairs pairs = {{"a b", "c+d"},   {"grant", "x/y=z&w"}, {"", ""},
                            {"日本", "100%"}, {"~!*'()", "\t\n"},   {"theme", "dark"}};
  EXPECT_EQ(decode_form(encode_form(pairs)), pairs);
}

TEST(PercentDecode, DecodesOnlyWellFormedEscapes) {
  EXPECT_EQ(percent_decode("a%20b%2fc%2F"), "a b/c/");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%%41"), "%A");
  EXPECT_EQ(percent_decode("%g1+"), "%g1+");  // "+" is not a blank outside forms
  EXPECT_EQ(percent_decode("%00"), std::string("\0", 1));
}

}  // namespace
}  // namespace quarn::url
