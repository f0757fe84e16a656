#include "quarn/shell/config.hpp"

#include <map>

#include <gtest/gtest.h>

#include "quarn/shell/app_context.hpp"

namespace quarn::shell {
namespace {

TEST(AppDataDir, FollowsTheDesktopsDataFolderAndRefusesRelativeOnes) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data/app.quarn.Quarn"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/app.quarn.Quarn"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/app.quarn.Quarn"},
      {{{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}}, "/home/u/.local/share/app.quarn.Quarn"},
      {{{"HOME", "relative"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto environment = [&](std::string_view name) -> std::optional<std::string> {
      auto found = c.environment.find(std::string(name));
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    };
    auto dir = app_data_dir(environment, kAppFacts.identifier);
    if (c.expected) {
      ASSERT_TRUE(dir);
      EXPECT_EQ(dir->string(), *c.expected);
    } else {
      EXPECT_FALSE(dir);
    }
  }
}

TEST(AppContext, GrantsThePagesTheFourEventOperationsInTheProgramsWindowsOnly) {
  for (auto label : kWindowLabels) {
    for (auto operation : kGrantedPageOperations) {
      EXPECT_TRUE(AppContext::is_granted(label, operation)) << label << " " << operation;
    }
    EXPECT_FALSE(AppContext::is_granted(label, "shell:window_close"));
    EXPECT_FALSE(AppContext::is_granted(label, "plugin:dialog|open"));
  }
  EXPECT_FALSE(AppContext::is_granted("Panel", "shell:listen"));
  EXPECT_FALSE(AppContext::is_granted("devtools", "shell:listen"));
}

TEST(AppContext, CarriesTheFactsTheSchemeTheServiceAndTheIcon) {
  AppContext context = build_app_context(EmbeddedAssets{});
  EXPECT_EQ(context.facts.product_name, "Quarn");
  EXPECT_EQ(context.facts.version, "0.1.0");
  EXPECT_EQ(context.deep_link_scheme, "quarn");
  EXPECT_EQ(context.service_url, QUARN_DEFAULT_SERVICE_URL);
  EXPECT_TRUE(context.page_policy.ends_with("script-src 'self'"));
  const RgbaImage& icon = context.default_window_icon;
  ASSERT_EQ(icon.width, 16);
  ASSERT_EQ(icon.pixels.size(), 16u * 16u * 4u);
  auto pixel = [&](int x, int y) { return &icon.pixels[(y * 16 + x) * 4]; };
  EXPECT_EQ(pixel(0, 0)[3], 0);    // rounded corner: transparent
  EXPECT_EQ(pixel(1, 8)[3], 255);  // blue ground
  EXPECT_GT(pixel(1, 8)[2], pixel(1, 8)[0]);
  EXPECT_EQ(pixel(7, 3)[0], 255);  // on the white ring
}

}  // namespace
}  // namespace quarn::shell
