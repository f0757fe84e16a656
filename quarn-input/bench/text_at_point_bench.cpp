// A text-at-point read through the fake accessibility tree over a 100 KB
// document: the readers' own cost (segmentation around the word, the
// sentence and the context window) with a provider that answers at once.
#include <benchmark/benchmark.h>

#include <string>

#include "quarn/input/fake/automation.hpp"
#include "quarn/input/fake/clock.hpp"
#include "quarn/input/uia.hpp"

namespace quarn::input {
namespace {

const std::string kSentence =
    "When the committee finally published its report on the state of the river, most readers "
    "were surprised to learn that the water had become cleaner over the last decade. ";

// About 100 KB: paragraphs of `sentences_per_paragraph` sentences.
std::string document_text(std::size_t sentences_per_paragraph) {
  std::string text;
  std::size_t sentences = 0;
  while (text.size() < 100 * 1024) {
    text += kSentence;
    if (++sentences % sentences_per_paragraph == 0) text += '\n';
  }
  return text;
}

void BM_TextAtPoint(benchmark::State& state) {
  fake::FakeAutomation automation;
  fake::ManualClock clock;
  auto& editor =
      automation.add_element({.bounds = ScreenRect{0, 0, 4000, 100000}, .process_id = 1});
  editor.set_document(fake::FakeDocument(
      document_text(static_cast<std::size_t>(state.range(0))),
      {.left = 0, .top = 0, .char_width = 8, .line_height = 16, .wrap_columns = 400}));
  auto session = automation.open();
  UiaThreadState thread_state{.automation = **session, .windows = nullptr, .clock = clock};
  // A word about 11000 characters into its paragraph, so that the long
  // paragraph is read to its 16000-character limit.
  const Point point = *editor.document()->centre_of("decade", 60);
  for (auto _ : state) {
    UiaPointReply reply = serve_text_at_point(thread_state, point.x, point.y);
    if (!std::holds_alternative<UiaWord>(reply.result)) state.SkipWithError("no word was read");
    benchmark::DoNotOptimize(reply);
  }
  state.SetLabel(std::to_string(state.range(0)) + " sentences a paragraph");
}
// Paragraphs of 5 sentences (about 900 bytes), and one paragraph of 100 KB
// (read up to its 16000-character limit).
BENCHMARK(BM_TextAtPoint)->Arg(5)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quarn::input
