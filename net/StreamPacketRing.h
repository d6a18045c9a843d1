#pragma once

#include <atomic>
#include <cstdint>

#include "net/PacketRoom.h"
#include "net/WakeSignal.h"

// A fixed 1 MiB byte ring that carries whole packets (48-byte header, then payload) from one
// writer, the receive thread, to one reader, the owning pin's worker thread. No lock: each side
// publishes its index with release ordering after its copy and reads the other side's index with
// acquire ordering before copying. The ring refuses a packet while more than two are queued.
// The writer may also take the room for a packet first and fill it in place (BeginWrite), for
// instance straight from the socket, and publish it once it is whole (CommitWrite); until then
// the reader sees nothing of it. A side that must wait sleeps on its own wake-up, which the
// other side gives only while it waits: the writer once a whole packet is published, the reader
// once it has freed room, and raising the stop flag gives both. The 1 s (reader) and 60 ms
// (writer) steps only bound a wait. A third thread may raise the stop flag at any time; from
// then on writes do nothing and reads fail.
class StreamPacketRing {
 public:
  static constexpr int32_t kCapacity = 1 << 20;

  // Empties the ring and clears the stop flag; before any thread can reach the ring.
  void ResetRing();

  // Writer: stores one whole packet of `length` bytes, or drops it when three packets are
  // queued or the ring is stopping. Waits, in steps of at most 60 ms, while the ring lacks room.
  // True when the packet was stored.
  bool WritePacket(const uint8_t* bytes, int32_t length);
  // Writer: takes the room for one whole packet of `length` bytes, waiting for it as
  // WritePacket does, and tells where its bytes go; false, with nothing taken, where WritePacket
  // would drop the packet. The writer then fills the room and calls CommitWrite with the same
  // length, or abandons the packet by never committing it (the next BeginWrite reuses the room).
  // The room's second part is empty unless the packet wraps around the end of the storage.
  bool BeginWrite(int32_t length, PacketRoom* room);
  // Writer: publishes the packet taken by the last BeginWrite, now filled in.
  void CommitWrite(int32_t length);

  // Reader: waits, in steps of at most 1 s, until `count` bytes are there, copies them and
  // returns `count`; -1 when the ring is stopping. ReadHeader reads a packet's header, ReadPayload
  // its payload; the payload read uncounts the packet, whatever its length.
  int32_t ReadHeader(uint8_t* destination, int32_t count);
  int32_t ReadPayload(uint8_t* destination, int32_t count);
  // Reader: waits up to `milliseconds` until `count` bytes of a packet's header are there, as
  // ReadHeader would, without reading them. True when they are, or when the ring is stopping;
  // false after the wait, or once WakeReader is called (at once when it was called since the last
  // AwaitHeader returned), so the reader can look at other work (its worker's commands).
  bool AwaitHeader(int32_t count, int32_t milliseconds);

  // The writer's side, while no writer runs (one receive thread has ended, the next one has not
  // started): every packet stored so far is dropped. The reader drops them before it reads its
  // next header, so no byte of them is read after a byte written later; until then they still
  // count as queued.
  void DiscardStored();
  // Reader: true once after the reader has dropped what a DiscardStored asked for (as it does
  // before the next header): the packets from there on are a later writer's.
  bool TakeWriterChange();

  // Any thread, after it has made the other work visible: ends the reader's AwaitHeader now, or
  // the next one when the reader does not wait.
  void WakeReader();

  // Any thread: ends every wait at once, and for good.
  void RaiseStop();
  bool IsStopping() const;

  // Packets stored and not yet read out. Seen from the reader's side, a packet counted here can
  // be read at once; while the writer publishes a packet the count can be one too low.
  int32_t QueuedPackets() const;

 private:
  int32_t ReadBytes(uint8_t* destination, int32_t count, bool payloadRead);
  // Reader: waits until `count` bytes follow *read, taking a discard on the way for a header
  // read: 1, or -1 when the ring is stopping, or 0 once `limitMs` has been waited (-1: no limit).
  int32_t WaitForBytes(int32_t* read, int32_t count, bool payloadRead, int32_t limitMs);
  // Writer: the packets queued that the reader will still read.
  int32_t LivePackets() const;
  // Reader: drops what a DiscardStored asked for, if it asked, and moves *read past it.
  bool TakeDiscard(int32_t* read);

  uint8_t storage[kCapacity];
  std::atomic<int32_t> writeIndex{0};
  std::atomic<int32_t> readIndex{0};
  std::atomic<int32_t> queuedPackets{0};
  std::atomic<int32_t> stopFlag{0};
  // Packets stored and packets whose payload was read, since ResetRing; each counted by its own
  // side alone (a writer thread that follows another one starts after the first was joined).
  uint32_t storedPackets = 0;
  uint32_t readPackets = 0;
  bool writerChanged = false;  // reader only: a discard was taken since TakeWriterChange
  // What DiscardStored asks the reader to drop: the write index and storedPackets at that
  // moment, in one value so the reader never sees half of a later request; kNoDiscard when
  // nothing is asked. Stored with release by the writer's side, taken with acquire by the reader.
  static constexpr uint64_t kNoDiscard = ~uint64_t{0};
  std::atomic<uint64_t> discardRequest{kNoDiscard};
  // Raised by WakeReader (release, after the caller's work is published), taken by the reader's
  // AwaitHeader (acquire), so a reader that sees it sees that work too.
  std::atomic<bool> readerWake{false};
  WakeSignal dataPublished;  // given by the writer, WakeReader and RaiseStop, awaited by the reader
  WakeSignal roomFreed;      // given by the reader and RaiseStop, awaited by the writer
};
