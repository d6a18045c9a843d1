/*
 * Doubles a base delay up to a cap and draws each wait from its upper half; Reset rewinds base and
 * count, not the random state.
 */
#include "net/ReconnectSchedule.h"

#include <algorithm>

// Seed 0 is replaced because xorshift would stay at 0, making every delay exactly half its base.
ReconnectSchedule::ReconnectSchedule(int32_t firstDelay, int32_t longestDelay, uint32_t seed)
    : firstDelayMs(std::max<int32_t>(firstDelay, 1)),
      longestDelayMs(std::max(longestDelay, firstDelayMs)),
      baseMs(firstDelayMs),
      state(seed != 0 ? seed : 0x9E3779B9u) {}

int32_t ReconnectSchedule::NextDelayMs() {
  ++attempts;
  const int32_t base = baseMs;
  // Doubled in 64 bits: a longest delay near the top of int32_t must not overflow.
  baseMs = static_cast<int32_t>(std::min<int64_t>(int64_t{baseMs} * 2, longestDelayMs));
  const int32_t half = base / 2;
  // Base 500 gives half 250 and spread 251, so 250 to 500 inclusive.
  const uint32_t spread = static_cast<uint32_t>(base - half) + 1u;
  return half + static_cast<int32_t>(NextRandom() % spread);
}

void ReconnectSchedule::Reset() {
  baseMs = firstDelayMs;
  attempts = 0;
}

uint32_t ReconnectSchedule::NextRandom() {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}
