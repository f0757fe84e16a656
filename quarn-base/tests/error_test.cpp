/*
 * Checks how a result carries either a value or an error that can be shown as text, and how an
 * error class built on a variant tells its alternatives apart. ParseError supplies the
 * alternatives, the kinds and the stored value, and its base derives kind(), is and get_if from
 * them.
 */
#include "quarn/base/error.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Zero counts as not positive and fails too.
Result<int, BaseError> parse_positive(int value) {
  if (value <= 0) return fail(BaseError("not positive"));
  return value;
}

TEST(Errors, ResultsCarryValuesOrDisplayableErrors) {
  EXPECT_EQ(parse_positive(3).value(), 3);
  const auto failed = parse_positive(-1);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(error_text(failed), "not positive");
  // A success has no error text, so the helper gives an empty string and may be called on either
  // outcome.
  EXPECT_EQ(error_text(parse_positive(1)), "");
  EXPECT_EQ(fmt::format("failed: {}", failed.error()), "failed: not positive");
}

// An error class over a variant, as the components write theirs.
class ParseError : public VariantError<ParseError> {
 public:
  struct Empty {
    bool operator==(const Empty&) const = default;
  };
  struct BadDigit {
    std::size_t at = 0;
    bool operator==(const BadDigit&) const = default;
  };
  using Variant = std::variant<Empty, BadDigit>;
  // Kept in the order of the variant's alternatives: the class gives its base no other link
  // between an alternative and its kind.
  enum class Kind { empty, bad_digit };

  // Implicit, so that a plain variant value converts to the error.
  ParseError(Variant value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  const Variant& value() const { return value_; }
  bool operator==(const ParseError&) const = default;

 private:
  Variant value_;
};

TEST(VariantError, TellsWhichAlternativeAnErrorHoldsAndGivesIt) {
  const ParseError empty(ParseError::Empty{});
  const ParseError bad(ParseError::BadDigit{3});
  EXPECT_EQ(empty.kind(), ParseError::Kind::empty);
  EXPECT_EQ(bad.kind(), ParseError::Kind::bad_digit);
  EXPECT_TRUE(empty.is<ParseError::Empty>());
  EXPECT_FALSE(empty.is<ParseError::BadDigit>());
  // Asking for the alternative that is not held gives a null pointer, so the result must be
  // checked before use.
  EXPECT_EQ(empty.get_if<ParseError::BadDigit>(), nullptr);
  ASSERT_NE(bad.get_if<ParseError::BadDigit>(), nullptr);
  EXPECT_EQ(bad.get_if<ParseError::BadDigit>()->at, 3u);
  // Equality compares the alternatives and their fields.
  EXPECT_EQ(bad, ParseError(ParseError::BadDigit{3}));
  EXPECT_NE(bad, ParseError(ParseError::BadDigit{4}));
  EXPECT_NE(bad, empty);
}

}  // namespace
}  // namespace quarn
