#include "multi_string.hpp"

#include <gtest/gtest.h>

namespace quarn::media::windows {
namespace {

TEST(ParseMultiString, TakesCompletePiecesUpToTheEmptyOne) {
  struct Case {
    std::u16string units;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {std::u16string(u"en-US\0de-DE\0\0", 13), {"en-US", "de-DE"}},
      {std::u16string(u"en-US\0de-D", 10), {"en-US"}},  // the unterminated end is dropped
      {std::u16string(u"\0en-US\0\0", 8), {}},
      {std::u16string(u"a\0\0b\0\0", 6), {"a"}},
      {std::u16string(u"x\xD800y\0\0", 5), {"x\uFFFDy"}},
      {u"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_multi_string(c.units), c.pieces);
}

}  // namespace
}  // namespace quarn::media::windows
