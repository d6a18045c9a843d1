#include "net/PacketAssembler.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "base/Diagnostics.h"
#include "net/PacketReceiver.h"
#include "net/WireFormat.h"

PacketAssembler::PacketAssembler(Sink& sink, std::vector<uint16_t> startedStreams)
    : sink(sink),
      startedStreams(std::move(startedStreams)),
      chunk(new (std::nothrow) uint8_t[kReceiveSize]),
      reassembly(new (std::nothrow) uint8_t[kReassemblySize]) {}

bool PacketAssembler::Sink::BeginPacket(const uint8_t*, int32_t, uint16_t, PacketRoom*) {
  return false;
}

void PacketAssembler::Sink::CommitPacket() {}

bool PacketAssembler::IsReady() const { return chunk && reassembly; }

uint8_t* PacketAssembler::ReceiveBuffer() {
  int32_t count = 0;
  uint8_t* const tail = PacketTail(&count);
  return tail != nullptr ? tail : chunk.get();
}

// Outside a packet only the bytes a packet lacks are copied out of a chunk, so any receive fits.
int32_t PacketAssembler::ReceiveSize() const {
  int32_t count = kReceiveSize;
  PacketTail(&count);
  return count;
}

bool PacketAssembler::ReceiveIsWhole() const { return phase == Phase::Gathering; }

// A receive into the packet's tail has stored its bytes already; Gather finds them in place.
void PacketAssembler::TakeReceived(int32_t count) { TakeBytes(ReceiveBuffer(), count); }

uint8_t* PacketAssembler::PacketTail(int32_t* count) const {
  if (phase != Phase::Gathering) return nullptr;
  if (!inRoom) {
    *count = (packetLength != 0 ? packetLength : kPacketHeaderSize) - gatheredBytes;
    return reassembly.get() + gatheredBytes;
  }
  if (gatheredBytes < room.firstCount) {
    *count = room.firstCount - gatheredBytes;
    return room.first + gatheredBytes;
  }
  *count = packetLength - gatheredBytes;
  return room.second + (gatheredBytes - room.firstCount);
}

void PacketAssembler::StorePacketBytes(int32_t offset, const uint8_t* bytes, int32_t count) {
  const auto store = [](uint8_t* to, const uint8_t* from, int32_t n) {
    if (to != from && n > 0) std::memcpy(to, from, static_cast<size_t>(n));
  };
  if (!inRoom) {
    store(reassembly.get() + offset, bytes, count);
    return;
  }
  const int32_t head = std::max(0, std::min(count, room.firstCount - offset));
  store(room.first + offset, bytes, head);
  store(room.second + (offset + head - room.firstCount), bytes + head, count - head);
}

void PacketAssembler::TakeBytes(const uint8_t* bytes, int32_t count) {
  while (count > 0) {
    const int32_t taken = Take(bytes, count);
    bytes += taken;
    count -= taken;
  }
}

// Every call takes at least one byte or moves to a phase that will.
int32_t PacketAssembler::Take(const uint8_t* bytes, int32_t count) {
  switch (phase) {
    case Phase::Scanning:
      return Scan(bytes, count);
    case Phase::Gathering:
      return Gather(bytes, count);
    case Phase::AfterPacket:
    case Phase::Confirming:
      return CheckNextMarker(bytes, count);
  }
  return count;
}

int32_t PacketAssembler::Scan(const uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    markerMatched = MarkerBytesMatched(markerMatched, bytes[i]);
    if (markerMatched == kMarkerSize) {
      CountMarkerFound(i + 1);
      BeginPacket(true);
      return i + 1;
    }
  }
  skippedBytes += static_cast<uint64_t>(count);
  return count;
}

int32_t PacketAssembler::Gather(const uint8_t* bytes, int32_t count) {
  const int32_t target = packetLength != 0 ? packetLength : kPacketHeaderSize;
  const int32_t taken = std::min(target - gatheredBytes, count);
  StorePacketBytes(gatheredBytes, bytes, taken);
  gatheredBytes += taken;
  if (packetLength == 0 && gatheredBytes == kPacketHeaderSize) {
    if (!AcceptHeader()) {
      RescanHeader();
      return taken;
    }
    ChooseStorage();
  }
  if (gatheredBytes == packetLength) CompletePacket();
  return taken;
}

