#include "quarn/lookup/backend.hpp"

#include <gtest/gtest.h>

namespace quarn::lookup {
namespace {

TEST(BaseAddressTest, OwnServiceAndDifyRules) {
  struct Case {
    std::string configured;
    std::optional<std::string> own;
    std::optional<std::string> dify;
  };
  const Case cases[] = {
      {"https://quarn.test/", "https://quarn.test", "https://quarn.test"},
      {"  https://quarn.test//\n", "https://quarn.test", "https://quarn.test//\n"},
      {" /// ", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"\u00a0https://dify.test/v1 ", "https://dify.test/v1", "\u00a0https://dify.test/v1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(own_service_base_address(c.configured), c.own) << c.configured;
    EXPECT_EQ(dify_base_address(c.configured), c.dify) << c.configured;
  }
}

}  // namespace
}  // namespace quarn::lookup
