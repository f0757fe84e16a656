#include "quarn/shell/assets.hpp"

#include <cstddef>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "packed_table.hpp"
#include "quarn/shell/app_context.hpp"
#include "quarn/shell/embedded_ui.hpp"

namespace quarn::shell {
namespace {

using asset_pack::SourceKind;

const std::vector<asset_pack::SourceFile> kSources = {
    {SourceKind::page, "panel", "<script type=\"module\" src=\"/assets/panel.js\"></script>"},
    {SourceKind::page, "a b", "<p>spaced</p>"},
    {SourceKind::script, "panel", "import \"./ipc.js\";"},
    {SourceKind::script, "ipc", "export const x = 1;"},
    {SourceKind::style, "panel", "body{}"},
};

TEST(ServeAsset, AnswersEachPathAsThePageSchemeDoes) {
  testing::PackedTable packed(kSources);
  AssetTable table(packed.assets());
  const std::string policy = page_security_policy(table.script_digests());
  const std::string origin = "quarn-page://localhost";
  struct Case {
    std::string path;
    int status;
    std::string content_type;
    bool has_policy;
  };
  const Case cases[] = {
      {"/panel.html", 200, "text/html", true},
      {"/%70anel.html", 200, "text/html", true},  // escapes are decoded before the look-up
      {"/a%20b.html", 200, "text/html", true},
      {packed.path_of("ipc", ".js"), 200, "text/javascript", false},
      {packed.path_of("panel", ".css"), 200, "text/css", false},
      {"/", 404, "text/plain", false},
      {"/panel.html?x=1", 404, "text/plain", false},  // exact paths only
      {"/assets/ipc.js", 404, "text/plain", false},   // only the hashed name exists
      {"/Panel.html", 404, "text/plain", false},
      {"/a b.html/", 404, "text/plain", false},
  };
  for (const auto& c : cases) {
    auto response = serve_asset(table, c.path, origin, policy);
    EXPECT_EQ(response.status, c.status) << c.path;
    EXPECT_EQ(response.content_type, c.content_type) << c.path;
    auto header = [&](std::string_view name) -> std::optional<std::string> {
      for (const auto& [key, value] : response.headers) {
        if (key == name) return value;
      }
      return std::nullopt;
    };
    EXPECT_EQ(header("Access-Control-Allow-Origin"), origin) << c.path;
    EXPECT_EQ(header("Content-Security-Policy").has_value(), c.has_policy) << c.path;
    if (c.has_policy) {
      EXPECT_EQ(*header("Content-Security-Policy"), policy);
    }
    if (c.status == 200) {
      EXPECT_EQ(response.body, table.get(percent_decode(c.path))) << c.path;
    } else {
      EXPECT_EQ(response.body, "Not found");
    }
  }
  EXPECT_EQ(serve_asset(table, "/a%20b.html", origin, policy).body, "<p>spaced</p>");
}

TEST(ServeAsset, ADamagedEntryIsNotServed) {
  testing::PackedTable packed({{SourceKind::page, "hi", "hello there"}});
  std::string_view good = packed.tree().files[0].brotli;
  const AssetEntry entries[] = {
      {"/broken.html", "text/html", "not brotli at all", 40},
      {"/cut.html", "text/html", good.substr(0, good.size() - 2), 11},
      {"/long.html", "text/html", good, 12},  // decodes to 11 bytes, not 12
  };
  AssetTable table(EmbeddedAssets{entries, {}});
  for (const auto& entry : entries) {
    EXPECT_EQ(table.get(entry.path), std::nullopt) << entry.path;
    EXPECT_EQ(serve_asset(table, entry.path, "o", "p").status, 404) << entry.path;
  }
}

TEST(BrotliDecompress, GivesTheRecordedSizeOrNothing) {
  testing::PackedTable packed({{SourceKind::page, "hi", "hello there"}});
  const std::string good(packed.tree().files[0].brotli);
  EXPECT_EQ(brotli_decompress(good, 11), "hello there");
  const std::pair<std::string, std::size_t> refused[] = {
      {good, 10},
      {good, 12},
      {good + good, 11},  // a second stream after the first
      {good.substr(0, good.size() - 2), 11},
      {"", 0},
      // Sizes no stream of a few bytes gives are refused without allocating them.
      {good, std::size_t{1} << 46},
      {good, std::numeric_limits<std::size_t>::max()},
  };
  for (const auto& [stream, size] : refused) {
    EXPECT_EQ(brotli_decompress(stream, size), std::nullopt) << size;
  }
}

TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"/a%20b", "/a b"}, {"%41%6a", "Aj"}, {"%", "%"},       {"%4", "%4"},
      {"%zz1", "%zz1"},   {"100%", "100%"}, {"%2F..", "/.."}, {"", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(percent_decode(input), expected) << input;
}

TEST(PageSecurityPolicy, AllowsScriptsOnlyFromThePagesAndClosesWhatDefaultSrcLeavesOpen) {
  const std::string_view digests[] = {"'sha256-AAA='", "'sha256-BBB='"};
  EXPECT_EQ(page_security_policy(digests),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "font-src 'self' data:; connect-src 'none'; base-uri 'none'; form-action 'none'; "
            "frame-ancestors 'none'; object-src 'none'; script-src 'self' 'sha256-AAA=' "
            "'sha256-BBB='");
}

// Whatever ui/ held when this build ran: every page loads only what the
// table has, every script has its digest in the policy, and nothing of
// ui/dev/ was packed.
TEST(EmbeddedUi, IsAConsistentTable) {
  AppContext context = build_app_context();
  std::size_t scripts = 0;
  for (const auto& entry : context.assets.entries()) {
    auto bytes = context.assets.get(entry.path);
    ASSERT_TRUE(bytes) << entry.path;
    EXPECT_EQ(entry.path.find("/dev/"), std::string_view::npos);
    EXPECT_EQ(entry.path.find("mock"), std::string_view::npos);
    if (entry.content_type == "text/javascript") ++scripts;
    if (!entry.path.ends_with(".html")) continue;
    for (std::size_t at = bytes->find("\"/assets/"); at != std::string::npos;
         at = bytes->find("\"/assets/", at + 1)) {
      auto end = bytes->find('"', at + 1);
      auto reference = bytes->substr(at + 1, end - at - 1);
      EXPECT_NE(context.assets.find(reference), nullptr) << entry.path << " names " << reference;
    }
  }
  EXPECT_EQ(context.assets.script_digests().size(), scripts);
  for (auto digest : context.assets.script_digests()) {
    EXPECT_NE(context.page_policy.find(digest), std::string::npos);
  }
}

}  // namespace
}  // namespace quarn::shell
