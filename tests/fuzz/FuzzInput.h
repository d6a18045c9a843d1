#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "net/StreamProtocol.h"
#include "net/WireFormat.h"

// What the fuzz targets share: reading their input from the front, and packets that no stray
// marker can hide in.

namespace fuzz {

using Bytes = std::vector<uint8_t>;

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// The first bytes of the input, at most a reply buffer's worth, copied to exactly that many
// bytes on the heap so that a read past them is caught. Their count goes to *length.
inline std::unique_ptr<uint8_t[]> ReplyBytes(const uint8_t* data, size_t size, int32_t* length) {
  *length = size > kReplyBufferSize ? kReplyBufferSize : static_cast<int32_t>(size);
  std::unique_ptr<uint8_t[]> reply(new uint8_t[*length > 0 ? *length : 1]);
  std::memcpy(reply.get(), data, static_cast<size_t>(*length));
  return reply;
}

// Reads the fuzzer's input from the front; past its end every read gives zeros.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data(data), size(size) {}

  bool AtEnd() const { return position >= size; }
  uint8_t Byte() { return AtEnd() ? 0 : data[position++]; }
  uint32_t Value(int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
    return value;
  }
  Bytes Take(size_t count) {
    count = std::min(count, size - std::min(size, position));
    Bytes taken(data + position, data + position + count);
    position += count;
    return taken;
  }

 private:
  const uint8_t* data;
  size_t size;
  size_t position = 0;
};

// A well-formed packet whose bytes after the marker never hold 00 00 00 BA at any offset: the
// fields the receiver does not read are 0x11, frame numbers have no zero byte and payload bytes
// are never zero.
inline Bytes CleanPacket(uint32_t frame, uint16_t streamNumber, uint32_t payloadLength) {
  Bytes packet(kPacketHeaderSize + payloadLength, 0x11);
  std::memcpy(packet.data(), kPacketMarker, kMarkerSize);
  WriteLe32(&packet[kFrameNumberOffset], 0x11111111u + (frame % 0xEE));
  WriteLe16(&packet[kStreamNumberOffset], streamNumber);
  WriteLe32(&packet[kPayloadLengthOffset], payloadLength);
  for (uint32_t i = 0; i < payloadLength; ++i) {
    packet[kPacketHeaderSize + i] = static_cast<uint8_t>(1 + (frame + i) % 251);
  }
  return packet;
}

}  // namespace fuzz
