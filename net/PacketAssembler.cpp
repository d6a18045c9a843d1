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

bool PacketAssembler::IsReady() const { return chunk && reassembly; }

uint8_t* PacketAssembler::ReceiveBuffer() { return chunk.get(); }

// Only the bytes a packet still lacks are copied out of a receive, so any receive fits.
int32_t PacketAssembler::ReceiveSize() const { return kReceiveSize; }

void PacketAssembler::TakeReceived(int32_t count) { TakeBytes(chunk.get(), count); }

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
  std::memcpy(reassembly.get() + gatheredBytes, bytes, static_cast<size_t>(taken));
  gatheredBytes += taken;
  if (packetLength == 0 && gatheredBytes == kPacketHeaderSize && !AcceptHeader()) {
    RescanHeader();
    return taken;
  }
  if (gatheredBytes == packetLength) CompletePacket();
  return taken;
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
  if (!scannedHeader) DeliverPacket();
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
