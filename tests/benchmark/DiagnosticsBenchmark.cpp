// The cost of one frame line on the emitting thread (a pin's worker, once per frame): the
// printf the library used before, with and without the flush after each line, beside the
// library's own call with its lines queued to a writer thread, switched off, or dropped
// because the writer is stuck. Every output is /dev/null, so no figure includes a disk.

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>

#include "base/DiagnosticChannel.h"
#include "base/Diagnostics.h"

namespace {

using std::chrono::milliseconds;

constexpr char kFrameLine[] = "framenum=%d,get video %d\n";

void Emit(DiagnosticChannel& channel, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  channel.Emit(LineKind::Streaming, format, arguments);
  va_end(arguments);
}

// printf's stream to a redirected standard output, as the pins wrote their lines before: fully
// buffered, written out when the buffer fills.
void BM_PrintfBuffered(benchmark::State& state) {
  FILE* output = std::fopen("/dev/null", "w");
  int frame = 0;
  for (auto _ : state) std::fprintf(output, kFrameLine, ++frame, 1);
  std::fclose(output);
}

// The same into a pipe that a thread of its own drains, as a host that reads the output does:
// every 4 KiB the buffer goes into the pipe, and the reader takes it on another core.
void BM_PrintfBufferedToDrainedPipe(benchmark::State& state) {
  int ends[2];
  if (pipe(ends) != 0) return state.SkipWithError("no pipe");
  std::thread reader([&] {
    char sink[65536];
    while (read(ends[0], sink, sizeof sink) > 0) {
    }
  });
  FILE* output = fdopen(ends[1], "w");
  int frame = 0;
  for (auto _ : state) std::fprintf(output, kFrameLine, ++frame, 1);
  std::fclose(output);
  reader.join();
  close(ends[0]);
}

// The api lines before: printf, then fflush, so each line reached a pipe at once.
void BM_PrintfFlushed(benchmark::State& state) {
  FILE* output = std::fopen("/dev/null", "w");
  int frame = 0;
  for (auto _ : state) {
    std::fprintf(output, kFrameLine, ++frame, 1);
    std::fflush(output);
  }
  std::fclose(output);
}

// The library's call, queued: the line is formatted and handed to the writer thread.
void BM_EmitQueued(benchmark::State& state) {
  DiagnosticChannel& channel = ProcessDiagnostics();
  channel.Configure("file:/dev/null");
  channel.StartWriter();
  int frame = 0;
  for (auto _ : state) PrintStreamingDiagnostic(kFrameLine, ++frame, 1);
  channel.StopWriter(milliseconds(10000));
}

// The emitting thread's own share at the rates of a playback, where the writer sleeps between
// its batches: bursts of lines into a queue with room, emptied between the bursts, untimed.
void BM_EmitQueuedUncontended(benchmark::State& state) {
  constexpr int kBurst = 500;  // 13,000 bytes: below half the queue, so the writer is not woken
  DiagnosticChannel channel;
  channel.UseSink(std::make_unique<DescriptorSink>("/dev/null"));
  int frame = 0;
  while (state.KeepRunningBatch(kBurst)) {
    for (int line = 0; line < kBurst; ++line) Emit(channel, kFrameLine, ++frame, 1);
    state.PauseTiming();
    channel.StartWriter();
    channel.StopWriter(milliseconds(10000));
    state.ResumeTiming();
  }
}

void BM_EmitOff(benchmark::State& state) {
  ProcessDiagnostics().Configure("off");
  int frame = 0;
  for (auto _ : state) PrintStreamingDiagnostic(kFrameLine, ++frame, 1);
}

// A writer stuck in a write: every line finds the queue full and is only counted.
class StuckSink : public DiagnosticSink {
 public:
  bool Write(char*, size_t) override {
    std::lock_guard<std::mutex> wait(stuck);
    return true;
  }
  std::mutex stuck;
};

void BM_EmitDropped(benchmark::State& state) {
  DiagnosticChannel channel;
  auto owned = std::make_unique<StuckSink>();
  StuckSink& sink = *owned;
  sink.stuck.lock();
  channel.UseSink(std::move(owned));
  channel.StartWriter();
  int frame = 0;
  for (int line = 0; line < 100000; ++line) Emit(channel, kFrameLine, ++frame, 1);
  for (auto _ : state) Emit(channel, kFrameLine, ++frame, 1);
  sink.stuck.unlock();
  channel.StopWriter(milliseconds(10000));
}

}  // namespace

BENCHMARK(BM_PrintfBuffered);
BENCHMARK(BM_PrintfBufferedToDrainedPipe);
BENCHMARK(BM_PrintfFlushed);
BENCHMARK(BM_EmitQueued);
BENCHMARK(BM_EmitQueuedUncontended);
BENCHMARK(BM_EmitOff);
BENCHMARK(BM_EmitDropped);

BENCHMARK_MAIN();
