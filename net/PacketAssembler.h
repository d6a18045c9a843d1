#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/PacketRoom.h"

// Puts framed packets back together from the bytes that the receive loop reads. Owned by the
// receive thread, which alone calls it, for the thread's whole life; its buffers are allocated
// once, by the constructor. The loop receives up to ReceiveSize() bytes into ReceiveBuffer() and
// passes the count to TakeReceived, which hands every whole packet to the sink.
//
// Once a packet's header is in, the rest of the packet is received where it is kept: into the
// room the sink gives for a packet in step (the ring it goes to), else into the reassembly
// buffer, asking for exactly the bytes the packet still lacks (ReceiveIsWhole, so the loop may
// wait for all of them). Between packets the loop receives large chunks, which may hold the
// next header, part or all of its packet, and more packets.
//
// In step, packets follow each other back to back: the bytes after a complete packet must be
// the next marker 00 00 00 BA, and the stream begins in step, with a packet. While a packet is
// being gathered its payload length is authoritative: a marker among its bytes is payload,
// wherever a receive begins. Headers met in step are taken as they are; a payload length beyond
// the reassembly buffer is refused with "error\n". Bytes after a complete packet that are not a
// marker print "error\n" too; the packet itself is whole and has been handed on.
//
// Out of step, the assembler scans every byte for the marker, remembering how much of a marker
// the last bytes may have begun. A header found by scanning is taken only when it is plausible
// (its payload length fits the reassembly buffer and its stream number is one of the started
// streams); otherwise the scan goes on from the byte after its marker. Its packet is then
// gathered but held until the bytes after it begin with the next marker, which puts the stream
// in step again; when they do not, it may be a packet that a payload only pretends to hold, and
// it is dropped with "error\n". Nothing here depends on how the bytes were split into receives.
class PacketAssembler {
 public:
  // Receives every whole packet: `length` is 48 + its payload length.
  class Sink {
   public:
    virtual void OnPacket(const uint8_t* bytes, int32_t length, uint16_t streamNumber) = 0;
    // A packet in step whose 48 header bytes are at `header`: the sink may give room for all of
    // its `length` bytes, which the assembler then stores there, header first, and hands on by
    // CommitPacket instead of OnPacket. False: the packet goes to OnPacket.
    virtual bool BeginPacket(const uint8_t* header, int32_t length, uint16_t streamNumber,
                             PacketRoom* room);
    // The packet of the last BeginPacket that gave room is whole in that room.
    virtual void CommitPacket();

   protected:
    ~Sink() = default;
  };

  // `startedStreams`: the numbers that the packets of the started streams carry.
  PacketAssembler(Sink& sink, std::vector<uint16_t> startedStreams);
  PacketAssembler(const PacketAssembler&) = delete;
  PacketAssembler& operator=(const PacketAssembler&) = delete;

  // False when the buffers could not be allocated; nothing else may then be called.
  bool IsReady() const;

  // Where the next receive puts its bytes, and how many it may ask for; when ReceiveIsWhole,
  // every one of them belongs to the packet being gathered.
  uint8_t* ReceiveBuffer();
  int32_t ReceiveSize() const;
  bool ReceiveIsWhole() const;

  // Takes the `count` (1 to ReceiveSize()) bytes just received into ReceiveBuffer().
  void TakeReceived(int32_t count);
  // Takes `count` bytes that arrived another way (with the start reply) as one receive.
  void TakeBytes(const uint8_t* bytes, int32_t count);

  // Bytes taken so far that belong to no packet handed to the sink and to none being gathered
  // or held for confirmation: scanned past, after a packet where its marker should be, or in a
  // packet refused or dropped unconfirmed. Bytes that may begin a marker count until the marker
  // is complete. So the bytes taken are the packets handed on, these and the packet being
  // gathered or held.
  uint64_t SkippedBytes() const { return skippedBytes; }

 private:
  enum class Phase {
    Scanning,     // looking for a marker
    Gathering,    // a packet is being gathered in `reassembly`
    AfterPacket,  // a packet has just ended, in step: the next bytes must be a marker
    Confirming,   // a scanned packet is whole and held: the next bytes must be a marker
  };

  // Where the packet being gathered takes its next byte, and how many may go there in one
  // piece; null outside Gathering.
  uint8_t* PacketTail(int32_t* count) const;
  // Stores `count` bytes at `offset` of the current packet, wherever it is kept; bytes that a
  // receive has put there already stay as they are.
  void StorePacketBytes(int32_t offset, const uint8_t* bytes, int32_t count);
  // The header is in and accepted: asks the sink for room for a packet in step.
  void ChooseStorage();

  // Each takes bytes from the front of `bytes` as its phase does and returns how many it took.
  int32_t Take(const uint8_t* bytes, int32_t count);
  int32_t Scan(const uint8_t* bytes, int32_t count);
  int32_t Gather(const uint8_t* bytes, int32_t count);
  int32_t CheckNextMarker(const uint8_t* bytes, int32_t count);

  // `consumed` bytes were taken to complete a marker, some of them perhaps by earlier calls.
  void CountMarkerFound(int32_t consumed);
  // A packet starts with the marker in `reassembly`; `scanned` asks for the plausibility check.
  void BeginPacket(bool scanned);
  // The 48 header bytes are in: false when the header is refused and the scan goes on.
  bool AcceptHeader();
  bool IsStarted(uint16_t streamNumber) const;
  // Scans the header bytes after a refused marker again, as if they had just been received.
  void RescanHeader();
  void CompletePacket();
  void DeliverPacket();
  // Bytes after a packet are not the next marker: report it and scan them instead.
  void LoseStep();

  Sink& sink;
  const std::vector<uint16_t> startedStreams;
  std::unique_ptr<uint8_t[]> chunk;       // the last receive
  std::unique_ptr<uint8_t[]> reassembly;  // the current packet, from offset 0
  Phase phase = Phase::AfterPacket;
  // Scanning, AfterPacket, Confirming: how many of the marker's first bytes the last bytes were
  // (0 to 3).
  int32_t markerMatched = 0;
  bool scannedHeader = false;  // Gathering, Confirming: the header was found by scanning
  int32_t gatheredBytes = 0;   // Gathering: bytes of the current packet in `reassembly`
  // Gathering: 48 + payload length once the header is in, else 0; Confirming: the held packet's.
  int32_t packetLength = 0;
  // Gathering: the packet is stored in the sink's `room` rather than in `reassembly`.
  bool inRoom = false;
  PacketRoom room;
  uint64_t skippedBytes = 0;
};
