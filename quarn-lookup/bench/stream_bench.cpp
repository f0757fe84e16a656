// Throughput of turning a streamed SSE body into lookup updates, and the
// delay from a chunk leaving the loopback server to its update leaving the
// provider.

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "cloud.hpp"
#include "lines.hpp"
#include "quarn/core/testing/memory_token_store.hpp"
#include "quarn/tools/service_double.hpp"
#include "stream.hpp"

namespace quarn::lookup {
namespace {

// 10,000 delta events of about 100 bytes, together about 1 MB: a word answer
// whose field lines are cut into pieces.
std::string delta_body() {
  std::string body;
  const std::string line =
      "{\"field\":\"generalMeaning\",\"value\":\"the land alongside a river or a lake, "
      "sloping\"}\n";
  std::size_t at = 0;
  for (int i = 0; i < 10'000; ++i) {
    std::string piece = line.substr(at % line.size(), 50);
    at += piece.size();
    body += tools::sse_event(tools::cloud_delta(piece));
    body += "\n";
  }
  return body;
}

void ParseSseBodyIntoUpdates(benchmark::State& state) {
  const std::string body = delta_body();
  const std::size_t chunk = 16 * 1024;
  std::size_t updates = 0;
  for (auto _ : state) {
    BodyLines lines;
    WordStream stream;
    core::WordEntry entry{"bank"};
    StreamSink sink = word_stream_sink(stream, entry, [&](LookupUpdate) { ++updates; });
    for (std::size_t at = 0; at < body.size(); at += chunk) {
      lines.push(std::string_view(body).substr(at, chunk));
      while (std::optional<std::string> line = lines.take_buffered_line()) {
        std::optional<CloudEvent> event = parse_cloud_event(*line);
        if (!event) continue;
        if (auto* delta = std::get_if<CloudEvent::Delta>(&event->value)) {
          sink({StreamEvent::Delta{std::move(delta->text)}});
        }
      }
    }
    benchmark::DoNotOptimize(entry);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["updates"] =
      benchmark::Counter(static_cast<double>(updates), benchmark::Counter::kAvgIterations);
}
BENCHMARK(ParseSseBodyIntoUpdates)->Unit(benchmark::kMillisecond);

// The same body read as a sentence answer: every piece becomes a
// TranslationDelta, so the cost is the event parsing alone.
void ParseSseBodyIntoTranslationUpdates(benchmark::State& state) {
  const std::string body = delta_body();
  const std::size_t chunk = 16 * 1024;
  std::size_t updates = 0;
  for (auto _ : state) {
    BodyLines lines;
    TranslationStream stream;
    core::SentenceEntry entry;
    StreamSink sink = translation_stream_sink(stream, entry, [&](LookupUpdate) { ++updates; });
    for (std::size_t at = 0; at < body.size(); at += chunk) {
      lines.push(std::string_view(body).substr(at, chunk));
      while (std::optional<std::string> line = lines.take_buffered_line()) {
        std::optional<CloudEvent> event = parse_cloud_event(*line);
        if (!event) continue;
        if (auto* delta = std::get_if<CloudEvent::Delta>(&event->value)) {
          sink({StreamEvent::Delta{std::move(delta->text)}});
        }
      }
    }
    benchmark::DoNotOptimize(entry);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["updates"] =
      benchmark::Counter(static_cast<double>(updates), benchmark::Counter::kAvgIterations);
}
BENCHMARK(ParseSseBodyIntoTranslationUpdates)->Unit(benchmark::kMillisecond);

// Each chunk is sent after a pause, so it arrives alone; the time from the
// server handing it to the socket to the provider's sink receiving its delta
// is an upper bound of the delay after the last byte arrived.
void ChunkToUpdateLatency(benchmark::State& state) {
  RuntimeOptions options;
  options.worker_threads = 2;
  Runtime runtime(options);
  auto client = std::make_shared<net::HttpClient>(runtime);
  tools::ServiceDouble server;
  CloudProvider cloud({server.base_url(), "windows/0.1.0",
                       std::make_shared<core::testing::MemoryTokenStore>("token")},
                      client);
  constexpr int kChunks = 20;
  tools::ScriptedAnswer answer;
  for (int i = 0; i < kChunks; ++i) {
    answer.chunks.push_back(
        {tools::sse_event(tools::cloud_delta("piece")), std::chrono::milliseconds(i == 0 ? 0 : 2)});
  }
  server.answer("/api/quarn/v1/lookup/word", answer);
  for (auto _ : state) {
    std::vector<std::chrono::steady_clock::time_point> received;
    std::size_t sent_before = server.chunk_send_times().size();
    std::promise<void> done;
    runtime.spawn([&]() -> Task<void> {
      StreamSink sink = [&](StreamEvent) { received.push_back(std::chrono::steady_clock::now()); };
      ProviderOperation operation = cloud.lookup_word({"bank", "en", "zh", {}}, std::move(sink));
      co_await std::move(operation);
      done.set_value();
    });
    done.get_future().wait();
    std::vector<std::chrono::steady_clock::time_point> sent = server.chunk_send_times();
    double total = 0;
    for (std::size_t i = 0; i < received.size(); ++i) {
      total += std::chrono::duration<double>(received[i] - sent[sent_before + i]).count();
    }
    state.SetIterationTime(total / static_cast<double>(received.size()));
  }
}
BENCHMARK(ChunkToUpdateLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

// The transport's share of that delay: from the server handing a chunk to the
// socket to libcurl giving it to the transfer's observer, without the task.
void ChunkToTransferLatency(benchmark::State& state) {
  RuntimeOptions options;
  options.worker_threads = 1;
  Runtime runtime(options);
  net::HttpClient client(runtime);
  tools::ServiceDouble server;
  tools::ScriptedAnswer answer;
  for (int i = 0; i < 20; ++i) {
    answer.chunks.push_back(
        {tools::sse_event(tools::cloud_delta("piece")), std::chrono::milliseconds(i == 0 ? 0 : 2)});
  }
  server.answer("/x", answer);
  struct Times : net::TransferObserver {
    std::vector<std::chrono::steady_clock::time_point> received;
    void on_head(int) override {}
    void on_data(std::string_view) override {
      received.push_back(std::chrono::steady_clock::now());
    }
  };
  const net::HttpRequest request{url::HttpUrl::parse(server.base_url() + "/x").value(), {}, "{}"};
  for (auto _ : state) {
    Times times;
    net::TransferControl control;
    std::size_t sent_before = server.chunk_send_times().size();
    (void)client.perform(request, times, control);
    std::vector<std::chrono::steady_clock::time_point> sent = server.chunk_send_times();
    double total = 0;
    for (std::size_t i = 0; i < times.received.size(); ++i) {
      total += std::chrono::duration<double>(times.received[i] - sent[sent_before + i]).count();
    }
    state.SetIterationTime(total / static_cast<double>(times.received.size()));
  }
}
BENCHMARK(ChunkToTransferLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

// The machine's floor under both delays above: a chunk sent over a loopback
// TCP connection, after the same pause, to a thread asleep in poll() until
// recv() returns it. No HTTP, no libcurl, no task.
void LoopbackSocketWakeLatency(benchmark::State& state) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int server = ::accept(listener, nullptr, nullptr);
  int on = 1;
  ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const std::string chunk = tools::sse_event(tools::cloud_delta("piece"));
  constexpr int kChunks = 20;
  for (auto _ : state) {
    std::vector<std::chrono::steady_clock::time_point> sent(kChunks);
    std::thread sender([&] {
      for (int i = 0; i < kChunks; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        sent[i] = std::chrono::steady_clock::now();
        (void)::send(server, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      }
    });
    double total = 0;
    std::vector<char> buffer(chunk.size());
    for (int i = 0; i < kChunks; ++i) {
      pollfd ready{client, POLLIN, 0};
      ::poll(&ready, 1, 1000);
      std::size_t received = 0;
      while (received < chunk.size()) {
        ssize_t got = ::recv(client, buffer.data() + received, chunk.size() - received, 0);
        if (got <= 0) break;
        received += static_cast<std::size_t>(got);
      }
      total += std::chrono::duration<double>(std::chrono::steady_clock::now() - sent[i]).count();
    }
    sender.join();
    state.SetIterationTime(total / kChunks);
  }
  ::close(client);
  ::close(server);
  ::close(listener);
}
BENCHMARK(LoopbackSocketWakeLatency)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20);

// The floor of the hop from the transfer thread to the task: waking a thread
// asleep on a condition variable, after the same pause.
void ThreadWakeLatency(benchmark::State& state) {
  constexpr int kWakes = 20;
  for (auto _ : state) {
    std::mutex mutex;
    std::condition_variable changed;
    int posted = 0;
    std::vector<std::chrono::steady_clock::time_point> sent(kWakes);
    std::thread sender([&] {
      for (int i = 0; i < kWakes; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard lock(mutex);
        sent[i] = std::chrono::steady_clock::now();
        ++posted;
        changed.notify_one();
      }
    });
    double total = 0;
    for (int i = 0; i < kWakes; ++i) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return posted > i; });
      total += std::chrono::duration<double>(std::chrono::steady_clock::now() - sent[i]).count();
    }
    sender.join();
    state.SetIterationTime(total / kWakes);
  }
}
BENCHMARK(ThreadWakeLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace
}  // namespace quarn::lookup
