// The panel view is rebuilt whole after every streamed update; these measure
// the rebuild of a full word card, with and without the update before it, and
// one translation piece of a paragraph.

#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "quarn/core/panel.hpp"

namespace quarn::core {
namespace {

// A word panel with every card field, a context whose translation is shown,
// and a drawer holding an answered follow-up.
PanelState full_word_card() {
  PanelState state(11, "raised",
                   "After months of debate the central bank finally raised its key interest "
                   "rates by half a point, surprising many traders in London.",
                   "zh-Hans", "en");
  state.reading_languages = {"en", "zh"};
  state.context_language = "en";
  state.sentence_translation_requested = true;
  state.apply_update({LookupUpdate::Started{"en", "zh-Hans", LookupKind::word}});
  state.apply_update({LookupUpdate::Requesting{}});
  const std::pair<std::size_t, std::string> fields[] = {
      {0, "raised"},
      {1, "raise"},
      {2, "/reɪzd/"},
      {3, "verb"},
      {4, "提高（利率等）；使增加"},
      {5, "举起；提升；筹集；抚养；提出（问题）"},
      {6, "经过数月的争论，央行终于将关键利率上调了半个百分点，令伦敦的许多交易员感到意外。"},
      {7, "The company raised prices twice this year."},
      {8, "公司今年两次提价。"},
      {9, "neutral"},
  };
  for (const auto& [index, value] : fields) state.apply_update({LookupUpdate::Field{value, index}});
  state.explain.open = true;
  state.explain.answer =
      "“Raise” here means to increase an amount or level.\n\nCentral banks raise rates to "
      "cool inflation.\nIt is a regular past form.";
  state.explain.ask("Is it the same as “rise”?");
  state.explain.answer = "No. “Rise” takes no object; “raise” needs one.\n\nPrices rise.";
  return state;
}

void BM_RebuildFullWordCardAfterOneUpdate(benchmark::State& bench) {
  PanelState state = full_word_card();
  const LookupUpdate update{LookupUpdate::Field{"举起；提升；筹集；抚养", 5}};
  for (auto _ : bench) {
    state.apply_update(update);
    PanelView view = build_panel_view(state);
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_RebuildFullWordCardAfterOneUpdate);

void BM_BuildFullWordCardView(benchmark::State& bench) {
  const PanelState state = full_word_card();
  for (auto _ : bench) {
    PanelView view = build_panel_view(state);
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_BuildFullWordCardView);

void BM_RebuildParagraphAfterOneTranslationPiece(benchmark::State& bench) {
  std::string text;
  for (int paragraph = 0; paragraph < 4; ++paragraph) {
    if (!text.empty()) text += "\n\n";
    text += "Quarn reads the text under the pointer and shows what it means in that sentence. ";
    text += "It streams the answer as it arrives.";
  }
  PanelState state(3, text, {}, "zh-Hans", "en");
  for (int term = 0; term < 8; ++term) {
    state.apply_update({LookupUpdate::KeyTerm{"term " + std::to_string(term), "词语"}});
  }
  state.saved_terms.insert("term 3");
  state.translation = std::string(600, 'x');
  const LookupUpdate update{LookupUpdate::TranslationDelta{"。"}};
  for (auto _ : bench) {
    state.apply_update(update);
    PanelView view = build_panel_view(state);
    benchmark::DoNotOptimize(view);
    state.translation.resize(600);  // back to the same length each round
  }
}
BENCHMARK(BM_RebuildParagraphAfterOneTranslationPiece);

}  // namespace
}  // namespace quarn::core
