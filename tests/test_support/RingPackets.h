#pragma once

#include <cstdint>
#include <vector>

#include "net/StreamPacketRing.h"
#include "net/WireFormat.h"

// Reads out every packet a ring holds, without waiting: header and payload of each, in order.
inline std::vector<std::vector<uint8_t>> DrainRing(StreamPacketRing& ring) {
  std::vector<std::vector<uint8_t>> packets;
  while (ring.QueuedPackets() > 0) {
    std::vector<uint8_t> packet(kPacketHeaderSize);
    if (ring.ReadHeader(packet.data(), kPacketHeaderSize) != kPacketHeaderSize) break;
    const auto payload = static_cast<int32_t>(ReadPacketHeader(packet.data()).payloadLength);
    packet.resize(kPacketHeaderSize + payload);
    if (ring.ReadPayload(packet.data() + kPacketHeaderSize, payload) != payload) break;
    packets.push_back(std::move(packet));
  }
  return packets;
}
