// How the streamed-answer readers' cost grows with a peer's line and buffer
// sizes, on inputs of size n and 4n fed in small pieces: it should be linear.
#include <benchmark/benchmark.h>

#include <string>

#include "segments.hpp"
#include "stream.hpp"

namespace quarn::lookup {
namespace {

constexpr std::size_t kPiece = 50;

template <typename Feed>
void in_pieces(const std::string& text, Feed feed) {
  for (std::size_t at = 0; at < text.size(); at += kPiece) {
    feed(std::string_view(text).substr(at, kPiece));
  }
}

void BM_LongWordLine(benchmark::State& state) {
  const std::string line =
      "{\"field\":\"generalMeaning\",\"value\":\"" + std::string(state.range(0), 'w') + "\"}\n";
  for (auto _ : state) {
    WordStream stream;
    in_pieces(line, [&](std::string_view piece) {
      benchmark::DoNotOptimize(feed_word_stream(stream, piece));
    });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_LongWordLine)->Arg(100'000)->Arg(400'000)->Unit(benchmark::kMicrosecond);

void BM_LongTermLine(benchmark::State& state) {
  const std::string answer = "translation\n<<TERMS>>\n{\"term\":\"bank\",\"meaning\":\"" +
                             std::string(state.range(0), 'm') + "\"}\n";
  for (auto _ : state) {
    TranslationStream stream;
    in_pieces(answer, [&](std::string_view piece) {
      benchmark::DoNotOptimize(feed_translation_stream(stream, piece));
    });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_LongTermLine)->Arg(100'000)->Arg(400'000)->Unit(benchmark::kMicrosecond);

// A segment that never ends, with a stray "<<" now and then and no ">>".
void BM_LongSegmentBuffer(benchmark::State& state) {
  std::string answer = "<<0>> ";
  while (answer.size() < static_cast<std::size_t>(state.range(0))) answer += "text << more ";
  for (auto _ : state) {
    SegmentParser parser(1);
    in_pieces(answer, [&](std::string_view piece) {
      benchmark::DoNotOptimize(parse_segment_stream(parser, piece));
    });
    benchmark::DoNotOptimize(finish_segment_stream(parser));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_LongSegmentBuffer)->Arg(100'000)->Arg(400'000)->Unit(benchmark::kMicrosecond);

void BM_SegmentRequestOfAngleRuns(benchmark::State& state) {
  const std::vector<std::string> segments = {std::string(state.range(0), '<')};
  for (auto _ : state) benchmark::DoNotOptimize(segment_request_text(segments));
}
BENCHMARK(BM_SegmentRequestOfAngleRuns)->Arg(25'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quarn::lookup
