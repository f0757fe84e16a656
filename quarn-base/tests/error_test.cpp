#include "quarn/base/error.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

Result<int, BaseError> parse_positive(int value) {
  if (value <= 0) return fail(BaseError("not positive"));
  return value;
}

TEST(Errors, ResultsCarryValuesOrDisplayableErrors) {
  EXPECT_EQ(parse_positive(3).value(), 3);
  const auto failed = parse_positive(-1);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(error_text(failed), "not positive");
  EXPECT_EQ(error_text(parse_positive(1)), "");
  EXPECT_EQ(fmt::format("failed: {}", failed.error()), "failed: not positive");
}

}  // namespace
}  // namespace quarn
