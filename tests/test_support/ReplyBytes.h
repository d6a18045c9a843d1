#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "net/WireFormat.h"

// Helpers for tests that lay out a stream server's reply by hand and check what was read of it.

inline void Put32(std::vector<uint8_t>* bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline std::vector<uint8_t> ReplyHead(uint8_t count) {
  return std::vector<uint8_t>{0, 0, 0, count};
}

// A record whose type image is all zero but for its cbFormat; its format block is zeros too.
inline std::vector<uint8_t> PlainRecord(uint8_t number, uint32_t cbFormat = 0) {
  std::vector<uint8_t> record(kDescriptorHeadSize + cbFormat, 0);
  record[3] = number;
  Put32(&record, 68, cbFormat);
  return record;
}

// A record laid out by hand at the offsets of the wire format, every field a distinct value.
// pointerFill goes into the sender's pUnk and pbFormat fields, which mean nothing to a reader.
inline std::vector<uint8_t> HandMadeRecord(uint8_t number, uint32_t cbFormat,
                                           uint32_t pointerFill = 0xDEADBEEF) {
  std::vector<uint8_t> record(kDescriptorHeadSize + cbFormat, 0);
  record[3] = number;
  for (int i = 0; i < 16; ++i) {
    record[4 + i] = static_cast<uint8_t>(0x10 + i);   // majortype
    record[20 + i] = static_cast<uint8_t>(0x30 + i);  // subtype
    record[48 + i] = static_cast<uint8_t>(0x50 + i);  // formattype
  }
  Put32(&record, 36, 0x01020304);  // bFixedSizeSamples
  Put32(&record, 40, 0x05060708);  // bTemporalCompression
  Put32(&record, 44, 0x090A0B0C);  // lSampleSize
  Put32(&record, 64, pointerFill);
  Put32(&record, 68, cbFormat);
  Put32(&record, 72, pointerFill);
  for (uint32_t i = 0; i < cbFormat; ++i) record[kDescriptorHeadSize + i] = 0xA0 + i;
  return record;
}

// Expects the GUID that HandMadeRecord writes from `firstByte` on.
inline void ExpectGuid(const WireGuid& guid, uint8_t firstByte) {
  auto byte = [&](int i) { return static_cast<uint32_t>(firstByte + i); };
  EXPECT_EQ(guid.data1, byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
  EXPECT_EQ(guid.data2, byte(4) | byte(5) << 8);
  EXPECT_EQ(guid.data3, byte(6) | byte(7) << 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(guid.data4[i], byte(8 + i));
}
