// Speed of the OCR text assembly on full-screen inputs.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "quarn/ocr/blocks.hpp"
#include "quarn/ocr/reassemble.hpp"

namespace quarn::ocr {
namespace {

// Times line reassembly with text joining, block layout and colour sampling on synthetic screens.
// Each benchmark builds its input before the timed loop, and fixed random seeds repeat the same
// input on every run. The words below feed the screen builder, whose engine lines pass through
// reassemble_lines before the later stages use them.
const char* const kWords[] = {
    "the",  "reading",  "assistant",  "points",  "at",    "a",
    "word", "and",      "shows",      "what",    "it",    "means",
    "in",   "context",  "well-known", "example", "text.", "Paris\u2014London",
    "42",   "sentence."};

// Engine lines of `words_per_line` words in `columns` columns of paragraphs
// over a 1920 x 1080 screen, words in a shuffled engine order.
std::vector<std::vector<OcrWord>> screen_of_words(std::size_t lines, std::size_t words_per_line,
                                                  std::size_t columns) {
  std::mt19937 random(7);
  std::vector<std::vector<OcrWord>> engine;
  const double column_width = 1920.0 / static_cast<double>(columns);
  // Rounded up so that i / rows stays below columns: 200 lines in 2 columns give 100 rows and a
  // pitch of 10.8 pixels.
  const std::size_t rows = (lines + columns - 1) / columns;
  const double pitch = 1080.0 / static_cast<double>(rows);
  for (std::size_t i = 0; i < lines; ++i) {
    const std::size_t column = i / rows, row = i % rows;
    // Every six rows add 0.4 of a pitch, so row 5 starts at 5 pitches but row 6 at 6.4, which
    // opens a paragraph gap.
    const double y = pitch * static_cast<double>(row) + (row / 6) * 0.4 * pitch;
    double x = column_width * static_cast<double>(column) + 8;
    std::vector<OcrWord> words;
    for (std::size_t w = 0; w < words_per_line; ++w) {
      std::string text = kWords[random() % std::size(kWords)];
      // Counts bytes, not characters, and must be read before the text is moved from.
      const double width = 7.0 * static_cast<double>(text.size());
      // Tops vary by 0, 0.3 or 0.6 pixels within a line.
      words.push_back({std::move(text), {x, y + (random() % 3) * 0.3, width, pitch * 0.7}});
      x += width + 5;
    }
    engine.push_back(std::move(words));
  }
  // Only whole lines change places; words inside a line stay left to right.
  std::shuffle(engine.begin(), engine.end(), random);
  return engine;
}

// 2,000 recognised words: 200 lines of 10 words in two columns.
void BM_ReassembleLinesAndParagraphs(benchmark::State& state) {
  const auto engine = screen_of_words(200, 10, 2);
  for (auto _ : state) {
    // Taken by value, so each iteration also times a copy of the input, which stays intact for the
    // next.
    auto lines = reassemble_lines(engine);
    std::string text = text_of_lines(lines);
    benchmark::DoNotOptimize(text);
  }
  // 200 lines times 10 words; keep in step with the arguments above.
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_ReassembleLinesAndParagraphs)->Unit(benchmark::kMillisecond);

// A full-screen capture of 300 lines in three columns.
void BM_LayoutBlocks(benchmark::State& state) {
  const auto lines = reassemble_lines(screen_of_words(300, 6, 3));
  for (auto _ : state) {
    auto blocks = layout_blocks(lines);
    benchmark::DoNotOptimize(blocks);
  }
}
BENCHMARK(BM_LayoutBlocks)->Unit(benchmark::kMillisecond);

// Colours of every line of a 1920 x 1080 capture of 300 lines.
void BM_BlockColorsOfACapture(benchmark::State& state) {
  core::BgraImage picture;
  picture.width = 1920;
  picture.height = 1080;
  picture.data.resize(std::size_t{1920} * 1080 * 4);
  std::mt19937 random(11);
  for (std::size_t i = 0; i < picture.data.size(); ++i) {
    // Every fourth byte is an opaque alpha; the colour bytes are light noise from 200 to 255.
    picture.data[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : 200 + random() % 56);
  }
  const auto lines = reassemble_lines(screen_of_words(300, 6, 3));
  for (auto _ : state) {
    // One iteration covers all the lines, so the reported time is per capture.
    for (const auto& line : lines) {
      auto colours = block_colors(picture, line.rect);
      benchmark::DoNotOptimize(colours);
    }
  }
}
BENCHMARK(BM_BlockColorsOfACapture)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarn::ocr
