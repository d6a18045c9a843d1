#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "net/ReconnectSchedule.h"

namespace {

// The delay before attempt n (from 0) lies between half its base and the base, the base being
// the first delay doubled n times and held at the longest.
TEST(ReconnectScheduleTest, DelaysDoubleUpToTheLongestWithinTheirJitter) {
  const struct {
    const char* name;
    int32_t first;
    int32_t longest;
    std::vector<int32_t> bases;
  } cases[] = {
      {"defaults", 500, 8000, {500, 1000, 2000, 4000, 8000, 8000, 8000}},
      {"longest not a doubling", 300, 1000, {300, 600, 1000, 1000}},
      {"longest below first", 700, 100, {700, 700, 700}},
      {"first of zero", 0, 4, {1, 2, 4, 4}},
      {"longest near the top",
       1 << 30,
       std::numeric_limits<int32_t>::max(),
       {1 << 30, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t seed : {1u, 7u, 0xDEADBEEFu}) {
      ReconnectSchedule schedule(c.first, c.longest, seed);
      for (size_t n = 0; n < c.bases.size(); ++n) {
        const int32_t delay = schedule.NextDelayMs();
        EXPECT_GE(delay, c.bases[n] / 2) << "attempt " << n << ", seed " << seed;
        EXPECT_LE(delay, c.bases[n]) << "attempt " << n << ", seed " << seed;
      }
      EXPECT_EQ(schedule.Attempts(), static_cast<int32_t>(c.bases.size()));
    }
  }
}

TEST(ReconnectScheduleTest, ResetStartsAgainAtTheFirstDelay) {
  ReconnectSchedule schedule(100, 8000, 42);
  for (int i = 0; i < 6; ++i) schedule.NextDelayMs();
  EXPECT_GE(schedule.NextDelayMs(), 3200);
  schedule.Reset();
  EXPECT_EQ(schedule.Attempts(), 0);
  EXPECT_LE(schedule.NextDelayMs(), 100);
  EXPECT_EQ(schedule.Attempts(), 1);
}

// Sixteen playbacks that lose their server together must not retry together: their first delays
// spread over much of the jitter's range, and no two sequences are the same.
TEST(ReconnectScheduleTest, SchedulesWithDifferentSeedsSpreadTheirAttempts) {
  std::vector<int32_t> firsts;
  std::set<std::vector<int32_t>> sequences;
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    ReconnectSchedule schedule(ReconnectSchedule::kDefaultFirstDelayMs,
                               ReconnectSchedule::kDefaultLongestDelayMs, seed * 2654435761u);
    std::vector<int32_t> delays;
    for (int i = 0; i < 4; ++i) delays.push_back(schedule.NextDelayMs());
    firsts.push_back(delays[0]);
    sequences.insert(delays);
  }
  EXPECT_EQ(sequences.size(), 16u);
  const auto [low, high] = std::minmax_element(firsts.begin(), firsts.end());
  EXPECT_GE(*high - *low, 125) << "first delays from " << *low << " to " << *high << " ms";
}

}  // namespace
