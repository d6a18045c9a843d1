#pragma once

#include <cstdint>

// The delays between a playback's attempts to reach its server again. The first attempt waits
// about the first delay; every further one about twice as long as the one before, up to the
// longest delay. Each delay is drawn at random between half its base and the base itself, so
// that many playbacks that lost one server at the same moment spread their attempts out rather
// than arrive together. Owned by one playback and used by the one thread that reconnects it.
class ReconnectSchedule {
 public:
  static constexpr int32_t kDefaultFirstDelayMs = 500;
  static constexpr int32_t kDefaultLongestDelayMs = 8000;

  // A first delay below 1 ms counts as 1 ms, a longest delay below the first as the first.
  // `seed` picks the jitter's sequence; give each playback a different one.
  ReconnectSchedule(int32_t firstDelayMs, int32_t longestDelayMs, uint32_t seed);

  // The wait before the next attempt, and counts the attempt.
  int32_t NextDelayMs();
  // The next loss of the connection starts again at the first delay.
  void Reset();
  // Attempts counted since the last Reset.
  int32_t Attempts() const { return attempts; }
  int32_t FirstDelayMs() const { return firstDelayMs; }
  int32_t LongestDelayMs() const { return longestDelayMs; }

 private:
  uint32_t NextRandom();

  int32_t firstDelayMs;
  int32_t longestDelayMs;
  int32_t baseMs;  // the next delay before its jitter
  int32_t attempts = 0;
  uint32_t state;  // xorshift32; never 0
};
