#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// Byte helpers for tests that build packet streams.

// Payload bytes that are never zero, so that no chunk starting inside a payload can look like
// the start of a marker.
inline std::vector<uint8_t> NonZeroPayload(int length, int seed) {
  std::vector<uint8_t> payload(length);
  for (int i = 0; i < length; ++i) payload[i] = static_cast<uint8_t>(1 + (seed + i) % 250);
  return payload;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const std::vector<uint8_t>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
