#include "net/StreamStatistics.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// A multiple of 100, so offsets from it meet the 100 ms bucket borders at round numbers.
constexpr int64_t kStart = 1000000;

struct RateCase {
  const char* name;
  int deliveries;  // one every `stepMs` from kStart
  int64_t stepMs;
  int64_t readAfterMs;  // after kStart
  double expected;
};

class FrameRateTest : public testing::TestWithParam<RateCase> {};

// Deliveries are counted per 100 ms; the rate sums the last second's buckets.
TEST_P(FrameRateTest, CountsTheDeliveriesOfTheLastSecond) {
  const RateCase& c = GetParam();
  StreamStatistics statistics(kStart);
  for (int i = 0; i < c.deliveries; ++i) {
    statistics.CountDelivery(i + 1, false, kStart + i * c.stepMs);
  }
  // In SteadyTwentyFive the read at 3990 covers the buckets from 3000 on: deliveries 75 (at 3000)
  // to 99 (at 3960), which makes 25.
  EXPECT_EQ(statistics.Read(kStart + c.readAfterMs).framesPerSecond, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, FrameRateTest,
    testing::Values(RateCase{"SteadyTwentyFive", 100, 40, 3990, 25},
                    RateCase{"NothingYet", 0, 40, 500, 0},
                    RateCase{"SilentForASecond", 50, 40, 1960 + 1000, 0},
                    // The slots of an earlier second are not counted again when reused.
                    RateCase{"SlotsReusedAfterAPause", 5, 1500, 6000 + 50, 1},
                    RateCase{"Burst", 30, 1, 500, 30}),
    [](const testing::TestParamInfo<RateCase>& info) { return info.param.name; });

TEST(StreamStatisticsTest, PacketsDropsBytesAndSilence) {
  StreamStatistics statistics(kStart);
  EXPECT_EQ(statistics.MillisecondsSinceLastPacket(kStart + 2500), 2500u) << "since the start";
  statistics.CountPacket(100, true, kStart + 3000);
  statistics.CountPacket(50, false, kStart + 3100);
  statistics.CountDelivery(1, false, kStart + 3200);
  statistics.CountDelivery(9, false, kStart + 3300);
  const StreamStatistics::Figures figures = statistics.Read(kStart + 3400);
  EXPECT_EQ(figures.packetsReceived, 2u);
  EXPECT_EQ(figures.packetsDropped, 1u);
  EXPECT_EQ(figures.payloadBytes, 150u);
  EXPECT_EQ(figures.framesDelivered, 2u);
  EXPECT_EQ(figures.frameGaps, 1u);
  EXPECT_EQ(figures.lastFrameNumber, 9);
  EXPECT_EQ(figures.millisecondsSinceLastPacket, 300u);
}

// The receive thread and the worker write while the host reads: every figure ends whole.
TEST(StreamStatisticsTest, WritersOnTwoThreadsAndAReaderAgree) {
  StreamStatistics statistics;
  constexpr int kRounds = 20000;
  std::thread receiver([&] {
    for (int i = 0; i < kRounds; ++i) statistics.CountPacket(10, i % 4 != 0);
  });
  std::thread worker([&] {
    // Every tenth number is skipped.
    for (int i = 0; i < kRounds; ++i) statistics.CountDelivery(i + 1 + (i + 9) / 10, false);
  });
  uint64_t lastSeen = 0;
  for (int i = 0; i < 1000; ++i) {
    const StreamStatistics::Figures figures = statistics.Read();
    EXPECT_GE(figures.packetsReceived, lastSeen);
    lastSeen = figures.packetsReceived;
  }
  receiver.join();
  worker.join();
  const StreamStatistics::Figures figures = statistics.Read();
  EXPECT_EQ(figures.packetsReceived, static_cast<uint64_t>(kRounds));
  EXPECT_EQ(figures.packetsDropped, static_cast<uint64_t>(kRounds / 4));
  EXPECT_EQ(figures.payloadBytes, static_cast<uint64_t>(kRounds) * 10);
  EXPECT_EQ(figures.framesDelivered, static_cast<uint64_t>(kRounds));
  EXPECT_EQ(figures.frameGaps, static_cast<uint64_t>(kRounds / 10));
  EXPECT_EQ(figures.lastFrameNumber, kRounds + kRounds / 10);
}

// A gap is a number skipped within one connection; a new connection starts a run of its own,
// wherever its numbering starts.
TEST(StreamStatisticsTest, GapsAreCountedWithinAConnectionOnly) {
  struct Frame {
    int32_t number;
    bool newRun;
  };
  const struct {
    const char* name;
    std::vector<Frame> frames;
    uint64_t gaps;
  } cases[] = {
      {"in step", {{1, false}, {2, false}, {3, false}}, 0},
      {"a skipped number", {{1, false}, {2, false}, {4, false}}, 1},
      {"a first frame after 1", {{5, false}, {6, false}}, 1},
      {"numbering again from 1", {{1, false}, {2, false}, {1, true}, {2, true}}, 0},
      {"numbering on past a hole", {{1, false}, {2, false}, {4, true}, {5, false}}, 0},
      {"a gap within the new run", {{1, false}, {2, false}, {1, true}, {3, false}}, 1},
      {"repeated number, same run", {{1, false}, {2, false}, {1, false}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamStatistics statistics(kStart);
    for (const Frame& frame : c.frames) statistics.CountDelivery(frame.number, frame.newRun);
    EXPECT_EQ(statistics.Read().frameGaps, c.gaps);
  }
}

}  // namespace
