// Properties of the text routines and the settings reader on seeded
// mutations of valid samples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/base/json_reader.hpp"
#include "quarn/base/testing/mutate.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/detect.hpp"
#include "quarn/core/segment.hpp"
#include "quarn/core/settings.hpp"
#include "quarn/core/text.hpp"

namespace quarn::core {
namespace {

using quarn::testing::for_each_mutation;
using quarn::testing::Mutator;

const std::vector<std::string> kTexts = {
    "The cat sat. The dog ran! Did it? Yes.",
    "  first line\n   second\t\tline  \n\nexam-\r\nple para",
    "東京は日本の首都です。大阪も大きい。",
    "Aa. Bb. 中",
    std::string(30, '\x80') + " A b. " + "caf\xC3\xA9 \xE4\xB8",
};

TEST(Mutations, CleaningTextGivesValidTextAndIsIdempotent) {
  for_each_mutation(kTexts, 3000, 59, [](std::string_view text) {
    const std::string clean = normalize_text(text);
    EXPECT_TRUE(text::is_valid_utf8(clean)) << text;
    EXPECT_EQ(normalize_text(clean), clean) << text;
    return !::testing::Test::HasFailure();
  });
}

// A window is a stretch of the text of at most the limit's characters, with
// the pointer inside it at its place in the text.
TEST(Mutations, AContextWindowIsAStretchOfTheTextAroundThePointer) {
  Mutator random(61);
  for_each_mutation(kTexts, 3000, 67, [&](std::string_view text) {
    const std::size_t offset = random.below(text.size() + 3);
    const std::size_t limit = random.below(40);
    const ContextWindow window = context_window(text, offset, limit);
    const std::size_t pointer = text::floor_char_boundary(text, offset);
    EXPECT_LE(text::count_scalars(window.text), std::max<std::size_t>(limit, 0)) << text;
    EXPECT_LE(window.offset, window.text.size()) << text;
    EXPECT_LE(window.offset, pointer) << text;
    if (window.offset <= pointer) {
      EXPECT_EQ(text.substr(pointer - window.offset, window.text.size()), window.text) << text;
    }
    for (const Span& span : sentence_spans(text)) EXPECT_LE(span.end, text.size()) << text;
    for (const Span& span : word_spans(text)) EXPECT_LE(span.end, text.size()) << text;
    (void)detect_language(text);
    return !::testing::Test::HasFailure();
  });
}

// Any patch either applies wholly, giving settings that read back as
// themselves, or fails and changes nothing.
TEST(Mutations, AnyPatchAppliesWhollyOrNotAtAll) {
  const std::vector<std::string> patches = {
      R"({"appearance":"dark","gestures":{"tapMode":"double","hoverEnabled":false}})",
      R"({"readingLanguages":["en","de"],"excludedApps":["a.exe"],"pausedUntil":12})",
      R"({"historyRetention":{"days7":null},"serviceUrl":"https://q.example/"})",
  };
  const Settings current = Settings::defaults();
  for_each_mutation(patches, 3000, 71, [&](std::string_view text) {
    auto patch = json::parse_to_nlohmann(text);
    if (!patch) return true;
    auto patched = current.apply_patch(*patch);
    if (patched) {
      EXPECT_EQ(settings_from_json(settings_to_json(*patched)), *patched) << text;
    }
    return !::testing::Test::HasFailure();
  });
}

}  // namespace
}  // namespace quarn::core
