#include "base/DiagnosticQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kSmall = 1024;  // a reserve of 128 bytes for the rarer lines

struct Taken {
  size_t lines;
  std::vector<std::string> texts;
};

// One Take, its lines split at their NULs.
Taken TakeAll(DiagnosticQueue& queue, size_t capacity = kSmall) {
  std::vector<char> batch(capacity);
  size_t bytes = 0;
  Taken taken{queue.Take(batch.data(), &bytes), {}};
  size_t start = 0;
  for (size_t i = 0; i < bytes; ++i) {
    if (batch[i] != '\0') continue;
    taken.texts.emplace_back(batch.data() + start, i - start);
    start = i + 1;
  }
  EXPECT_EQ(start, bytes) << "the batch ends with a whole line";
  EXPECT_EQ(taken.lines, taken.texts.size());
  return taken;
}

bool Push(DiagnosticQueue& queue, const std::string& text, LineKind kind = LineKind::Event) {
  return queue.Push(text.data(), text.size(), kind);
}

TEST(DiagnosticQueueTest, LinesComeOutWholeInOrderAcrossTheStorageEnd) {
  DiagnosticQueue queue(kSmall);
  // Rounds of lines that do not divide the storage, so that lines wrap around its end.
  int number = 0;
  for (int round = 0; round < 100; ++round) {
    std::vector<std::string> pushed;
    for (int i = 0; i < 3; ++i, ++number) {
      pushed.push_back("line " + std::to_string(number) + (number % 4 == 0 ? "" : "\n"));
      ASSERT_TRUE(Push(queue, pushed.back(), LineKind::Streaming));
    }
    EXPECT_EQ(TakeAll(queue).texts, pushed) << "round " << round;
  }
}

TEST(DiagnosticQueueTest, ALongLineIsCutToTheLongestLineTaken) {
  DiagnosticQueue queue(4 * DiagnosticQueue::kMaxLine);
  const std::string longLine(3 * DiagnosticQueue::kMaxLine, 'x');
  ASSERT_TRUE(Push(queue, longLine));
  const Taken taken = TakeAll(queue, 4 * DiagnosticQueue::kMaxLine);
  ASSERT_EQ(taken.texts.size(), 1u);
  EXPECT_EQ(taken.texts[0], std::string(DiagnosticQueue::kMaxLine - 1, 'x'));
}

// Streaming lines that fill the queue up to its reserve, 17 bytes each with their NUL.
int FillWithStreamingLines(DiagnosticQueue& queue) {
  int pushed = 0;
  while (Push(queue, "framenum=" + std::to_string(100000 + pushed) + "\n", LineKind::Streaming)) {
    ++pushed;
  }
  return pushed;
}

std::vector<std::string> FrameLines(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back("framenum=" + std::to_string(100000 + i) + "\n");
  return lines;
}

TEST(DiagnosticQueueTest, AFullQueueDropsStreamingLinesFirstAndCountsThemInTheirPlace) {
  DiagnosticQueue queue(kSmall);
  const int kept = FillWithStreamingLines(queue);
  ASSERT_EQ(kept, static_cast<int>((kSmall - kSmall / 8) / 17));
  EXPECT_FALSE(Push(queue, "framenum=2\n", LineKind::Streaming));  // the second drop
  // The reserve still takes a rarer line, behind the count of what is missing.
  ASSERT_TRUE(Push(queue, "stop ok\n"));
  std::vector<std::string> expected = FrameLines(kept);
  expected.push_back("diagnostics: 2 lines dropped\n");
  expected.push_back("stop ok\n");
  EXPECT_EQ(TakeAll(queue).texts, expected);
  // The count was given; with room again, lines pass without one.
  ASSERT_TRUE(Push(queue, "framenum=3\n", LineKind::Streaming));
  EXPECT_EQ(TakeAll(queue).texts, std::vector<std::string>{"framenum=3\n"});
}

TEST(DiagnosticQueueTest, DropsWithNothingAfterThemAreCountedOnceTheQueueIsWritten) {
  DiagnosticQueue queue(kSmall);
  const int kept = FillWithStreamingLines(queue);
  EXPECT_EQ(TakeAll(queue).texts, FrameLines(kept));
  EXPECT_EQ(TakeAll(queue).texts, std::vector<std::string>{"diagnostics: 1 lines dropped\n"});
}

TEST(DiagnosticQueueTest, LinesTheWriterCouldNotWriteCountAsDropped) {
  DiagnosticQueue queue(kSmall);
  ASSERT_TRUE(Push(queue, "connect error\n"));
  ASSERT_TRUE(Push(queue, "release telvoro\n"));
  const Taken lost = TakeAll(queue);
  queue.Written(lost.lines);
  ASSERT_TRUE(Push(queue, "stop ok\n"));
  const std::vector<std::string> expected = {"diagnostics: 2 lines dropped\n", "stop ok\n"};
  EXPECT_EQ(TakeAll(queue).texts, expected);
}

// A writer with nothing to write sleeps until a line comes, and that line wakes it: a writer
// that missed it would sleep until an end is asked for, which the test then asks after 10 s.
TEST(DiagnosticQueueTest, AnIdleWriterWakesForTheFirstLine) {
  DiagnosticQueue queue(kSmall);
  ASSERT_TRUE(queue.Attach());
  std::promise<Taken> taken;
  std::future<Taken> result = taken.get_future();
  std::thread writer([&] { taken.set_value(TakeAll(queue)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
      << "nothing to write, nothing taken";
  ASSERT_TRUE(Push(queue, "stop ok\n"));
  const bool woke = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!woke) queue.AskToEnd();
  writer.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(result.get().texts, std::vector<std::string>{"stop ok\n"});
}

TEST(DiagnosticQueueTest, TheWriterLeavesOnceEverythingIsTakenOrItsWriteFailed) {
  DiagnosticQueue queue(kSmall);
  ASSERT_TRUE(queue.Attach());
  EXPECT_FALSE(queue.Attach()) << "one writer at a time";
  ASSERT_TRUE(Push(queue, "stop ok\n"));
  queue.AskToEnd();
  EXPECT_FALSE(queue.WaitUntilDetached(std::chrono::milliseconds(0)));
  EXPECT_EQ(TakeAll(queue).lines, 1u) << "what is queued is written first";
  queue.Written(0);
  EXPECT_EQ(TakeAll(queue).lines, 0u);
  EXPECT_TRUE(queue.WaitUntilDetached(std::chrono::milliseconds(0)));

  // A writer whose write failed leaves at once when asked, leaving the rest queued.
  ASSERT_TRUE(queue.Attach());
  ASSERT_TRUE(Push(queue, "one\n"));
  queue.Written(TakeAll(queue).lines);
  ASSERT_TRUE(Push(queue, "two\n"));
  queue.AskToEnd();
  EXPECT_EQ(TakeAll(queue).lines, 0u);
  EXPECT_TRUE(queue.WaitUntilDetached(std::chrono::milliseconds(0)));
  ASSERT_TRUE(queue.Attach());
  const std::vector<std::string> kept = {"diagnostics: 1 lines dropped\n", "two\n"};
  EXPECT_EQ(TakeAll(queue).texts, kept) << "kept for the next writer";
}

}  // namespace
