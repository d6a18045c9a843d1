#pragma once

#include <cstdint>
#include <memory>

// Puts framed packets back together from the chunks that the receive loop reads. Owned by the
// receive thread, which alone calls it, for the thread's whole life; its two buffers are
// allocated once, by the constructor. The loop receives up to ReceiveSize() bytes into
// ReceiveBuffer() and passes the count to TakeReceived, which hands every whole packet to the
// sink.
//
// A packet starts with a chunk that begins with the marker 00 00 00 BA; further chunks are
// appended until its length (48 + the payload length at offset 40) is gathered. Bytes after a
// complete packet must begin with the next marker, or both are discarded with "error\n". When
// they are one to three bytes of 00, the start of a marker, the packet is held until the next
// receive has completed them and the marker test can decide.
class PacketAssembler {
 public:
  // Receives every whole packet: `length` is 48 + its payload length.
  class Sink {
   public:
    virtual void OnPacket(const uint8_t* bytes, int32_t length, uint16_t streamNumber) = 0;

   protected:
    ~Sink() = default;
  };

  explicit PacketAssembler(Sink& sink);
  PacketAssembler(const PacketAssembler&) = delete;
  PacketAssembler& operator=(const PacketAssembler&) = delete;

  // False when the buffers could not be allocated; nothing else may then be called.
  bool IsReady() const;

  // Where the next receive puts its bytes, and how many it may ask for: never more than fit
  // the chunk buffer after any held bytes, nor, while a packet is gathered, the room left in
  // the reassembly buffer.
  uint8_t* ReceiveBuffer();
  int32_t ReceiveSize() const;

  // Takes the `count` (1 to ReceiveSize()) bytes just received into ReceiveBuffer().
  void TakeReceived(int32_t count);

 private:
  void TakeChunk(int32_t count);
  bool Gather(int32_t count);
  bool SettleLeftover(int32_t count);
  void RouteCompletePacket();

  Sink& sink;
  std::unique_ptr<uint8_t[]> chunk;       // the last receive, or the leftover after a packet
  std::unique_ptr<uint8_t[]> reassembly;  // the current packet, from offset 0
  bool gathering = false;                 // a packet has been started and is not complete
  int32_t gatheredBytes = 0;              // bytes of the current packet in `reassembly`
  int32_t packetLength = 0;               // length of the complete packet in `reassembly`
  int32_t heldBytes = 0;  // 1 to 3 bytes of 00 after the complete packet, at the chunk's start
};
