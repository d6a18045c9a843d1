#include "net/PacketAssembler.h"

#include <cstring>
#include <new>

#include "base/Diagnostics.h"
#include "net/PacketReceiver.h"
#include "net/WireFormat.h"

PacketAssembler::PacketAssembler(Sink& sink)
    : sink(sink),
      chunk(new (std::nothrow) uint8_t[kChunkSize]),
      reassembly(new (std::nothrow) uint8_t[kReassemblySize]) {}

bool PacketAssembler::IsReady() const { return chunk && reassembly; }

uint8_t* PacketAssembler::ReceiveBuffer() { return chunk.get() + heldBytes; }

int32_t PacketAssembler::ReceiveSize() const {
  if (heldBytes > 0) return kChunkSize - heldBytes;
  if (gathering && kReassemblySize - gatheredBytes < kChunkSize) {
    return kReassemblySize - gatheredBytes;
  }
  return kChunkSize;
}

void PacketAssembler::TakeReceived(int32_t count) {
  if (heldBytes == 0) {
    TakeChunk(count);
    return;
  }
  const int32_t leftover = heldBytes + count;
  heldBytes = 0;
  if (SettleLeftover(leftover)) TakeChunk(leftover);
}

// The `count` bytes at the start of the chunk buffer are a receive or the leftover of the
// packet before; each leftover that begins with a marker is taken like a receive of its own.
void PacketAssembler::TakeChunk(int32_t count) {
  while (Gather(count)) {
    if (gatheredBytes < kPacketHeaderSize) return;
    const uint32_t payloadLength = ReadPacketHeader(reassembly.get()).payloadLength;
    if (payloadLength > static_cast<uint32_t>(kMaxPayloadLength)) {
      // Such a packet can never be gathered; wait for the next chunk that begins with a marker.
      PrintStreamingDiagnostic("error\n");
      gathering = false;
      return;
    }
    packetLength = kPacketHeaderSize + static_cast<int32_t>(payloadLength);
    if (gatheredBytes < packetLength) return;

    gathering = false;
    const int32_t leftover = gatheredBytes - packetLength;
    if (leftover == 0) {
      RouteCompletePacket();
      return;
    }
    std::memcpy(chunk.get(), reassembly.get() + packetLength, leftover);
    if (!SettleLeftover(leftover)) return;
    count = leftover;
  }
}

// Starts a packet with a chunk that begins with the marker, appends one to the packet being
// gathered, or drops it. True when the bytes went into the reassembly buffer.
bool PacketAssembler::Gather(int32_t count) {
  if (BeginsWithMarker(chunk.get(), count)) {
    std::memcpy(reassembly.get(), chunk.get(), count);
    gatheredBytes = count;
    gathering = true;
    return true;
  }
  if (!gathering) return false;
  std::memcpy(reassembly.get() + gatheredBytes, chunk.get(), count);
  gatheredBytes += count;
  return true;
}

// The packet in the reassembly buffer is complete and `count` bytes of what follows it are at
// the start of the chunk buffer. True when the packet was routed and those bytes start the next
// one; false when they are held for the next receive or were discarded with the packet.
bool PacketAssembler::SettleLeftover(int32_t count) {
  if (IsMarkerStart(chunk.get(), count)) {
    heldBytes = count;
    return false;
  }
  if (!BeginsWithMarker(chunk.get(), count)) {
    PrintStreamingDiagnostic("error\n");
    return false;
  }
  RouteCompletePacket();
  return true;
}

void PacketAssembler::RouteCompletePacket() {
  sink.OnPacket(reassembly.get(), packetLength, ReadPacketHeader(reassembly.get()).streamNumber);
}