// Only a packet in step goes straight to the sink: one found by scanning is held here until the
// next marker confirms it.
void PacketAssembler::ChooseStorage() {
  if (scannedHeader) return;
  const uint16_t streamNumber = ReadPacketHeader(reassembly.get()).streamNumber;
  if (!sink.BeginPacket(reassembly.get(), packetLength, streamNumber, &room)) return;
  inRoom = true;
  StorePacketBytes(0, reassembly.get(), kPacketHeaderSize);
}

// A packet held for confirmation is handed on once the marker after it is whole, and dropped
// as soon as a byte shows that none follows.
int32_t PacketAssembler::CheckNextMarker(const uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (bytes[i] != kPacketMarker[markerMatched]) {
      skippedBytes += static_cast<uint64_t>(i);
      LoseStep();
      return i;
    }
    if (++markerMatched == kMarkerSize) {
      CountMarkerFound(i + 1);
      if (phase == Phase::Confirming) DeliverPacket();
      BeginPacket(false);
      return i + 1;
    }
  }
  skippedBytes += static_cast<uint64_t>(count);
  return count;
}

// The marker's bytes, counted as skipped while they might have been none, belong to a packet.
void PacketAssembler::CountMarkerFound(int32_t consumed) {
  skippedBytes += static_cast<uint64_t>(consumed);
  skippedBytes -= kMarkerSize;
}

void PacketAssembler::BeginPacket(bool scanned) {
  std::memcpy(reassembly.get(), kPacketMarker, kMarkerSize);
  gatheredBytes = kMarkerSize;
  packetLength = 0;
  inRoom = false;
  scannedHeader = scanned;
  markerMatched = 0;
  phase = Phase::Gathering;
}

bool PacketAssembler::AcceptHeader() {
  const PacketHeader header = ReadPacketHeader(reassembly.get());
  const bool fits = header.payloadLength <= static_cast<uint32_t>(kMaxPayloadLength);
  // A marker met by scanning may be a chance pattern in other bytes: it must look like a packet.
  if (scannedHeader && !(fits && IsStarted(header.streamNumber))) return false;
  if (!fits) {
    PrintStreamingDiagnostic("error\n");
    return false;
  }
  packetLength = kPacketHeaderSize + static_cast<int32_t>(header.payloadLength);
  return true;
}

bool PacketAssembler::IsStarted(uint16_t streamNumber) const {
  return std::find(startedStreams.begin(), startedStreams.end(), streamNumber) !=
         startedStreams.end();
}

// The refused header's bytes after its first are scanned like received ones. They are fewer
// than a header, so a marker among them cannot complete another header before the receive's
// remaining bytes come in.
void PacketAssembler::RescanHeader() {
  uint8_t rest[kPacketHeaderSize - 1];
  std::memcpy(rest, reassembly.get() + 1, sizeof(rest));
  skippedBytes += 1;
  phase = Phase::Scanning;
  markerMatched = 0;
  TakeBytes(rest, static_cast<int32_t>(sizeof(rest)));
}

// In step the packet goes on at once; one whose header was found by scanning waits until the
// bytes after it are seen to begin with the next marker.
void PacketAssembler::CompletePacket() {
  if (inRoom) {
    inRoom = false;
    sink.CommitPacket();
  } else if (!scannedHeader) {
    DeliverPacket();
  }
  phase = scannedHeader ? Phase::Confirming : Phase::AfterPacket;
  markerMatched = 0;
}

void PacketAssembler::DeliverPacket() {
  sink.OnPacket(reassembly.get(), packetLength, ReadPacketHeader(reassembly.get()).streamNumber);
}

// The marker bytes matched so far are the start of a marker, so the scan goes on from them. A
// packet held for confirmation is dropped with the step.
void PacketAssembler::LoseStep() {
  if (phase == Phase::Confirming) skippedBytes += static_cast<uint64_t>(packetLength);
  PrintStreamingDiagnostic("error\n");
  phase = Phase::Scanning;
}
