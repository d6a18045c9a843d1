/*
 * Accounts for each line that goes through a DiagnosticChannel: numbered lines enter through Emit,
 * a RecordingSink keeps what the writer thread hands it, and Count sorts that into numbers per
 * thread, drop totals and foreign text. Received plus dropped must then equal emitted. The channel
 * owns the sink, so a test takes its reference before moving the pointer in. The final reading of
 * the lines comes after StopWriter has returned true.
 */
#include "base/DiagnosticChannel.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The channel with a writer thread against sinks of the test's own: many emitting threads and
// a slow writer, and a writer stuck in a write.

namespace {

using std::chrono::milliseconds;

void Emit(DiagnosticChannel& channel, LineKind kind, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  channel.Emit(kind, format, arguments);
  va_end(arguments);
}

// Keeps every line it is given; optionally slow, or stuck until released.
class RecordingSink : public DiagnosticSink {
 public:
  explicit RecordingSink(milliseconds pause = milliseconds(0)) : pause(pause) {}

  // A batch is lines laid end to end, each closed by a NUL. "t0 0\n" and "t0 1\n" make 12 bytes,
  // and `at` goes 0, 6, 12.
  bool Write(char* lines, size_t bytes) override {
    std::unique_lock<std::mutex> hold(lock);
    // Counted before the wait below, so that WaitForWrites also sees a write that is stuck.
    ++writes;
    changed.notify_all();
    changed.wait(hold, [&] { return !stuck; });
    for (size_t at = 0; at < bytes; at += std::strlen(lines + at) + 1)
      received.push_back(lines + at);
    // The pause is slept without the lock, which keeps the sink's other methods from waiting for
    // it.
    hold.unlock();
    std::this_thread::sleep_for(pause);
    return true;
  }

  void Stick() {
    std::lock_guard<std::mutex> hold(lock);
    stuck = true;
  }
  void Release() {
    std::lock_guard<std::mutex> hold(lock);
    stuck = false;
    changed.notify_all();
  }
  // False after ten seconds without enough writes; writes made before the call count too.
  bool WaitForWrites(int count) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return writes >= count; });
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(lock);
    return received;
  }

 private:
  const milliseconds pause;
  std::mutex lock;
  std::condition_variable changed;
  bool stuck = false;
  int writes = 0;
  std::vector<std::string> received;
};

// What a sink received: the lines of each emitting thread, "t<thread> <number>\n", and the sum
// of the drop counts. Every other line is torn or foreign.
struct Tally {
  std::vector<std::vector<int>> numbers;
  unsigned long dropped = 0;
  std::vector<std::string> foreign;
};

Tally Count(const std::vector<std::string>& lines, int threads) {
  Tally tally;
  tally.numbers.resize(threads);
  for (const std::string& line : lines) {
    int thread = -1;
    int number = -1;
    unsigned dropped = 0;
    char end = 0;
    // The %c must catch the newline. Rebuilding the line rejects what sscanf lets pass, such as
    // "t0 05\n" or a second line stuck on behind the first.
    if (std::sscanf(line.c_str(), "t%d %d%c", &thread, &number, &end) == 3 && end == '\n' &&
        thread >= 0 && thread < threads &&
        line == "t" + std::to_string(thread) + " " + std::to_string(number) + "\n") {
      tally.numbers[thread].push_back(number);
    } else if (std::sscanf(line.c_str(), "diagnostics: %u lines dropped%c", &dropped, &end) == 2 &&
               end == '\n') {
      tally.dropped += dropped;
    } else {
      tally.foreign.push_back(line);
    }
  }
  return tally;
}

TEST(DiagnosticChannelTest, ManyThreadsAgainstASlowWriterLoseNoLineUncountedAndTearNone) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 3000;
  DiagnosticChannel channel(4096);
  auto owned = std::make_unique<RecordingSink>(milliseconds(1));
  RecordingSink& sink = *owned;
  channel.UseSink(std::move(owned));
  channel.StartWriter();

  std::vector<std::thread> emitters;
  for (int thread = 0; thread < kThreads; ++thread) {
    emitters.emplace_back([&channel, thread] {
      for (int number = 0; number < kLinesEach; ++number) {
        // Every tenth line is an event, so the order check below covers both kinds mixed in one
        // thread.
        const LineKind kind = number % 10 == 0 ? LineKind::Event : LineKind::Streaming;
        Emit(channel, kind, "t%d %d\n", thread, number);
      }
    });
  }
  for (std::thread& emitter : emitters) emitter.join();
  ASSERT_TRUE(channel.StopWriter(milliseconds(20000)));

  const Tally tally = Count(sink.Lines(), kThreads);
  // The message is evaluated only on failure, so front() is not called on an empty vector.
  EXPECT_TRUE(tally.foreign.empty()) << "torn or mixed line: " << tally.foreign.front();
  size_t written = 0;
  for (int thread = 0; thread < kThreads; ++thread) {
    const std::vector<int>& numbers = tally.numbers[thread];
    written += numbers.size();
    for (size_t i = 1; i < numbers.size(); ++i) {
      // Gaps are allowed, since lines may be dropped: 3 then 7 passes, while 7 then 7 or 7 then 3
      // fails.
      ASSERT_LT(numbers[i - 1], numbers[i]) << "thread " << thread << " out of order";
    }
  }
  EXPECT_EQ(written + tally.dropped, static_cast<size_t>(kThreads * kLinesEach));
  EXPECT_GT(tally.dropped, 0u) << "the writer was never behind; the test proves nothing";
}

TEST(DiagnosticChannelTest, AWriterStuckInAWriteHoldsUpNeitherEmittersNorItsOwnerForLong) {
  constexpr int kLines = 20000;
  DiagnosticChannel channel(4096);
  auto owned = std::make_unique<RecordingSink>();
  RecordingSink& sink = *owned;
  channel.UseSink(std::move(owned));
  // Set before the writer starts, so that its first write is sure to block.
  sink.Stick();
  channel.StartWriter();
  Emit(channel, LineKind::Event, "t0 0\n");
  // From here the writer is inside Write, and nothing drains the queue during the flood below.
  ASSERT_TRUE(sink.WaitForWrites(1));

  for (int number = 1; number < kLines; ++number) {
    Emit(channel, LineKind::Streaming, "t0 %d\n", number);
  }
  Emit(channel, LineKind::Event, "stop ok\n");
  EXPECT_FALSE(channel.StopWriter(milliseconds(50))) << "the write has not returned";
  channel.StartWriter();  // the stuck writer is kept, not doubled

  sink.Release();
  ASSERT_TRUE(channel.StopWriter(milliseconds(20000)));
  std::vector<std::string> lines = sink.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "stop ok\n") << "the reserve kept the last event line";
  // This line carries no number, and Count would report it as foreign.
  lines.pop_back();
  const Tally tally = Count(lines, 1);
  EXPECT_TRUE(tally.foreign.empty()) << tally.foreign.front();
  // Numbers 0 to 19,999 were emitted, the first of them before the flood.
  EXPECT_EQ(tally.numbers[0].size() + tally.dropped, static_cast<size_t>(kLines));
  EXPECT_GT(tally.dropped, 0u);
}

}  // namespace
