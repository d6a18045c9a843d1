#include "record/RecordingQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(uint32_t length, uint32_t seed) {
  std::vector<uint8_t> bytes(length);
  for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// Pushes and pops in the given order on a 100-byte queue; each step says whether the push is
// taken. The cases reach the end of the buffer, the wrap to its start, and the room between the
// newest frame and the oldest once wrapped.
TEST(RecordingQueueTest, RoomIsFoundAroundTheBuffersEnd) {
  struct Step {
    int push;  // a length to push, or -1 to pop the front
    bool taken;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"fills exactly", {{60, true}, {40, true}, {1, false}}},
      {"too long for an empty queue", {{101, false}, {100, true}}},
      {"wraps once the front is free", {{60, true}, {30, true}, {-1, true}, {50, true}}},
      {"no wrap over the oldest", {{60, true}, {30, true}, {-1, true}, {61, false}}},
      {"after wrapping, up to the oldest only",
       {{40, true}, {40, true}, {-1, true}, {30, true}, {11, false}, {10, true}}},
      {"empty frames take a byte", {{99, true}, {0, true}, {0, false}}},
  };
  for (const Case& c : cases) {
    RecordingQueue queue(100);
    std::vector<uint32_t> expected;  // frame numbers still queued
    uint32_t number = 0;
    for (const Step& step : c.steps) {
      if (step.push < 0) {
        RecordingQueue::Frame front;
        ASSERT_TRUE(queue.WaitFront(&front)) << c.name;
        EXPECT_EQ(front.frameNumber, expected.front()) << c.name;
        expected.erase(expected.begin());
        queue.PopFront();
        continue;
      }
      const std::vector<uint8_t> bytes = Bytes(static_cast<uint32_t>(step.push), number);
      const bool pushed = queue.Push(number, 0, bytes.data(), static_cast<uint32_t>(step.push)) ==
                          RecordingQueue::PushResult::Taken;
      EXPECT_EQ(pushed, step.taken) << c.name << ", push of " << step.push;
      if (step.taken) expected.push_back(number);
      ++number;
    }
  }
}

TEST(RecordingQueueTest, ClosingRefusesNewFramesAndHandsOutTheQueuedOnes) {
  RecordingQueue queue(100);
  const std::vector<uint8_t> bytes = Bytes(10, 1);
  ASSERT_EQ(queue.Push(7, 70, bytes.data(), 10), RecordingQueue::PushResult::Taken);
  queue.Close();
  EXPECT_EQ(queue.Push(8, 80, bytes.data(), 10), RecordingQueue::PushResult::Closed);
  RecordingQueue::Frame front;
  ASSERT_TRUE(queue.WaitFront(&front));
  EXPECT_EQ(front.frameNumber, 7u);
  EXPECT_EQ(front.offeredAt, 70);
  queue.PopFront();
  EXPECT_FALSE(queue.WaitFront(&front));
}

// A producer pushing as fast as it can and a consumer checking every byte: every frame taken
// arrives whole and in order, and the refused ones are simply missing.
TEST(RecordingQueueTest, EveryFrameTakenArrivesWholeAndInOrder) {
  constexpr uint32_t kFrames = 20000;
  RecordingQueue queue(64 * 1024);
  std::vector<uint32_t> taken;
  std::thread producer([&] {
    for (uint32_t number = 0; number < kFrames; ++number) {
      const uint32_t length = (number * 2654435761u) % 9000;
      const std::vector<uint8_t> bytes = Bytes(length, number);
      if (queue.Push(number, int64_t{number} * 3, bytes.data(), length) ==
          RecordingQueue::PushResult::Taken) {
        taken.push_back(number);
      }
    }
    queue.Close();
  });
  std::vector<uint32_t> received;
  RecordingQueue::Frame front;
  bool whole = true;
  while (queue.WaitFront(&front)) {
    const std::vector<uint8_t> bytes = Bytes(front.length, front.frameNumber);
    whole = whole && front.length == (front.frameNumber * 2654435761u) % 9000 &&
            front.offeredAt == int64_t{front.frameNumber} * 3 &&
            std::equal(bytes.begin(), bytes.end(), front.payload);
    received.push_back(front.frameNumber);
    queue.PopFront();
  }
  producer.join();
  EXPECT_TRUE(whole);
  EXPECT_EQ(received, taken);
  EXPECT_GT(taken.size(), 0u);
}

}  // namespace
