#pragma once

#include <cstdint>

// Where the bytes of one whole packet go when they are stored in place: `first` takes its first
// `firstCount` bytes and `second` the rest, if any (a packet that wraps around the end of a
// ring's storage).
struct PacketRoom {
  uint8_t* first = nullptr;
  int32_t firstCount = 0;
  uint8_t* second = nullptr;
  int32_t secondCount = 0;
};
